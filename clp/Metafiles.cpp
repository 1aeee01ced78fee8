#include "clp/Metafiles.h"

#include <algorithm>
#include <cstdlib>

#include "clp/Raster.h"
#include "hostside/LittleEndian.h"

namespace clp {

using hostside::appendLe16;
using hostside::appendLe32;
using hostside::le16;
using hostside::le32;

namespace {

// A Windows metafile: an 18-byte header, then records of a 32-bit size in 16-bit words
// and a 16-bit function, the last one the 3-word end record (function 0).
constexpr size_t kWmfHeaderSize = 18;
constexpr uint32_t kWmfHeaderWords = 9;
constexpr uint32_t kWmfSmallestRecord = 3;
constexpr uint16_t kWmfEnd = 0x0000;
constexpr uint16_t kWmfSetWindowOrg = 0x020B;
constexpr uint16_t kWmfSetWindowExt = 0x020C;
constexpr uint16_t kWmfSetViewportOrg = 0x020D;
constexpr uint16_t kWmfSetViewportExt = 0x020E;
constexpr uint16_t kWmfSetMapMode = 0x0103;
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;

// An enhanced metafile: records of a 32-bit type and a 32-bit size in bytes, the first the
// header with the " EMF" signature, the last the end record.
constexpr size_t kEmfHeaderSize = 88;
constexpr uint32_t kEmfHeaderType = 1;
constexpr uint32_t kEmfEndType = 14;
constexpr uint32_t kEmfSignature = 0x464D4520;
constexpr size_t kEmfSmallestRecord = 8;

constexpr int32_t kPixelsPerInch = 96;
constexpr int32_t kHimetricPerInch = 2540;

int16_t int16At(const uint8_t* bytes) { return int16_t(le16(bytes)); }
int32_t int32At(const uint8_t* bytes) { return int32_t(le32(bytes)); }

bool damaged(std::string* problem, const std::string& what) {
    *problem = "damaged metafile: " + what;
    return false;
}

std::string bytesText(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// The units an inch of a METAFILEPICT's extents in its map mode; the scalable modes state
// their suggested size in 0.01 mm, and so do modes without units of their own.
int32_t unitsPerInchOfMapMode(int32_t mapMode) {
    switch (mapMode) {
        case 1: return kPixelsPerInch;  // MM_TEXT
        case 2: return 254;             // MM_LOMETRIC, 0.1 mm
        case 4: return 100;             // MM_LOENGLISH, 0.01 inch
        case 5: return 1000;            // MM_HIENGLISH, 0.001 inch
        case 6: return 1440;            // MM_TWIPS
        default: return kHimetricPerInch;
    }
}

int32_t scaledRounded(int64_t value, int64_t numerator, int64_t denominator) {
    return int32_t((value * numerator + denominator / 2) / denominator);
}

bool fitsInt16(int64_t value) { return value >= -32768 && value <= 32767; }

// Orders a span given as a start and a signed extent, for bounds whose left lies left.
bool orderedSpan(int32_t start, int32_t extent, int16_t* low, int16_t* high) {
    const int64_t end = int64_t(start) + extent;
    const int64_t first = std::min<int64_t>(start, end), last = std::max<int64_t>(start, end);
    if (!fitsInt16(first) || !fitsInt16(last) || first == last) return false;
    *low = int16_t(first);
    *high = int16_t(last);
    return true;
}

// Which of the mapping records a walk has taken; the first of each counts.
struct MappingSeen {
    bool mapMode = false, windowOrg = false, windowExt = false, viewportOrg = false, viewportExt = false;
};

// Takes the first SetMapMode, SetWindowOrg/Ext and SetViewportOrg/Ext of a record of
// `words` words, whose parameters start at `params` (y before x).
void noteMappingRecord(uint16_t function, uint32_t words, const uint8_t* params, MappingSeen* seen,
                       WindowsMetafile* metafile) {
    if (function == kWmfSetMapMode && words >= 4 && !seen->mapMode) {
        metafile->mapMode = int16At(params);
        metafile->setsMapMode = true;
        seen->mapMode = true;
    }
    if (words < 5) return;
    const int32_t y = int16At(params), x = int16At(params + 2);
    if (function == kWmfSetWindowOrg && !seen->windowOrg) {
        metafile->windowLeft = x, metafile->windowTop = y;
        seen->windowOrg = true;
    } else if (function == kWmfSetWindowExt && !seen->windowExt) {
        metafile->windowWidth = x, metafile->windowHeight = y;
        metafile->hasWindow = x != 0 && y != 0;
        seen->windowExt = true;
    } else if (function == kWmfSetViewportOrg && !seen->viewportOrg) {
        metafile->viewportLeft = x, metafile->viewportTop = y;
        seen->viewportOrg = true;
    } else if (function == kWmfSetViewportExt && !seen->viewportExt) {
        metafile->viewportWidth = x, metafile->viewportHeight = y;
        metafile->hasViewport = x != 0 && y != 0;
        seen->viewportExt = true;
    }
}

// Reads the records of a Windows metafile up to its end record: each of at least three
// words, within the stated size and no larger than the header's largest record, the size
// a player sizes its record buffer by.
bool walkWindowsRecords(const uint8_t* bytes, WindowsMetafile* metafile, std::string* problem) {
    MappingSeen seen;
    for (size_t at = kWmfHeaderSize; at + 6 <= metafile->length;) {
        const uint32_t words = le32(bytes + at);
        const uint16_t function = le16(bytes + at + 4);
        const std::string where = "its record at byte " + std::to_string(at);
        if (words < kWmfSmallestRecord) return damaged(problem, where + " states " + std::to_string(words) + " words");
        if (2 * uint64_t(words) > metafile->length - at)
            return damaged(problem, where + " of " + bytesText(2 * uint64_t(words)) + " runs past its end at " +
                                        bytesText(metafile->length));
        if (words > metafile->largestRecord)
            return damaged(problem, where + " of " + std::to_string(words) +
                                        " words is larger than its header's largest record, " +
                                        std::to_string(metafile->largestRecord));
        if (function == kWmfEnd) return true;
        noteMappingRecord(function, words, bytes + at + 6, &seen, metafile);
        at += 2 * size_t(words);
    }
    return damaged(problem, "it has no end record within its " + bytesText(metafile->length));
}

// The parts of an enhanced record that lie at an offset of their own: the records that
// carry bitmaps (the offset and size of its BITMAPINFO and of its bits) and text (the
// offset of the characters and of their advances, each as many as the record's count).
struct RecordPart {
    uint32_t offsetAt;  // where in the record its offset lies
    uint32_t sizeAt;    // where its size in bytes lies, or 0 for a count of units
    uint32_t unitBytes; // with sizeAt 0: the bytes of each of the text's nChars units
};

struct RecordLayout {
    uint32_t type;
    uint32_t fixedSize;  // the record's bytes before any of its parts
    RecordPart parts[4];
};

constexpr uint32_t kTextCountAt = 44;  // nChars of the text's EMRTEXT in both text records

const RecordLayout kEnhancedLayouts[] = {
    {76, 100, {{84, 88, 0}, {92, 96, 0}}},                        // EMR_BITBLT
    {77, 108, {{84, 88, 0}, {92, 96, 0}}},                        // EMR_STRETCHBLT
    {78, 128, {{84, 88, 0}, {92, 96, 0}, {112, 116, 0}, {120, 124, 0}}},  // EMR_MASKBLT
    {79, 140, {{96, 100, 0}, {104, 108, 0}, {124, 128, 0}, {132, 136, 0}}},  // EMR_PLGBLT
    {80, 76, {{48, 52, 0}, {56, 60, 0}}},                         // EMR_SETDIBITSTODEVICE
    {81, 80, {{48, 52, 0}, {56, 60, 0}}},                         // EMR_STRETCHDIBITS
    {83, 76, {{48, 0, 1}, {72, 0, 4}}},                           // EMR_EXTTEXTOUTA
    {84, 76, {{48, 0, 2}, {72, 0, 4}}},                           // EMR_EXTTEXTOUTW
    {93, 32, {{16, 20, 0}, {24, 28, 0}}},                         // EMR_CREATEMONOBRUSH
    {94, 32, {{16, 20, 0}, {24, 28, 0}}},                         // EMR_CREATEDIBPATTERNBRUSHPT
    {114, 108, {{84, 88, 0}, {92, 96, 0}}},                       // EMR_ALPHABLEND
    {116, 108, {{84, 88, 0}, {92, 96, 0}}},                       // EMR_TRANSPARENTBLT
};

// A bitmap record's BITMAPINFO and bits, each already within the record: libemf2svg
// reads the header wherever its offset points, whatever its stated size, then the colour
// table and as many rows as the header states; so a header's offset or bits need a header,
// and the header's colour table and rows lie within their parts.
constexpr uint32_t kBitmapInfoHeaderSize = 40;

bool checkRecordBitmap(const uint8_t* record, const RecordPart& headerPart, const RecordPart& bitsPart,
                       const std::string& where, std::string* problem) {
    const uint32_t headerBytes = le32(record + headerPart.sizeAt), bitsBytes = le32(record + bitsPart.sizeAt);
    if (headerBytes == 0 && bitsBytes == 0 && le32(record + headerPart.offsetAt) == 0) return true;
    if (headerBytes < kBitmapInfoHeaderSize)
        return damaged(problem, where + " has a bitmap header of " + bytesText(headerBytes) + ", less than " +
                                    std::to_string(kBitmapInfoHeaderSize));
    const uint8_t* header = record + le32(record + headerPart.offsetAt);
    const uint32_t headerSize = le32(header), colourCount = le32(header + 32), compression = le32(header + 16);
    const uint16_t bitCount = le16(header + 14);
    const int64_t width = int32At(header + 4), height = int32At(header + 8);
    if (headerSize < kBitmapInfoHeaderSize || headerSize > headerBytes)
        return damaged(problem, where + " has a bitmap header stating " + bytesText(headerSize) + " in its " +
                                    bytesText(headerBytes));
    const bool uncompressed = compression == 0 || compression == 3;
    if (uncompressed && !isBitmapDepth(bitCount))
        return damaged(problem, where + " has a bitmap of " + std::to_string(bitCount) + " bits a pixel");
    const uint64_t tableEntries = bitCount <= 8 ? (colourCount != 0 ? colourCount : 1u << bitCount) : colourCount;
    const uint64_t masks = compression == 3 && headerSize == kBitmapInfoHeaderSize ? 12 : 0;
    if ((bitCount <= 8 && colourCount > (1u << bitCount)) || headerSize + masks + 4 * tableEntries > headerBytes)
        return damaged(problem, where + " has a colour table of " + std::to_string(tableEntries) +
                                    " colours past its bitmap header's " + bytesText(headerBytes));
    const uint64_t rows = uint64_t(height < 0 ? -height : height);
    if (uncompressed && bitmapRowBytes(bitCount, uint32_t(width < 0 ? -width : width)) * rows > bitsBytes)
        return damaged(problem, where + " has a bitmap of " + std::to_string(width) + " x " + std::to_string(height) +
                                    " pixels in " + bytesText(bitsBytes));
    return true;
}

// Each part of a record of a known layout lies within the record.
bool checkRecordParts(const uint8_t* record, uint32_t type, uint32_t size, const std::string& where,
                      std::string* problem) {
    for (const RecordLayout& layout : kEnhancedLayouts) {
        if (layout.type != type) continue;
        if (size < layout.fixedSize)
            return damaged(problem, where + " of type " + std::to_string(type) + " is " + bytesText(size) +
                                        ", less than its " + std::to_string(layout.fixedSize));
        for (const RecordPart& part : layout.parts) {
            if (part.offsetAt == 0) break;
            const uint64_t offset = le32(record + part.offsetAt);
            const uint64_t bytes = part.sizeAt != 0 ? le32(record + part.sizeAt)
                                                    : uint64_t(le32(record + kTextCountAt)) * part.unitBytes;
            // An advance array's offset of 0 means there is none.
            if (bytes == 0 || (part.sizeAt == 0 && part.unitBytes == 4 && offset == 0)) continue;
            if (offset < layout.fixedSize || offset > size || bytes > size - offset)
                return damaged(problem, where + " of type " + std::to_string(type) + " has " + bytesText(bytes) +
                                            " at byte " + std::to_string(offset) + " of its " + bytesText(size));
        }
        // The parts of the bitmap records come as pairs: a BITMAPINFO, then its bits.
        for (size_t i = 0; i + 1 < 4 && layout.parts[i].sizeAt != 0; i += 2)
            if (!checkRecordBitmap(record, layout.parts[i], layout.parts[i + 1], where + " of type " +
                                   std::to_string(type), problem))
                return false;
    }
    return true;
}

// The records of points: a count of points at byte 24 (after the bounds), 8 bytes each, or
// 4 in the 16-bit forms; the poly-poly ones put a count of polygons first, each polygon's
// count of points, which together are no more than the points. libemf2svg reads as many
// points as the counts say.
struct PointsLayout {
    uint32_t type;
    uint32_t pointBytes;
    bool polygons;  // nPolys, then cptl, then the polygons' counts
    uint32_t typeBytes;  // a byte of each point's type after the points (PolyDraw)
};

const PointsLayout kPointsLayouts[] = {
    {2, 8, false, 0},  {3, 8, false, 0},  {4, 8, false, 0},  {5, 8, false, 0},  {6, 8, false, 0},
    {7, 8, true, 0},   {8, 8, true, 0},   {56, 8, false, 1}, {85, 4, false, 0}, {86, 4, false, 0},
    {87, 4, false, 0}, {88, 4, false, 0}, {89, 4, false, 0}, {90, 4, true, 0},  {91, 4, true, 0},
    {92, 4, false, 1},
};

bool checkRecordPoints(const uint8_t* record, uint32_t type, uint32_t size, const std::string& where,
                       std::string* problem) {
    for (const PointsLayout& layout : kPointsLayouts) {
        if (layout.type != type) continue;
        const uint64_t fixed = layout.polygons ? 32 : 28;
        if (size < fixed)
            return damaged(problem, where + " of type " + std::to_string(type) + " is " + bytesText(size) +
                                        ", less than its " + std::to_string(fixed));
        const uint64_t polygons = layout.polygons ? le32(record + 24) : 0;
        const uint64_t points = le32(record + (layout.polygons ? 28 : 24));
        const uint64_t needed = fixed + 4 * polygons + points * (layout.pointBytes + layout.typeBytes);
        if (needed > size)
            return damaged(problem, where + " of type " + std::to_string(type) + " states " +
                                        std::to_string(points) + " points in " + bytesText(size));
        uint64_t counted = 0;
        for (uint64_t i = 0; i < polygons; ++i) counted += le32(record + 32 + 4 * i);
        if (counted > points)
            return damaged(problem, where + " of type " + std::to_string(type) + " has polygons of " +
                                        std::to_string(counted) + " points, more than its " +
                                        std::to_string(points));
    }
    return true;
}

// EMR_SMALLTEXTOUT: its count of characters at byte 16, its options at 20, then after 36
// bytes its bounds (unless ETO_NO_RECT) and the characters, a byte each with
// ETO_SMALL_CHARS and else two; libemf2svg converts as many as the count says.
constexpr uint32_t kEmfSmallTextOut = 108;

bool checkSmallText(const uint8_t* record, uint32_t type, uint32_t size, const std::string& where,
                    std::string* problem) {
    if (type != kEmfSmallTextOut) return true;
    if (size < 36) return damaged(problem, where + " of type 108 is " + bytesText(size) + ", less than its 36");
    const uint32_t options = le32(record + 20);
    const uint64_t chars = le32(record + 16);
    const uint64_t needed = 36 + ((options & 0x100) != 0 ? 0 : 16) + chars * ((options & 0x200) != 0 ? 1 : 2);
    if (needed > size)
        return damaged(problem, where + " of type 108 states " + std::to_string(chars) + " characters in " +
                                    bytesText(size));
    return true;
}

bool walkEnhancedRecords(const uint8_t* bytes, size_t length, std::string* problem) {
    for (size_t at = 0; at + kEmfSmallestRecord <= length;) {
        const uint32_t type = le32(bytes + at);
        const uint32_t size = le32(bytes + at + 4);
        const std::string where = "its record at byte " + std::to_string(at);
        if (size < kEmfSmallestRecord || size % 4 != 0)
            return damaged(problem, where + " states " + bytesText(size));
        if (size > length - at)
            return damaged(problem, where + " of " + bytesText(size) + " runs past its end at " + bytesText(length));
        if (type == kEmfEndType) return true;
        if (!checkRecordParts(bytes + at, type, size, where, problem) ||
            !checkRecordPoints(bytes + at, type, size, where, problem) ||
            !checkSmallText(bytes + at, type, size, where, problem))
            return false;
        at += size;
    }
    return damaged(problem, "it has no end record within its " + bytesText(length));
}

}  // namespace

MetafileKind metafileKindOf(uint32_t formatId) {
    if (formatId == FORMAT_METAFILEPICT || formatId == FORMAT_DSPMETAFILEPICT) return MetafileKind::Windows;
    if (formatId == FORMAT_ENHMETAFILE || formatId == FORMAT_DSPENHMETAFILE) return MetafileKind::Enhanced;
    return MetafileKind::None;
}

bool readMetafilePict(const uint8_t* payload, size_t size, bool ntLayout, MetafilePict* pict, std::string* problem) {
    const size_t head = ntLayout ? kMetafilePictSize32 : kMetafilePictSize16;
    if (size < head)
        return damaged(problem, "the entry's " + bytesText(size) + " end inside its " + std::to_string(head) +
                                    "-byte METAFILEPICT");
    pict->mapMode = ntLayout ? int32At(payload) : int16At(payload);
    pict->xExt = ntLayout ? int32At(payload + 4) : int16At(payload + 2);
    pict->yExt = ntLayout ? int32At(payload + 8) : int16At(payload + 4);
    pict->metafileOffset = head;
    return true;
}

bool readWindowsMetafile(const uint8_t* bytes, size_t size, WindowsMetafile* metafile, std::string* problem) {
    *metafile = WindowsMetafile();
    if (size < kWmfHeaderSize)
        return damaged(problem, bytesText(size) + " do not hold the 18-byte metafile header");
    const uint16_t type = le16(bytes), headerWords = le16(bytes + 2), version = le16(bytes + 4);
    if ((type != 1 && type != 2) || headerWords != kWmfHeaderWords || (version != 0x0100 && version != 0x0300))
        return damaged(problem, "no Windows metafile header (type " + std::to_string(type) + ", " +
                                    std::to_string(headerWords) + " header words, version " +
                                    std::to_string(version) + ")");
    const uint64_t stated = 2 * uint64_t(le32(bytes + 6));
    if (stated < kWmfHeaderSize + 2 * kWmfSmallestRecord || stated > size)
        return damaged(problem, "its header states " + bytesText(stated) + ", the entry holds " + bytesText(size));
    metafile->length = size_t(stated);
    metafile->largestRecord = le32(bytes + 12);
    if (!walkWindowsRecords(bytes, metafile, problem)) return false;
    // A player allocates its record buffer by this size before it reads a record.
    if (2 * uint64_t(metafile->largestRecord) > stated)
        return damaged(problem, "its header's largest record of " + std::to_string(metafile->largestRecord) +
                                    " words is larger than its " + bytesText(stated));
    return true;
}

bool readEnhancedMetafile(const uint8_t* bytes, size_t size, EnhancedMetafile* metafile, std::string* problem) {
    *metafile = EnhancedMetafile();
    if (size < kEmfHeaderSize)
        return damaged(problem, bytesText(size) + " do not hold the 88-byte enhanced metafile header");
    const uint32_t headerSize = le32(bytes + 4);
    if (le32(bytes) != kEmfHeaderType || le32(bytes + 40) != kEmfSignature || headerSize < kEmfHeaderSize ||
        headerSize % 4 != 0)
        return damaged(problem, "no enhanced metafile header");
    const uint32_t stated = le32(bytes + 48);
    if (stated < headerSize || stated > size)
        return damaged(problem, "its header states " + bytesText(stated) + " of " + bytesText(headerSize) +
                                    " header, the entry holds " + bytesText(size));
    // A description's offset without its length is read up to a NUL, wherever that lies.
    const uint32_t descriptionChars = le32(bytes + 60), descriptionAt = le32(bytes + 64);
    if ((descriptionChars != 0 || descriptionAt != 0) &&
        (descriptionChars == 0 || descriptionAt < kEmfHeaderSize || descriptionAt > headerSize ||
         uint64_t(descriptionChars) * 2 > headerSize - descriptionAt))
        return damaged(problem, "its description of " + std::to_string(descriptionChars) + " characters at byte " +
                                    std::to_string(descriptionAt) + " lies outside its header");
    metafile->length = stated;
    for (int i = 0; i < 4; ++i) {
        metafile->bounds[i] = int32At(bytes + 8 + 4 * i);
        metafile->frame[i] = int32At(bytes + 24 + 4 * i);
    }
    return walkEnhancedRecords(bytes, stated, problem);
}

bool placeableBounds(const MetafilePict& pict, const WindowsMetafile& metafile, PlaceableBounds* bounds,
                     std::string* problem) {
    const int32_t modeUnits = unitsPerInchOfMapMode(pict.mapMode);
    const bool sized = pict.xExt > 0 && pict.yExt > 0;
    if (metafile.hasWindow && orderedSpan(metafile.windowLeft, metafile.windowWidth, &bounds->left, &bounds->right) &&
        orderedSpan(metafile.windowTop, metafile.windowHeight, &bounds->top, &bounds->bottom)) {
        // So many logical units an inch that the window spans the stated width; without a
        // stated size a logical unit is a pixel.
        const int64_t perInch =
            sized ? scaledRounded(std::abs(metafile.windowWidth), modeUnits, pict.xExt) : kPixelsPerInch;
        bounds->unitsPerInch = uint16_t(perInch >= 1 && perInch <= 0xFFFF ? perInch : kPixelsPerInch);
        return true;
    }
    if (sized && fitsInt16(pict.xExt) && fitsInt16(pict.yExt)) {
        *bounds = PlaceableBounds{0, 0, int16_t(pict.xExt), int16_t(pict.yExt), uint16_t(modeUnits)};
        return true;
    }
    *problem = "the metafile states no size: no window extent, and its METAFILEPICT's extents are " +
               std::to_string(pict.xExt) + " x " + std::to_string(pict.yExt);
    return false;
}

bool readMetafileEntry(const uint8_t* payload, size_t size, uint32_t formatId, bool ntLayout, MetafileEntry* entry,
                       std::string* problem) {
    *entry = MetafileEntry();
    entry->kind = metafileKindOf(formatId);
    if (entry->kind == MetafileKind::Enhanced) {
        if (!readEnhancedMetafile(payload, size, &entry->enhanced, problem)) return false;
        entry->file.assign(payload, payload + entry->enhanced.length);
        entry->size = enhancedMetafilePixels(entry->enhanced);
        return true;
    }
    if (entry->kind != MetafileKind::Windows) {
        *problem = "format " + std::to_string(formatId) + " holds no metafile";
        return false;
    }
    if (!readMetafilePict(payload, size, ntLayout, &entry->pict, problem)) return false;
    const uint8_t* metafile = payload + entry->pict.metafileOffset;
    if (!readWindowsMetafile(metafile, size - entry->pict.metafileOffset, &entry->windows, problem) ||
        !placeableBounds(entry->pict, entry->windows, &entry->bounds, problem))
        return false;
    entry->file = placeableMetafile(entry->bounds, metafile, entry->windows.length);
    entry->size = windowsMetafilePixels(entry->pict, entry->bounds);
    return true;
}

const char* metafileExtension(MetafileKind kind) { return kind == MetafileKind::Enhanced ? "emf" : "wmf"; }

std::vector<uint8_t> placeableMetafile(const PlaceableBounds& bounds, const uint8_t* metafile, size_t length) {
    std::vector<uint8_t> out;
    out.reserve(22 + length);
    appendLe32(out, kPlaceableKey);
    appendLe16(out, 0);  // the handle, 0 in a file
    appendLe16(out, uint16_t(bounds.left));
    appendLe16(out, uint16_t(bounds.top));
    appendLe16(out, uint16_t(bounds.right));
    appendLe16(out, uint16_t(bounds.bottom));
    appendLe16(out, bounds.unitsPerInch);
    appendLe32(out, 0);
    uint16_t checksum = 0;  // the XOR of the ten words before it
    for (size_t i = 0; i < 20; i += 2) checksum ^= le16(out.data() + i);
    appendLe16(out, checksum);
    out.insert(out.end(), metafile, metafile + length);
    return out;
}

PixelSize windowsMetafilePixels(const MetafilePict& pict, const PlaceableBounds& bounds) {
    const int32_t modeUnits = unitsPerInchOfMapMode(pict.mapMode);
    PixelSize size;
    if (pict.xExt > 0 && pict.yExt > 0) {
        size.width = scaledRounded(pict.xExt, kPixelsPerInch, modeUnits);
        size.height = scaledRounded(pict.yExt, kPixelsPerInch, modeUnits);
    } else {
        size.width = scaledRounded(bounds.right - bounds.left, kPixelsPerInch, bounds.unitsPerInch);
        size.height = scaledRounded(bounds.bottom - bounds.top, kPixelsPerInch, bounds.unitsPerInch);
    }
    size.width = std::max(size.width, 1);
    size.height = std::max(size.height, 1);
    return size;
}

PixelSize enhancedMetafilePixels(const EnhancedMetafile& metafile) {
    const int64_t frameWidth = int64_t(metafile.frame[2]) - metafile.frame[0];
    const int64_t frameHeight = int64_t(metafile.frame[3]) - metafile.frame[1];
    PixelSize size;
    if (frameWidth > 0 && frameHeight > 0) {
        size.width = int32_t(std::min<int64_t>((frameWidth * kPixelsPerInch + kHimetricPerInch / 2) / kHimetricPerInch,
                                               INT32_MAX));
        size.height = int32_t(std::min<int64_t>(
            (frameHeight * kPixelsPerInch + kHimetricPerInch / 2) / kHimetricPerInch, INT32_MAX));
    } else {
        size.width = int32_t(std::clamp<int64_t>(int64_t(metafile.bounds[2]) - metafile.bounds[0] + 1, 1, INT32_MAX));
        size.height = int32_t(std::clamp<int64_t>(int64_t(metafile.bounds[3]) - metafile.bounds[1] + 1, 1, INT32_MAX));
    }
    size.width = std::max(size.width, 1);
    size.height = std::max(size.height, 1);
    return size;
}

}  // namespace clp
