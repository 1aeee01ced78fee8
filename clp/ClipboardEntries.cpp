/*
 * Reads a clipboard file's header and directory, then fetches payloads by offset when asked.
 * readClipboardFile comes first, since it fills the source, kind and entries that the other
 * functions rely on. A damaged directory still succeeds, with the trouble described in the file's
 * damage text, while a foreign file or a failed read returns false. The payload readers test an
 * entry against the file's size before they allocate anything. For bitmaps, the facts drawn from
 * the head of a payload supply the pixel offset needed to turn the entry into a BMP file.
 */
#include "clp/ClipboardEntries.h"

#include <algorithm>
#include <cstdio>

#include "clp/Raster.h"
#include "hostside/BmpLayout.h"
#include "hostside/DibLayout.h"
#include "hostside/LittleEndian.h"
#include "clp/TextEntries.h"

namespace clp {
namespace {

// The entry sizes are the sums of their packed fields: 2 + 4 + 4 + 79 = 89, and 4 + 4 + 4 + 2 * 79
// + 2 = 172. They are read by offset from raw bytes, so a change to one field shifts those behind
// it.
enum : uint32_t {
    CLIPBOARD_ID = 0xC350,
    NT_CLIPBOARD_ID = 0xC351,
    NT2_CLIPBOARD_ID = 0xC352,
    ENTRY_SIZE = 89,
    NAME_SIZE = 79,      // characters, 8-bit in a 0xC350 entry and UTF-16LE in an NT one
    NT_ENTRY_SIZE = 172,  // 32-bit id, length and offset, the name, 2 bytes of padding
    HEADER_SIZE = 4,
};

using namespace hostside::bmp;
using hostside::appendLe16;
using hostside::appendLe32;
using hostside::le16;
using hostside::le32;

// A 0xC350 offset is widened as a signed value by the filter: 2^31 and above lie before the file.
constexpr uint64_t kFarthestWindows3Offset = 0x7FFFFFFFu;

// The most of one entry held in memory: the largest picture the host decoder reads (2^28
// bytes of pixels) with its headers; a 32-bit process finds little more room in one piece.
constexpr uint64_t kLargestHeldPayload = kDecodeMaxPixelBytes + (1u << 16);

// Directory entries are read this many at a time: a directory has at most 65,535.
constexpr uint32_t kEntriesPerRead = 4096;

// A stored name reads as text of its entry's kind: 8-bit in a 0xC350 file, UTF-16LE in an NT one.
std::string nameOf(const uint8_t* name, bool wide, bool* terminated) {
    *terminated = name[0] == 0 && (!wide || name[1] == 0);
    if (*terminated) return std::string();  // most entries: no name, and nothing to decode
    // A name that fills its 79 characters without a zero leaves `terminated` false. It is still
    // decoded, and readClipboardFile notes the damage later.
    for (uint32_t i = 0; i < NAME_SIZE && !*terminated; ++i)
        *terminated = wide ? le16(name + 2 * i) == 0 : name[i] == 0;
    return textAsUtf8(name, wide ? 2 * NAME_SIZE : NAME_SIZE, wide ? FORMAT_UNICODETEXT : FORMAT_TEXT, true);
}

// `at` must point to a whole entry. The 32-bit id of an NT entry moves its length, offset and name
// two bytes further than in a 0xC350 one.
DirectoryEntry readEntry(const uint8_t* at, bool nt, uint32_t index, uint64_t fileSize) {
    DirectoryEntry entry;
    entry.index = index;
    entry.formatId = nt ? le32(at) : le16(at);
    entry.length = le32(at + (nt ? 4 : 2));
    entry.offset = le32(at + (nt ? 8 : 6));
    entry.name = nameOf(at + (nt ? 12 : 10), nt, &entry.nameTerminated);
    // Added in 64 bits: offset 0xFFFFFFF0 with length 0x20 would wrap to 0x10 in 32 bits and seem
    // to lie in the file.
    entry.payloadInFile = uint64_t(entry.offset) + entry.length <= fileSize;
    return entry;
}

// The first damage noted stays, so the order of the checks decides which one is told.
void noteDamage(ClipboardFile* file, const std::string& damage) {
    if (file->damage.empty()) file->damage = damage;
}

uint64_t entrySize(FileKind kind) { return kind == FileKind::Windows3 ? ENTRY_SIZE : NT_ENTRY_SIZE; }

// A payload begins past the directory as far as it has been read, this entry included.
std::string offsetDamage(const ClipboardFile& file, const DirectoryEntry& entry, uint64_t directoryEnd) {
    const std::string at = "damaged directory: entry " + std::to_string(entry.index) + "'s offset (" +
                           std::to_string(entry.offset) + ") lies ";
    // For entry 0 of a 0xC350 file the directory ends at 4 + 89 = 93, so 93 is the lowest offset
    // accepted.
    if (entry.offset < directoryEnd)
        return at + "inside the directory (its entries up to this one end at " + std::to_string(directoryEnd) + ")";
    // An offset equal to the file's size passes, which suits an empty payload; a longer one there
    // is caught by entryDamage.
    if (entry.offset > file.source.size)
        return at + "past the end of the file (" + std::to_string(file.source.size) + " bytes)";
    if (file.kind == FileKind::Windows3 && entry.offset > kFarthestWindows3Offset)
        return at + "at 2^31 or beyond, where no 0xC350 payload can begin";
    return std::string();
}

// False means that bytes could not be read. `count` must already be limited to the entries the
// file holds whole.
bool readDirectory(ClipboardFile* file, uint32_t count, std::string* problem) {
    // Both NT kinds share one entry layout and differ here only in their id.
    const bool nt = file->kind != FileKind::Windows3;
    const uint64_t size = entrySize(file->kind);
    std::vector<uint8_t> block;
    for (uint32_t first = 0; first < count; first += kEntriesPerRead) {
        // The last block may be shorter: 65,535 entries take fifteen blocks of 4096 and one of
        // 4095.
        const uint32_t n = std::min(kEntriesPerRead, count - first);
        block.resize(size_t(size * n));
        if (!readBytesAt(file->source, HEADER_SIZE + size * first, block.size(), block.data(), problem)) return false;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t index = first + i;
            DirectoryEntry entry = readEntry(block.data() + size * i, nt, index, file->source.size);
            const std::string ended = offsetDamage(*file, entry, HEADER_SIZE + size * (index + 1));
            if (!ended.empty()) {
                noteDamage(file, ended);
                // An impossible offset ends the directory: this entry and those after it are left
                // out, and the ones before it remain usable.
                return true;
            }
            file->entries.push_back(std::move(entry));
        }
    }
    return true;
}

// Stored rows lie behind the colour table; run-length rows are as long as they are.
bool checkStoredRows(uint64_t length, const DibFacts& facts, std::string* problem) {
    const bool stored = facts.compression == 0 || facts.bitFields;
    // Compressed rows, a width of zero or less and unknown depths pass unchecked, as no stored row
    // size can be worked out for them.
    if (!stored || facts.width <= 0 || !isBitmapDepth(facts.bitCount)) return true;
    const uint64_t stride = bitmapRowBytes(uint32_t(facts.bitCount), uint32_t(facts.width));
    // A negative height means top-down rows. It is negated in 64 bits because -2^31 has no
    // positive counterpart in 32: -5 gives 5 rows, -2^31 gives 2147483648.
    const uint64_t rows = facts.height < 0 ? 0 - uint64_t(int64_t(facts.height)) : uint64_t(facts.height);
    // A 24-bit picture of 100 x 50 with its pixels at 40 has rows of 300 bytes and needs 40 + 300
    // * 50 = 15040 bytes.
    const uint64_t needed = facts.pixelOffset + stride * rows;
    if (needed <= length) return true;
    *problem = "damaged entry: its " + std::to_string(length) + " bytes end before its " + std::to_string(rows) +
               " rows do (at " + std::to_string(needed) + ")";
    return false;
}

// Why the header's layout cannot be read as the filter reads it.
std::string layoutProblem(int32_t result, uint64_t length, const hostside::DibLayout& layout) {
    const std::string bytes = "damaged entry: its " + std::to_string(length) + " bytes ";
    switch (result) {
    case DIB_LAYOUT_NO_HEADER: return bytes + "hold no bitmap header";
    case DIB_LAYOUT_HEADER_CUT:
        return bytes + "end inside its " + std::to_string(layout.fieldBytes) + "-byte bitmap header";
    case DIB_LAYOUT_TOO_MANY_COLOURS:
        return "damaged header: biClrUsed " + std::to_string(layout.clrUsed) +
               (layout.bitCount == 8 ? " for an " : " for a ") + std::to_string(layout.bitCount) + "-bit picture";
    case DIB_LAYOUT_NO_MASKS:
        return "damaged header: bit fields in a header of " + std::to_string(layout.headerSize) +
               " bytes, which holds no colour masks";
    // What remains is a payload cut inside the masks behind the info header; three masks after 40
    // bytes end at 52.
    default:
        return bytes + "end before its colour masks do (at " +
               std::to_string(INFO_HEADER_SIZE + 4 * layout.maskCount) + ")";
    }
}

}  // namespace

