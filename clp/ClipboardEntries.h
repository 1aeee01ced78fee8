// The tool's own look at a clipboard file's first usable entry, the one fltInfo describes:
// what kind it is, and for a bitmap entry the facts the filter hands on without using
// them (the colour masks of a bit-field entry) or refuses by design (32 bits per pixel).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostside/Decoder.h"

namespace clp {

enum class EntryKind { None, Bitmap, Text };

struct FirstEntry {
    EntryKind kind = EntryKind::None;
    std::vector<uint8_t> payload;  // the entry's bytes as far as the file holds them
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
