// The page's reader of clipboard files, as the tool reads them: the directory of any of
// the three kinds (0xC350, and the NT 0xC351 and 0xC352), which entries show as pictures,
// and the facts of a bitmap entry that the filter hands on without using (colour masks) or
// refuses (32 bits, alpha bit fields).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostside/Decoder.h"

namespace web {

enum : uint32_t { FORMAT_TEXT = 1, FORMAT_DIB = 8 };

struct DirectoryEntry {
    uint32_t index = 0;
    uint32_t formatId = 0;
    uint32_t length = 0;
    uint32_t offset = 0;
    bool nameTerminated = true;
    bool payloadInFile = true;
};

struct Directory {
    bool nt = false;  // 0xC351 or 0xC352: 172-byte entries the filter does not read
    std::vector<DirectoryEntry> entries;  // the whole entries, in file order
    std::string damage;                   // empty when the directory is sound
};

// False, with `problem` set, for bytes that are no clipboard file of a known kind. A
// damaged directory gives true, `damage` set and the entries before the damage.
bool readDirectory(const std::vector<uint8_t>& file, Directory* directory, std::string* problem);

// A 0xC350 CF_DIB, or CF_TEXT, entry; an NT file's CF_DIB (decoded without the filter).
bool showsAsPicture(const Directory& directory, const DirectoryEntry& entry);

// The payload as far as the file holds it.
std::vector<uint8_t> payloadOf(const std::vector<uint8_t>& file, const DirectoryEntry& entry);

// A 0xC350 file of this one entry, so that the filter reads it as the first entry.
std::vector<uint8_t> oneEntryFile(const std::vector<uint8_t>& file, const DirectoryEntry& entry);

struct DibFacts {
    uint32_t headerSize = 0;
    int32_t bitCount = 0;
    uint32_t compression = 0;
    bool bitFields = false;  // `masks` are the entry's own
    ChannelMasks masks{};
    uint64_t pixelOffset = 0;  // from the payload's start
};

// False when the payload is shorter than its header or its masks.
bool readDibFacts(const std::vector<uint8_t>& payload, DibFacts* facts);

// The packed DIB behind a BMP file header, as the host's decoder takes it; empty when the
// pixels would begin beyond 4 GiB.
std::vector<uint8_t> wrapAsBmpFile(const std::vector<uint8_t>& payload, const DibFacts& facts);

}  // namespace web
