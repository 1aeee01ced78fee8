#include "clp/ClipboardEntries.h"

#include <algorithm>
#include <cstdio>

#include "clp/Files.h"

namespace clp {
namespace {

enum : uint32_t {
    CLIPBOARD_ID = 0xC350,
    ENTRY_SIZE = 89,
    FORMAT_TEXT = 1,
    FORMAT_DIB = 8,
    CORE_HEADER_SIZE = 12,
    INFO_HEADER_SIZE = 40,
    MASKS_IN_HEADER = 52,
    ALPHA_MASK_IN_HEADER = 56,
    COMPRESSION_BITFIELDS = 3,
    COMPRESSION_ALPHABITFIELDS = 6,
};

uint32_t le16(const uint8_t* bytes) { return uint32_t(bytes[0] | (bytes[1] << 8)); }

uint32_t le32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void putLe32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// The payload as far as the file holds it; the offset is a signed 32-bit value, as the
// filter widens it.
std::vector<uint8_t> payloadOf(const std::vector<uint8_t>& file, const uint8_t* entry) {
    const auto offset = int64_t(int32_t(le32(entry + 6)));
    const uint64_t length = le32(entry + 2);
    if (offset < 0 || uint64_t(offset) >= file.size()) return {};
    const uint64_t available = std::min<uint64_t>(length, file.size() - uint64_t(offset));
    return std::vector<uint8_t>(file.begin() + offset, file.begin() + int64_t(uint64_t(offset) + available));
}

// As the filter sizes a colour table: biClrUsed when set, else 2^bits up to 8 bits.
uint64_t colourTableBytes(const uint8_t* header, const DibFacts& facts) {
    if (facts.headerSize == CORE_HEADER_SIZE)
        return facts.bitCount <= 8 ? 3u << facts.bitCount : 0;
    const uint32_t used = le32(header + 32);
    if (used != 0) return 4 * uint64_t(used);
    return facts.bitCount <= 8 ? 4u << facts.bitCount : 0;
}

// Behind a 40-byte header, or inside a header of 52 bytes or more at the same place.
bool readMasks(const std::vector<uint8_t>& payload, DibFacts* facts, uint64_t* maskBytes) {
    const bool behind = facts->headerSize == INFO_HEADER_SIZE;
    uint32_t count = 3;
    if (behind ? facts->compression == COMPRESSION_ALPHABITFIELDS : facts->headerSize >= ALPHA_MASK_IN_HEADER)
        count = 4;
    if (!behind && facts->headerSize < MASKS_IN_HEADER) return true;  // no masks: the depth's defaults
    if (payload.size() < INFO_HEADER_SIZE + 4 * count) return false;
    uint32_t masks[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < count; ++i) masks[i] = le32(payload.data() + INFO_HEADER_SIZE + 4 * i);
    facts->masks = ChannelMasks{masks[0], masks[1], masks[2], masks[3]};
    *maskBytes = behind ? 4 * count : 0;
    return true;
}

}  // namespace

bool readFirstEntry(const std::string& path, FirstEntry* entry, std::string* problem) {
    std::vector<uint8_t> file;
    if (!readWholeFile(path, &file, problem)) return false;
    if (file.size() < 4 || le16(file.data()) != CLIPBOARD_ID) {
        *problem = "not a clipboard file";
        return false;
    }
    const uint32_t count = le16(file.data() + 2);
    for (uint64_t i = 0; i < count && 4 + ENTRY_SIZE * (i + 1) <= file.size(); ++i) {
        const uint8_t* directoryEntry = file.data() + 4 + ENTRY_SIZE * i;
        const uint32_t formatId = le16(directoryEntry);
        if (formatId != FORMAT_TEXT && formatId != FORMAT_DIB) continue;
        entry->kind = formatId == FORMAT_TEXT ? EntryKind::Text : EntryKind::Bitmap;
        entry->payload = payloadOf(file, directoryEntry);
        return true;
    }
    entry->kind = EntryKind::None;
    return true;
}

// Header sizes without a layout of their own are read as 40 bytes, as the filter reads them.
bool readDibFacts(const std::vector<uint8_t>& payload, DibFacts* facts) {
    if (payload.size() < 4) return false;
    facts->headerSize = le32(payload.data());
    const bool core = facts->headerSize == CORE_HEADER_SIZE;
    if (!core && facts->headerSize < 16) facts->headerSize = INFO_HEADER_SIZE;
    if (payload.size() < (core ? CORE_HEADER_SIZE : INFO_HEADER_SIZE)) return false;
    const uint8_t* header = payload.data();
    facts->bitCount = int32_t(le16(header + (core ? 10 : 14)));
    facts->compression = core ? 0 : le32(header + 16);
    facts->bitFields =
        facts->compression == COMPRESSION_BITFIELDS || facts->compression == COMPRESSION_ALPHABITFIELDS;
    facts->masks = defaultChannelMasks(facts->bitCount);
    uint64_t maskBytes = 0;
    if (facts->bitFields && !readMasks(payload, facts, &maskBytes)) return false;
    facts->pixelOffset = facts->headerSize + maskBytes + colourTableBytes(header, *facts);
    return true;
}

std::string masksText(const DibFacts& facts) {
    const int digits = facts.bitCount == 16 ? 4 : 8;
    char text[96];
    std::snprintf(text, sizeof text, "R 0x%0*X G 0x%0*X B 0x%0*X", digits, facts.masks.red, digits,
                  facts.masks.green, digits, facts.masks.blue);
    std::string out = text;
    if (facts.masks.alpha != 0) {
        std::snprintf(text, sizeof text, " A 0x%0*X", digits, facts.masks.alpha);
        out += text;
    }
    return out;
}

std::vector<uint8_t> wrapAsBmpFile(const std::vector<uint8_t>& payload, const DibFacts& facts) {
    const uint64_t offBits = 14 + facts.pixelOffset;
    const uint64_t size = 14 + uint64_t(payload.size());
    if (offBits > UINT32_MAX || size > UINT32_MAX) return {};
    std::vector<uint8_t> file = {'B', 'M'};
    putLe32(file, uint32_t(size));
    putLe32(file, 0);
    putLe32(file, uint32_t(offBits));
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

}  // namespace clp