bool readClipboardFile(ReadableFile source, ClipboardFile* file, std::string* problem) {
    file->source = std::move(source);
    uint8_t header[HEADER_SIZE] = {0, 0, 0, 0};
    const bool whole = file->source.size >= HEADER_SIZE;
    // A file too short for the header is not read at all, so it gets the message about its size
    // below instead of a read error.
    if (whole && !readBytesAt(file->source, 0, HEADER_SIZE, header, problem)) return false;
    const uint32_t id = whole ? le16(header) : 0;
    if (!whole) {
        *problem = "not a clipboard file (its " + std::to_string(file->source.size) + " bytes hold no 4-byte header)";
        return false;
    }
    if (id != CLIPBOARD_ID && id != NT_CLIPBOARD_ID && id != NT2_CLIPBOARD_ID) {
        *problem = "not a clipboard file (it does not begin with 0xC350, 0xC351 or 0xC352)";
        return false;
    }
    file->kind = id == CLIPBOARD_ID ? FileKind::Windows3
                                    : id == NT_CLIPBOARD_ID ? FileKind::WindowsNT : FileKind::WindowsNT2;
    file->declaredCount = le16(header + 2);
    // The subtraction cannot wrap, as shorter files have been turned away. A 0xC350 file of 1000
    // bytes holds 996 / 89 = 11 whole entries, so a declared 12 is cut to 11.
    const uint64_t held = (file->source.size - HEADER_SIZE) / entrySize(file->kind);
    const uint32_t count = uint32_t(std::min<uint64_t>(file->declaredCount, held));
    // Cleared before the directory is read, so that a reused ClipboardFile keeps no old entries
    // and noteDamage is not blocked by an old message.
    file->entries.clear();
    file->damage.clear();
    if (!readDirectory(file, count, problem)) return false;
    // Said first, with the entries the directory gave before it ended.
    if (count < file->declaredCount)
        file->damage = "damaged directory: it declares " + std::to_string(file->declaredCount) +
                       " entries, but the file holds only " + std::to_string(file->entries.size()) +
                       (file->entries.size() == 1 ? " whole one" : " whole ones");
    // These checks add a message only if the directory itself gave none. An entry whose payload
    // runs past the end stays in the list, so its name and format can still be shown.
    for (const DirectoryEntry& entry : file->entries) {
        if (!entry.nameTerminated)
            noteDamage(file, "damaged directory: entry " + std::to_string(entry.index) + "'s name is not terminated");
        const std::string damage = entryDamage(*file, entry);
        if (!damage.empty()) noteDamage(file, "damaged directory: entry " + std::to_string(entry.index) + "'s " + damage);
    }
    return true;
}

