#include "clp/ClipboardEntries.h"

#include <algorithm>
#include <cstdio>

#include "clp/Files.h"
#include "hostside/LittleEndian.h"
#include "clp/TextEntries.h"

namespace clp {
namespace {

enum : uint32_t {
    CLIPBOARD_ID = 0xC350,
    NT_CLIPBOARD_ID = 0xC351,
    NT2_CLIPBOARD_ID = 0xC352,
    ENTRY_SIZE = 89,
    NAME_SIZE = 79,      // characters, 8-bit in a 0xC350 entry and UTF-16LE in an NT one
    NT_ENTRY_SIZE = 172,  // 32-bit id, length and offset, the name, 2 bytes of padding
    HEADER_SIZE = 4,
    CORE_HEADER_SIZE = 12,
    INFO_HEADER_SIZE = 40,
    MASKS_IN_HEADER = 52,
    ALPHA_MASK_IN_HEADER = 56,
    COMPRESSION_BITFIELDS = 3,
    COMPRESSION_ALPHABITFIELDS = 6,
};

using hostside::appendLe32;
using hostside::le16;
using hostside::le32;

// As the filter sizes a colour table: biClrUsed when set, else 2^bits up to 8 bits.
uint64_t colourTableBytes(const uint8_t* header, const DibFacts& facts) {
    if (facts.headerSize == CORE_HEADER_SIZE)
        return facts.bitCount <= 8 ? 3u << facts.bitCount : 0;
    const uint32_t used = le32(header + 32);
    if (used != 0) return 4 * uint64_t(used);
    // Depth 0 is a picture embedded whole (BI_JPEG, BI_PNG), with no colour table.
    return facts.bitCount >= 1 && facts.bitCount <= 8 ? 4u << facts.bitCount : 0;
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

namespace {

// A stored name reads as text of its entry's kind: 8-bit in a 0xC350 file, UTF-16LE in an NT one.
std::string nameOf(const uint8_t* name, bool wide, bool* terminated) {
    *terminated = name[0] == 0 && (!wide || name[1] == 0);
    if (*terminated) return std::string();  // most entries: no name, and nothing to decode
    for (uint32_t i = 0; i < NAME_SIZE && !*terminated; ++i)
        *terminated = wide ? le16(name + 2 * i) == 0 : name[i] == 0;
    return textAsUtf8(name, wide ? 2 * NAME_SIZE : NAME_SIZE, wide ? FORMAT_UNICODETEXT : FORMAT_TEXT, true);
}

DirectoryEntry readEntry(const ClipboardFile& file, uint32_t index) {
    DirectoryEntry entry;
    entry.index = index;
    const bool nt = file.kind != FileKind::Windows3;
    const uint8_t* at = file.bytes.data() + HEADER_SIZE + uint64_t(nt ? NT_ENTRY_SIZE : ENTRY_SIZE) * index;
    entry.formatId = nt ? le32(at) : le16(at);
    entry.length = le32(at + (nt ? 4 : 2));
    entry.offset = le32(at + (nt ? 8 : 6));
    entry.name = nameOf(at + (nt ? 12 : 10), nt, &entry.nameTerminated);
    // The filter widens a 0xC350 offset as a signed value: one of 2^31 or more lies before the file.
    const bool offsetUsable = nt || entry.offset < 0x80000000u;
    entry.payloadInFile = offsetUsable && uint64_t(entry.offset) + entry.length <= file.bytes.size();
    return entry;
}

void noteDamage(ClipboardFile* file, const std::string& damage) {
    if (file->damage.empty()) file->damage = damage;
}

}  // namespace

bool readClipboardFile(const std::string& path, ClipboardFile* file, std::string* problem) {
    if (!readWholeFile(path, &file->bytes, problem)) return false;
    const uint32_t id = file->bytes.size() >= HEADER_SIZE ? le16(file->bytes.data()) : 0;
    if (id != CLIPBOARD_ID && id != NT_CLIPBOARD_ID && id != NT2_CLIPBOARD_ID) {
        *problem = "not a clipboard file (it does not begin with 0xC350, 0xC351 or 0xC352)";
        return false;
    }
    file->kind = id == CLIPBOARD_ID ? FileKind::Windows3
                                    : id == NT_CLIPBOARD_ID ? FileKind::WindowsNT : FileKind::WindowsNT2;
    file->declaredCount = le16(file->bytes.data() + 2);
    const uint64_t entrySize = file->kind == FileKind::Windows3 ? ENTRY_SIZE : NT_ENTRY_SIZE;
    const uint64_t whole = (file->bytes.size() - HEADER_SIZE) / entrySize;
    const uint32_t count = uint32_t(std::min<uint64_t>(file->declaredCount, whole));
    file->entries.clear();
    file->entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) file->entries.push_back(readEntry(*file, i));
    if (count < file->declaredCount)
        noteDamage(file, "damaged directory: it declares " + std::to_string(file->declaredCount) +
                             " entries, but the file holds only " + std::to_string(count) + " whole ones");
    for (const DirectoryEntry& entry : file->entries) {
        if (!entry.nameTerminated)
            noteDamage(file, "damaged directory: entry " + std::to_string(entry.index) + "'s name is not terminated");
        if (!entry.payloadInFile)
            noteDamage(file, "damaged directory: entry " + std::to_string(entry.index) + "'s payload (" +
                                 std::to_string(entry.length) + " bytes at " + std::to_string(entry.offset) +
                                 ") runs past the end of the file (" + std::to_string(file->bytes.size()) +
                                 " bytes)");
    }
    return true;
}

const uint8_t* payloadStart(const ClipboardFile& file, const DirectoryEntry& entry, size_t* size) {
    const bool nt = file.kind != FileKind::Windows3;
    if ((!nt && entry.offset >= 0x80000000u) || entry.offset >= file.bytes.size()) {
        *size = 0;
        return nullptr;
    }
    *size = size_t(std::min<uint64_t>(entry.length, file.bytes.size() - entry.offset));
    return file.bytes.data() + entry.offset;
}

std::vector<uint8_t> payloadCopy(const ClipboardFile& file, const DirectoryEntry& entry) {
    size_t size = 0;
    const uint8_t* start = payloadStart(file, entry, &size);
    return start == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(start, start + size);
}

std::vector<uint8_t> oneEntryFile(const ClipboardFile& file, const DirectoryEntry& entry) {
    if (entry.formatId != FORMAT_TEXT && entry.formatId != FORMAT_DIB) return {};
    size_t size = 0;
    const uint8_t* payload = payloadStart(file, entry, &size);
    std::vector<uint8_t> out = {uint8_t(CLIPBOARD_ID), uint8_t(CLIPBOARD_ID >> 8), 1, 0};
    out.push_back(uint8_t(entry.formatId));
    out.push_back(0);
    appendLe32(out, uint32_t(size));
    appendLe32(out, HEADER_SIZE + ENTRY_SIZE);
    out.resize(HEADER_SIZE + ENTRY_SIZE, 0);  // an empty name
    if (payload != nullptr) out.insert(out.end(), payload, payload + size);
    return out;
}

const char* fileKindText(FileKind kind) {
    switch (kind) {
        case FileKind::Windows3: return "0xC350 (Windows 3.x)";
        case FileKind::WindowsNT: return "0xC351 (Windows NT family)";
        case FileKind::WindowsNT2: return "0xC352 (Windows NT family)";
    }
    return "";
}

uint32_t fileKindId(FileKind kind) {
    return kind == FileKind::Windows3 ? CLIPBOARD_ID : kind == FileKind::WindowsNT ? NT_CLIPBOARD_ID : NT2_CLIPBOARD_ID;
}

const char* standardFormatName(uint32_t id) {
    static const char* const kStandard[] = {
        nullptr,     "CF_TEXT",     "CF_BITMAP",      "CF_METAFILEPICT", "CF_SYLK",   "CF_DIF",
        "CF_TIFF",   "CF_OEMTEXT",  "CF_DIB",         "CF_PALETTE",      "CF_PENDATA", "CF_RIFF",
        "CF_WAVE",   "CF_UNICODETEXT", "CF_ENHMETAFILE", "CF_HDROP",     "CF_LOCALE", "CF_DIBV5",
    };
    if (id >= 1 && id <= 17) return kStandard[id];
    switch (id) {
        case 0x80: return "CF_OWNERDISPLAY";
        case 0x81: return "CF_DSPTEXT";
        case 0x82: return "CF_DSPBITMAP";
        case 0x83: return "CF_DSPMETAFILEPICT";
        case 0x8E: return "CF_DSPENHMETAFILE";
        default: return nullptr;
    }
}

std::string formatName(const DirectoryEntry& entry) {
    const uint32_t id = entry.formatId;
    const char* standard = standardFormatName(id);
    if (standard != nullptr) return standard;
    if (id >= 0x80 && id <= 0xFF) return "display format";
    if (id >= 0x200 && id <= 0x2FF) return "CF_PRIVATEFIRST+" + std::to_string(id - 0x200);
    if (id >= 0x300 && id <= 0x3FF) return "CF_GDIOBJFIRST+" + std::to_string(id - 0x300);
    if (id >= 0xC000 && id <= 0xFFFF) return entry.name.empty() ? std::string("registered format") : entry.name;
    return "unknown format";
}

bool isTextFormat(uint32_t formatId) {
    return formatId == FORMAT_TEXT || formatId == FORMAT_OEMTEXT || formatId == FORMAT_UNICODETEXT;
}

EntryUse entryUse(const ClipboardFile& file, const DirectoryEntry& entry) {
    EntryUse use;
    if (!entry.payloadInFile) {
        use.reason = "its payload runs past the end of the file";
        return use;
    }
    use.text = isTextFormat(entry.formatId);
    // The filter draws a 0xC350 text entry as a picture; an NT file's bitmaps the tool reads itself.
    use.picture = entry.formatId == FORMAT_DIB || (entry.formatId == FORMAT_TEXT && file.kind == FileKind::Windows3);
    if (!use.text && !use.picture) use.reason = "no reader for this format";
    return use;
}

// The first CF_TEXT or CF_DIB entry in directory order, as fltInfo finds it.
bool readFirstEntry(const std::string& path, FirstEntry* entry, std::string* problem) {
    ClipboardFile file;
    if (!readClipboardFile(path, &file, problem)) return false;
    if (file.kind != FileKind::Windows3) {
        *problem = "not a clipboard file the filter reads";
        return false;
    }
    entry->kind = EntryKind::None;
    entry->entryCount = uint32_t(file.entries.size());
    for (const DirectoryEntry& candidate : file.entries) {
        if (candidate.formatId != FORMAT_TEXT && candidate.formatId != FORMAT_DIB) continue;
        entry->kind = candidate.formatId == FORMAT_TEXT ? EntryKind::Text : EntryKind::Bitmap;
        entry->payload = payloadCopy(file, candidate);
        entry->index = candidate.index;
        entry->storedLength = candidate.length;
        return true;
    }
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
    appendLe32(file, uint32_t(size));
    appendLe32(file, 0);
    appendLe32(file, uint32_t(offBits));
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

}  // namespace clp
