/*
 * Reads a clipboard file's directory from bytes in memory, then cuts single payloads out of it and
 * works out where a packed bitmap's pixels begin. readDirectory fills the entries that the payload
 * functions take, along with the same file bytes; a damaged directory still succeeds, with the
 * damage told in words. readDibFacts must succeed on a payload before wrapAsBmpFile can use its
 * facts. Nothing is kept between calls, and payloads are returned as copies.
 */
#include "web/core/Directory.h"

#include <algorithm>

#include "hostside/LittleEndian.h"

namespace web {
namespace {

using hostside::appendLe32;
using hostside::le16;
using hostside::le32;

enum : uint32_t {
    // The record sizes follow from the fields readEntry takes: 2 + 4 + 4 + 79 name bytes make 89,
    // while 4 + 4 + 4 + 2 * 79 make 170 of the NT record's 172, the last two going unread.
    CLIPBOARD_ID = 0xC350,
    NT_CLIPBOARD_ID = 0xC351,
    NT2_CLIPBOARD_ID = 0xC352,
    HEADER_SIZE = 4,
    ENTRY_SIZE = 89,
    NT_ENTRY_SIZE = 172,
    NAME_CHARACTERS = 79,
    CORE_HEADER_SIZE = 12,
    INFO_HEADER_SIZE = 40,
    MASKS_IN_HEADER = 52,
    ALPHA_MASK_IN_HEADER = 56,
    COMPRESSION_BITFIELDS = 3,
    COMPRESSION_ALPHABITFIELDS = 6,
};

bool nameIsTerminated(const uint8_t* name, bool wide) {
    for (uint32_t i = 0; i < NAME_CHARACTERS; ++i)
        if ((wide ? le16(name + 2 * i) : name[i]) == 0) return true;
    return false;
}

DirectoryEntry readEntry(const std::vector<uint8_t>& file, bool nt, uint32_t index) {
    // The index is not checked here: the caller must keep it below the number of whole records in
    // the file. Entry 2 of a 0xC350 file starts at 4 + 2 * 89 = 182.
    const uint8_t* at = file.data() + HEADER_SIZE + uint64_t(nt ? NT_ENTRY_SIZE : ENTRY_SIZE) * index;
    DirectoryEntry entry;
    entry.index = index;
    entry.formatId = nt ? le32(at) : le16(at);
    entry.length = le32(at + (nt ? 4 : 2));
    entry.offset = le32(at + (nt ? 8 : 6));
    entry.nameTerminated = nameIsTerminated(at + (nt ? 12 : 10), nt);
    // The filter widens a 0xC350 offset as a signed value: 2^31 and more lie before the file.
    const bool offsetUsable = nt || entry.offset < 0x80000000u;
    // Added in 64 bits, since offset 0xFFFFFFF0 with length 0x20 would wrap to 0x10 in 32 bits and
    // seem to fit.
    entry.payloadInFile = offsetUsable && uint64_t(entry.offset) + entry.length <= file.size();
    return entry;
}

// Reports only the first damage found, a directory cut short before any fault in a single entry;
// an empty string means none.
std::string damageOf(const Directory& directory, uint32_t declared, size_t fileSize) {
    if (directory.entries.size() < declared)
        return "damaged directory: it declares " + std::to_string(declared) + " entries, but the file holds only " +
               std::to_string(directory.entries.size()) + " whole ones";
    for (const DirectoryEntry& entry : directory.entries) {
        if (!entry.nameTerminated)
            return "damaged directory: entry " + std::to_string(entry.index) + "'s name is not terminated";
        if (!entry.payloadInFile)
            return "damaged directory: entry " + std::to_string(entry.index) + "'s payload (" +
                   std::to_string(entry.length) + " bytes at " + std::to_string(entry.offset) +
                   ") runs past the end of the file (" + std::to_string(fileSize) + " bytes)";
    }
    return std::string();
}

// As the filter sizes a colour table: biClrUsed when set, else 2^bits up to 8 bits.
uint64_t colourTableBytes(const uint8_t* header, const DibFacts& facts) {
    // The 12-byte header's colours take 3 bytes each, the others' 4: at 8 bits that is 768 against
    // 1024 bytes.
    if (facts.headerSize == CORE_HEADER_SIZE) return facts.bitCount <= 8 ? 3u << facts.bitCount : 0;
    const uint32_t used = le32(header + 32);
    if (used != 0) return 4 * uint64_t(used);
    return facts.bitCount <= 8 ? 4u << facts.bitCount : 0;
}

// Behind a 40-byte header, or inside a header of 52 bytes or more at the same place.
bool readMasks(const std::vector<uint8_t>& payload, DibFacts* facts, uint64_t* maskBytes) {
    const bool behind = facts->headerSize == INFO_HEADER_SIZE;
    // Behind a 40-byte header the compression decides whether a fourth mask follows; in a longer
    // header its size does. Either way the masks start at byte 40, so three need 52 bytes of
    // payload and four need 56.
    const uint32_t count = (behind ? facts->compression == COMPRESSION_ALPHABITFIELDS
                                   : facts->headerSize >= ALPHA_MASK_IN_HEADER) ? 4 : 3;
    if (!behind && facts->headerSize < MASKS_IN_HEADER) return true;  // the depth's defaults
    if (payload.size() < INFO_HEADER_SIZE + 4 * count) return false;
    uint32_t masks[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < count; ++i) masks[i] = le32(payload.data() + INFO_HEADER_SIZE + 4 * i);
    // With three masks read, the fourth stays 0.
    facts->masks = ChannelMasks{masks[0], masks[1], masks[2], masks[3]};
    *maskBytes = behind ? 4 * count : 0;
    return true;
}

}  // namespace

bool readDirectory(const std::vector<uint8_t>& file, Directory* directory, std::string* problem) {
    // A file too short for the header gets id 0, which matches none of the three, so le16 never
    // reads past the end.
    const uint32_t id = file.size() >= HEADER_SIZE ? le16(file.data()) : 0;
    if (id != CLIPBOARD_ID && id != NT_CLIPBOARD_ID && id != NT2_CLIPBOARD_ID) {
        *problem = "not a clipboard file (it does not begin with 0xC350, 0xC351 or 0xC352)";
        return false;
    }
    directory->nt = id != CLIPBOARD_ID;
    const uint32_t declared = le16(file.data() + 2);
    // Records cut off by the end of the file are not counted: 200 bytes of a 0xC350 file hold (200
    // - 4) / 89 = 2, so a declared count of 5 yields two entries and a damage message.
    const uint64_t whole = (file.size() - HEADER_SIZE) / (directory->nt ? NT_ENTRY_SIZE : ENTRY_SIZE);
    const uint32_t count = uint32_t(std::min<uint64_t>(declared, whole));
    directory->entries.clear();
    for (uint32_t i = 0; i < count; ++i) directory->entries.push_back(readEntry(file, directory->nt, i));
    directory->damage = damageOf(*directory, declared, file.size());
    return true;
}

bool showsAsPicture(const Directory& directory, const DirectoryEntry& entry) {
    return entry.payloadInFile && (entry.formatId == FORMAT_DIB || (entry.formatId == FORMAT_TEXT && !directory.nt));
}

std::vector<uint8_t> payloadOf(const std::vector<uint8_t>& file, const DirectoryEntry& entry) {
    // Must come before the subtraction below, which would wrap for an offset past the end. A
    // payload that runs over the end is returned cut short.
    if (entry.offset >= file.size()) return {};
    const size_t size = size_t(std::min<uint64_t>(entry.length, file.size() - entry.offset));
    return std::vector<uint8_t>(file.begin() + entry.offset, file.begin() + entry.offset + size);
}

std::vector<uint8_t> oneEntryFile(const std::vector<uint8_t>& file, const DirectoryEntry& entry) {
    const std::vector<uint8_t> payload = payloadOf(file, entry);
    std::vector<uint8_t> out = {uint8_t(CLIPBOARD_ID), uint8_t(CLIPBOARD_ID >> 8), 1, 0,
                                uint8_t(entry.formatId), 0};
    // The length of the bytes really copied, not the entry's own, so that the new directory
    // matches its file even when the payload was cut short.
    appendLe32(out, uint32_t(payload.size()));
    appendLe32(out, HEADER_SIZE + ENTRY_SIZE);
    out.resize(HEADER_SIZE + ENTRY_SIZE, 0);  // an empty name
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Header sizes without a layout of their own are read as 40 bytes, as the filter reads them.
bool readDibFacts(const std::vector<uint8_t>& payload, DibFacts* facts) {
    if (payload.size() < 4) return false;
    facts->headerSize = le32(payload.data());
    const bool core = facts->headerSize == CORE_HEADER_SIZE;
    if (!core && facts->headerSize < 16) facts->headerSize = INFO_HEADER_SIZE;
    // The fields read from here on reach byte 36 (the colour count at 32), so any header but the
    // 12-byte one needs 40 bytes present.
    if (payload.size() < (core ? CORE_HEADER_SIZE : INFO_HEADER_SIZE)) return false;
    const uint8_t* header = payload.data();
    facts->bitCount = int32_t(le16(header + (core ? 10 : 14)));
    facts->compression = core ? 0 : le32(header + 16);
    facts->bitFields = facts->compression == COMPRESSION_BITFIELDS || facts->compression == COMPRESSION_ALPHABITFIELDS;
    // Set before readMasks, which leaves them alone when the header has no room for masks.
    facts->masks = defaultChannelMasks(facts->bitCount);
    uint64_t maskBytes = 0;
    if (facts->bitFields && !readMasks(payload, facts, &maskBytes)) return false;
    // An 8-bit bitmap with a 40-byte header and no colour count gives 40 + 0 + 1024 = 1064; a
    // 16-bit one with three masks behind the header gives 40 + 12 + 0 = 52.
    facts->pixelOffset = facts->headerSize + maskBytes + colourTableBytes(header, *facts);
    return true;
}

std::vector<uint8_t> wrapAsBmpFile(const std::vector<uint8_t>& payload, const DibFacts& facts) {
    // The offset counts from the start of the file, so the 14-byte file header is added: 1064
    // becomes 1078. A large colour count can push it beyond the 32-bit field, and then the result
    // is empty.
    const uint64_t offBits = 14 + facts.pixelOffset;
    const uint64_t size = 14 + uint64_t(payload.size());
    if (offBits > UINT32_MAX || size > UINT32_MAX) return {};
    std::vector<uint8_t> file = {'B', 'M'};
    appendLe32(file, uint32_t(size));
    appendLe32(file, 0);
    appendLe32(file, uint32_t(offBits));
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

}  // namespace web