// Empty when the payload lies in the file. The text starts at "payload" because callers put "entry
// N's" before it.
std::string entryDamage(const ClipboardFile& file, const DirectoryEntry& entry) {
    if (entry.payloadInFile) return std::string();
    return "payload (" + std::to_string(entry.length) + " bytes at " + std::to_string(entry.offset) +
           ") runs past the end of the file (" + std::to_string(file.source.size) + " bytes)";
}

// `room` zero bytes are left in front of the payload, so that a caller can fill in a header
// without moving the data.
bool readPayload(const ClipboardFile& file, const DirectoryEntry& entry, std::vector<uint8_t>* bytes,
                 std::string* problem, size_t room) {
    const std::string damage = entryDamage(file, entry);
    if (!damage.empty()) {
        *problem = "entry " + std::to_string(entry.index) + "'s " + damage;
        return false;
    }
    // Checked before the allocation, because the length comes from the file and can claim up to 4
    // GiB. The sum is made in 64 bits.
    if (uint64_t(entry.length) + room > kLargestHeldPayload) {
        *problem = "entry " + std::to_string(entry.index) + " (" + std::to_string(entry.length) +
                   " bytes) is larger than this tool holds in memory (" + std::to_string(kLargestHeldPayload) +
                   " bytes)";
        return false;
    }
    bytes->assign(room + entry.length, 0);
    return readBytesAt(file.source, entry.offset, entry.length, bytes->data() + room, problem);
}

