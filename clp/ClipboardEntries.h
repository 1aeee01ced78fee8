// The tool's one reader of clipboard files: the directory of any of the three kinds
// (Windows 3.x 0xC350, Windows NT 0xC351 and 0xC352), each entry's payload, and for a
// bitmap entry the facts the filter hands on without using them (the colour masks of a
// bit-field entry) or refuses by design (32 bits per pixel). Files are read where their
// parts lie, never whole.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "clp/Files.h"
#include "hostside/Decoder.h"

namespace clp {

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

// The directory of a clipboard file, read by seeking: the payloads stay in the file until
// an entry is read. The one rule every verb and the page follow on a damaged directory:
// - a count larger than the entries the file holds gives the whole entries there are;
// - the directory ends before the first entry whose offset lies inside the directory (its
//   entries up to this one) or past the end of the file (for a 0xC350 file also at 2^31
//   or more, which the filter cannot seek to): such an entry is bytes of a payload;
// - an entry whose payload runs past the end of the file is listed, but read by no verb.
// Each of these is the file's `damage` (the first one met).
struct ClipboardFile {
    FileKind kind = FileKind::Windows3;
    uint32_t declaredCount = 0;
    std::vector<DirectoryEntry> entries;  // the entries before any damage, in order
    std::string damage;                   // empty when the directory is whole and sound
    ReadableFile source;
};

// Reads the file's header and directory. False, with `problem` set, when it cannot be read
// or is no clipboard file of a known kind; a damaged directory gives true, `damage` set and
// the entries before the damage.
bool readClipboardFile(ReadableFile source, ClipboardFile* file, std::string* problem);
// The same of the file at `path`, opened by the tool's files.
inline bool readClipboardFile(const std::string& path, ClipboardFile* file, std::string* problem) {
    ReadableFile source;
    return openReadable(path, &source, problem) && readClipboardFile(std::move(source), file, problem);
}

// Why no verb reads this entry's payload, or empty when it can be read.
std::string entryDamage(const ClipboardFile& file, const DirectoryEntry& entry);

// The entry's `length` bytes, behind `room` bytes left for the caller (a header to put in
// front). False, with `problem` set, for a damaged entry or a failed read.
bool readPayload(const ClipboardFile& file, const DirectoryEntry& entry, std::vector<uint8_t>* bytes,
                 std::string* problem, size_t room = 0);
// The first `count` bytes of the payload (fewer when it is shorter).
bool readPayloadHead(const ClipboardFile& file, const DirectoryEntry& entry, size_t count,
                     std::vector<uint8_t>* bytes, std::string* problem);

// A 0xC350 file of this one entry, so that the filter reads it as the first entry: the
// header and directory entry, which the entry's `length` bytes of payload follow.
std::vector<uint8_t> oneEntryFileHead(const DirectoryEntry& entry);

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
    std::string reason;  // when neither
};
EntryUse entryUse(const ClipboardFile& file, const DirectoryEntry& entry);

// The entry that `info` and `load` take: in a 0xC350 file the first CF_TEXT or CF_DIB,
// as fltInfo finds it; in an NT file the first CF_DIB. Null when there is none.
const DirectoryEntry* firstImageEntry(const ClipboardFile& file);

// A packed DIB's header as the tool reads it, once, for every verb: what the filter hands
// on without using it (the masks of a bit-field entry), refuses by design (32 bits), or
// leaves to the tool (every NT bitmap).
struct DibFacts {
    uint32_t headerSize = 0;   // 40 for the sizes the filter reads as 40 bytes
    int32_t width = 0;
    int32_t height = 0;        // as stored: negative for top-down rows
    int32_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t colourCount = 0;  // entries of the colour table
    bool bitFields = false;    // BI_BITFIELDS or BI_ALPHABITFIELDS: `masks` are the entry's
    ChannelMasks masks{};      // else the format's defaults for the depth
    uint64_t pixelOffset = 0;  // from the payload's start: headers, masks, colour table
};

// The most bytes readDibFacts looks at: a 40-byte header and four masks behind it.
constexpr size_t kDibFactsBytes = 56;

// Reads the facts from the payload's first bytes (`head`, up to kDibFactsBytes of them)
// and checks them against its stated `length`. False, with `problem` naming the damage,
// when the length does not hold the header, the masks, the colour table or the stored
// rows, or when a 1-, 4- or 8-bit header's biClrUsed is above 2^bits.
bool readDibFacts(const uint8_t* head, size_t headSize, uint64_t length, DibFacts* facts, std::string* problem);
// The same for an entry of the file (`problem` does not name the entry).
bool readEntryDibFacts(const ClipboardFile& file, const DirectoryEntry& entry, DibFacts* facts,
                       std::string* problem);

// How fltInfo's description of a bitmap entry differs from the facts of its header, which
// both read: "the filter describes it as W x H at B bpp, its header says ...", or empty.
std::string describedDifferently(const ImageInfo& info, const DibFacts& facts);

// "R 0xF800 G 0x07E0 B 0x001F" (and " A 0x8000" when there is an alpha mask), each mask
// written with as many hex digits as the depth has bits / 4.
std::string masksText(const DibFacts& facts);

// The entry as a BMP file, as a BMP reader takes it: a 14-byte file header whose bfOffBits
// points at the pixels, then the payload. False, with `problem` set, when it cannot be read.
bool readEntryAsBmpFile(const ClipboardFile& file, const DirectoryEntry& entry, const DibFacts& facts,
                        std::vector<uint8_t>* bmp, std::string* problem);

}  // namespace clp
