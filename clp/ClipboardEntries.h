// The tool's one reader of clipboard files: the directory of any of the three kinds
// (Windows 3.x 0xC350, Windows NT 0xC351 and 0xC352), each entry's payload, and for a
// bitmap entry the facts the filter hands on without using them (the colour masks of a
// bit-field entry) or refuses by design (32 bits per pixel).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostside/Decoder.h"

namespace clp {

enum class EntryKind { None, Bitmap, Text };

enum : uint32_t {
    FORMAT_TEXT = 1,
    FORMAT_OEMTEXT = 7,
    FORMAT_DIB = 8,
    FORMAT_UNICODETEXT = 13,
};

enum class FileKind { Windows3, WindowsNT, WindowsNT2 };  // 0xC350, 0xC351, 0xC352

struct DirectoryEntry {
    uint32_t index = 0;
    uint32_t formatId = 0;
    uint32_t length = 0;
    uint32_t offset = 0;
    std::string name;  // the stored name as UTF-8, up to its NUL
    bool nameTerminated = true;
    bool payloadInFile = true;  // false when offset + length runs past the file's end
};

struct ClipboardFile {
    FileKind kind = FileKind::Windows3;
    uint32_t declaredCount = 0;
    std::vector<DirectoryEntry> entries;  // the whole entries the file holds, in order
    std::string damage;                   // empty when the directory is whole and sound
    std::vector<uint8_t> bytes;
};

// Reads the file and its directory. False, with `problem` set, when it cannot be read or
// is no clipboard file of a known kind; a damaged directory gives true, `damage` set and
// the entries before the damage.
bool readClipboardFile(const std::string& path, ClipboardFile* file, std::string* problem);

// The entry's payload as far as the file holds it.
const uint8_t* payloadStart(const ClipboardFile& file, const DirectoryEntry& entry, size_t* size);
std::vector<uint8_t> payloadCopy(const ClipboardFile& file, const DirectoryEntry& entry);

// A 0xC350 file of this one entry, its payload as far as the file holds it, so that the
// filter reads it as the first entry. Empty when the entry is neither text nor a bitmap.
std::vector<uint8_t> oneEntryFile(const ClipboardFile& file, const DirectoryEntry& entry);

// "0xC350 (Windows 3.x)" and the like.
const char* fileKindText(FileKind kind);
uint32_t fileKindId(FileKind kind);

// CF_TEXT, CF_DSPTEXT, ...; for a registered format the stored name; else "private" or
// "GDI object" ranges and "unknown".
std::string formatName(const DirectoryEntry& entry);
// The standard or display format's CF_ name, or null.
const char* standardFormatName(uint32_t formatId);

bool isTextFormat(uint32_t formatId);

// What the tool can make of an entry: a picture (through the filter for a 0xC350 file, by
// its own reader for an NT one), text, both, or neither with the reason.
struct EntryUse {
    bool picture = false;
    bool text = false;
    const char* reason = "";  // when neither
};
EntryUse entryUse(const ClipboardFile& file, const DirectoryEntry& entry);

struct FirstEntry {
    EntryKind kind = EntryKind::None;
    std::vector<uint8_t> payload;  // the entry's bytes as far as the file holds them
    uint32_t index = 0;
    uint32_t storedLength = 0;  // as the directory gives it
    uint32_t entryCount = 0;    // whole entries in the directory
};

// The first CF_TEXT or CF_DIB entry in directory order. False, with `problem` set, when the
// file cannot be read or is no clipboard file; true with kind None when it has no such entry.
bool readFirstEntry(const std::string& path, FirstEntry* entry, std::string* problem);

// A packed DIB's header as far as the tool needs it.
struct DibFacts {
    uint32_t headerSize = 0;
    int32_t bitCount = 0;
    uint32_t compression = 0;
    bool bitFields = false;  // BI_BITFIELDS or BI_ALPHABITFIELDS: `masks` are the entry's
    ChannelMasks masks{};    // else the format's defaults for the depth
    uint64_t pixelOffset = 0;  // from the payload's start: headers, masks, colour table
};

// False when the payload is too short for its header (or its masks).
bool readDibFacts(const std::vector<uint8_t>& payload, DibFacts* facts);

// "R 0xF800 G 0x07E0 B 0x001F" (and " A 0x8000" when there is an alpha mask), each mask
// written with as many hex digits as the depth has bits / 4.
std::string masksText(const DibFacts& facts);

// The payload behind a 14-byte BMP file header whose bfOffBits points at the pixels, as a
// BMP reader takes it. Empty when the pixels would begin beyond 4 GiB.
std::vector<uint8_t> wrapAsBmpFile(const std::vector<uint8_t>& payload, const DibFacts& facts);

}  // namespace clp