bool readPayloadHead(const ClipboardFile& file, const DirectoryEntry& entry, size_t count,
                     std::vector<uint8_t>* bytes, std::string* problem) {
    const std::string damage = entryDamage(file, entry);
    if (!damage.empty()) {
        *problem = "entry " + std::to_string(entry.index) + "'s " + damage;
        return false;
    }
    // An entry shorter than `count` gives just its own bytes, without failing, so callers must go
    // by the size of `bytes`. The limit on held payloads is not needed here, as no more than
    // `count` bytes are held.
    bytes->assign(size_t(std::min<uint64_t>(count, entry.length)), 0);
    return readBytesAt(file.source, entry.offset, bytes->size(), bytes->data(), problem);
}

// The first 93 bytes of a 0xC350 file with one entry. The payload has to follow directly, because
// the offset written is 4 + 89, the length of this head.
std::vector<uint8_t> oneEntryFileHead(const DirectoryEntry& entry) {
    std::vector<uint8_t> out;
    appendLe16(out, CLIPBOARD_ID);
    appendLe16(out, 1);
    appendLe16(out, entry.formatId);
    appendLe32(out, entry.length);
    appendLe32(out, HEADER_SIZE + ENTRY_SIZE);
    out.resize(HEADER_SIZE + ENTRY_SIZE, 0);  // an empty name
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

// The reverse of the choice readClipboardFile makes from the id, so a new kind must be added in
// both places.
uint32_t fileKindId(FileKind kind) {
    return kind == FileKind::Windows3 ? CLIPBOARD_ID : kind == FileKind::WindowsNT ? NT_CLIPBOARD_ID : NT2_CLIPBOARD_ID;
}

const char* standardFormatName(uint32_t id) {
    static const char* const kStandard[] = {
        nullptr,     "CF_TEXT",     "CF_BITMAP",      "CF_METAFILEPICT", "CF_SYLK",   "CF_DIF",
        "CF_TIFF",   "CF_OEMTEXT",  "CF_DIB",         "CF_PALETTE",      "CF_PENDATA", "CF_RIFF",
        "CF_WAVE",   "CF_UNICODETEXT", "CF_ENHMETAFILE", "CF_HDROP",     "CF_LOCALE", "CF_DIBV5",
    };
    // The table is indexed by the id itself, which is why slot 0 is a filler and the test starts
    // at 1.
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

// Fixed names are tried first, so the display range below catches just the ids in it that have no
// name of their own.
std::string formatName(const DirectoryEntry& entry) {
    const uint32_t id = entry.formatId;
    const char* standard = standardFormatName(id);
    if (standard != nullptr) return standard;
    if (id >= 0x80 && id <= 0xFF) return "display format";
    // Named by distance from the start of the range: 0x205 becomes CF_PRIVATEFIRST+5.
    if (id >= 0x200 && id <= 0x2FF) return "CF_PRIVATEFIRST+" + std::to_string(id - 0x200);
    if (id >= 0x300 && id <= 0x3FF) return "CF_GDIOBJFIRST+" + std::to_string(id - 0x300);
    // Windows hands out ids in this range at run time, so the number says little and the stored
    // name is what identifies the format.
    if (id >= 0xC000 && id <= 0xFFFF) return entry.name.empty() ? std::string("registered format") : entry.name;
    return "unknown format";
}

bool isTextFormat(uint32_t formatId) {
    return formatId == FORMAT_TEXT || formatId == FORMAT_OEMTEXT || formatId == FORMAT_UNICODETEXT;
}

// `reason` is set exactly when the entry is neither text nor picture. A CF_TEXT entry in a 0xC350
// file is both, while in an NT file it is text alone. Damage is tested first and rules out both
// uses.
EntryUse entryUse(const ClipboardFile& file, const DirectoryEntry& entry) {
    EntryUse use;
    const std::string damage = entryDamage(file, entry);
    if (!damage.empty()) {
        use.reason = "its payload runs past the end of the file";
        return use;
    }
    use.text = isTextFormat(entry.formatId);
    // The filter draws a 0xC350 text entry as a picture; an NT file's bitmaps the tool reads itself.
    use.picture = entry.formatId == FORMAT_DIB || (entry.formatId == FORMAT_TEXT && file.kind == FileKind::Windows3);
    if (!use.text && !use.picture) use.reason = "no reader for this format";
    return use;
}

// The same picture test as in entryUse, but without the damage check, so the entry found may still
// be refused by readPayload. The pointer leads into file.entries and is valid as long as that
// vector is unchanged; null means no such entry.
const DirectoryEntry* firstImageEntry(const ClipboardFile& file) {
    for (const DirectoryEntry& entry : file.entries)
        if (entry.formatId == FORMAT_DIB || (entry.formatId == FORMAT_TEXT && file.kind == FileKind::Windows3))
            return &entry;
    return nullptr;
}

// The layout as the filter reads it; the rows lie behind its colour table.
bool readDibFacts(const uint8_t* head, size_t headSize, uint64_t length, DibFacts* facts, std::string* problem) {
    // `head` may be just the start of the payload, while `length` is the size of all of it. The
    // header is parsed within the former, and the colour table and rows are measured against the
    // latter.
    headSize = size_t(std::min<uint64_t>(headSize, length));
    hostside::DibLayout layout;
    int32_t result = readDibLayout(head, headSize, hostside::DibReading::AsTheFilter, &layout);
    // Copied before the result is looked at, so a failed call still leaves the header's figures in
    // `facts`. The pixel offset is set only once layout and masks have been read.
    facts->headerSize = layout.headerSize;
    facts->width = layout.width;
    facts->height = layout.height;
    facts->bitCount = layout.bitCount;
    facts->compression = layout.compression;
    facts->colourCount = layout.colourCount;
    facts->bitFields = layout.masks != hostside::MaskPlace::None;
    if (result == DIB_LAYOUT_OK) result = readDibMasks(head, headSize, layout, &facts->masks);
    if (result != DIB_LAYOUT_OK) {
        *problem = layoutProblem(result, length, layout);
        return false;
    }
    facts->pixelOffset = layout.pixelOffset;
    // With a 40-byte header and 256 colours of four bytes the table ends at 40 + 1024 = 1064. A
    // payload of exactly that length passes here and is left to the row check.
    if (facts->pixelOffset > length) {
        *problem = "damaged entry: its " + std::to_string(length) + " bytes end before its " +
                   std::to_string(facts->colourCount) + "-colour table does (at " +
                   std::to_string(facts->pixelOffset) + ")";
        return false;
    }
    return checkStoredRows(length, *facts, problem);
}

bool readEntryDibFacts(const ClipboardFile& file, const DirectoryEntry& entry, DibFacts* facts,
                       std::string* problem) {
    std::vector<uint8_t> head;
    if (!readPayloadHead(file, entry, kDibFactsBytes, &head, problem)) return false;
    // The entry's full length goes along with the short head, so missing rows are noticed without
    // reading the pixels.
    return readDibFacts(head.data(), head.size(), entry.length, facts, problem);
}

// Gives an empty string when the two descriptions agree.
std::string describedDifferently(const ImageInfo& info, const DibFacts& facts) {
    // The filter gives a top-down entry's row count, as the header's height without its sign.
    const uint32_t rows = facts.height < 0 ? 0u - uint32_t(facts.height) : uint32_t(facts.height);
    // The heights are compared unsigned, so that even a header height of -2^31, which is
    // 2147483648 rows, can match.
    if (info.width == facts.width && uint32_t(info.height) == rows && info.bitsPerPixel == facts.bitCount) return "";
    return "the filter describes it as " + std::to_string(info.width) + " x " + std::to_string(info.height) + " at " +
           std::to_string(info.bitsPerPixel) + " bpp, its header says " + std::to_string(facts.width) + " x " +
           std::to_string(facts.height) + " at " + std::to_string(facts.bitCount) + " bpp";
}

std::string masksText(const DibFacts& facts) {
    // A 16-bit picture's masks fit four digits: 5-6-5 pixels read "R 0xF800 G 0x07E0 B 0x001F".
    // Other depths get eight.
    const int digits = facts.bitCount == 16 ? 4 : 8;
    char text[96];
    std::snprintf(text, sizeof text, "R 0x%0*X G 0x%0*X B 0x%0*X", digits, facts.masks.red, digits,
                  facts.masks.green, digits, facts.masks.blue);
    std::string out = text;
    // Alpha is named only where there is a mask for it.
    if (facts.masks.alpha != 0) {
        std::snprintf(text, sizeof text, " A 0x%0*X", digits, facts.masks.alpha);
        out += text;
    }
    return out;
}

// `facts` must come from a successful readDibFacts on this same entry, since its pixel offset goes
// into the file header unchecked.
bool readEntryAsBmpFile(const ClipboardFile& file, const DirectoryEntry& entry, const DibFacts& facts,
                        std::vector<uint8_t>* bmp, std::string* problem) {
    const uint64_t offBits = FILE_HEADER_SIZE + facts.pixelOffset;
    const uint64_t size = FILE_HEADER_SIZE + uint64_t(entry.length);
    // The BMP file header stores both values in 32 bits, and the 14 bytes added can push a payload
    // near 4 GiB beyond that.
    if (offBits > UINT32_MAX || size > UINT32_MAX) {
        *problem = "entry " + std::to_string(entry.index) + " is larger than a BMP file holds";
        return false;
    }
    // The 14 bytes of room are the file header's size: two for the signature and three fields of
    // four. The copy below fills them exactly and leaves the payload untouched.
    if (!readPayload(file, entry, bmp, problem, 14)) return false;
    std::vector<uint8_t> header = {'B', 'M'};
    appendLe32(header, uint32_t(size));
    appendLe32(header, 0);
    appendLe32(header, uint32_t(offBits));
    std::copy(header.begin(), header.end(), bmp->begin());
    return true;
}

}  // namespace clp
