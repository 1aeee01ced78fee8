// The format helpers of the filter.
#include "Common/clptools.h"

#include <cstring>

// ==== inspection and loading ====

namespace {

constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kBitFieldMasksSize = 12;

// A size with a little overhead added, refused when the sum does not fit 32 bits.
bool addSize(uint32_t size, uint32_t extra, uint32_t* sum) {
    const uint64_t wide = static_cast<uint64_t>(size) + extra;
    if (wide > UINT32_MAX) return false;
    *sum = static_cast<uint32_t>(wide);
    return true;
}

uint32_t nonNegative(int16_t colours) { return colours > 0 ? static_cast<uint32_t>(colours) : 0; }

// hostSetPalette never gets more entries than the palette buffer holds.
uint32_t installedColours(DibPalette palette, int16_t colours) {
    const uint32_t wanted = nonNegative(colours);
    return palette.entries != nullptr && wanted > palette.count ? palette.count : wanted;
}

// ---- inspection

// Unsigned 32-bit arithmetic: the product wraps as the stored stride of the format does.
uint32_t rowStride(uint32_t bitsPerPixel, uint32_t width) {
    return ((bitsPerPixel * width + 31) >> 3) & ~3u;
}

const char* compressionName(uint32_t compression) {
    if (compression == BI_RLE8) return "RLE8";
    if (compression == BI_RLE4) return "RLE4";
    return "None";
}

// Units after the name's NUL are the host's and stay as they are.
void writeCompressionName(ImageInfo* info, const char* name) {
    uint32_t i = 0;
    for (; name[i] != '\0'; ++i) info->compressionName[i] = static_cast<char16_t>(name[i]);
    info->compressionName[i] = u'\0';
}

void describeImage(ImageInfo* info, int32_t width, int32_t height, int32_t bitsPerPixel,
                   const char* compression) {
    info->width = width;
    info->height = height;
    info->bitsPerPixel = bitsPerPixel;
    info->colourOrder = COLOUR_ORDER_BGR;
    info->rowOrder = ROW_ORDER_BOTTOM_UP;
    const uint32_t stride =
        rowStride(static_cast<uint32_t>(bitsPerPixel), static_cast<uint32_t>(width));
    info->imageSize = static_cast<uint64_t>(stride) * static_cast<uint32_t>(height);
    writeCompressionName(info, compression);
}

// Zero-filled first, so a failed call measures zero.
TEXTMETRICA referenceMetrics() {
    TEXTMETRICA metrics{};
    GetTextMetricsA(hostGetScreenDC(PRIMARY_SCREEN, __LINE__, kClptoolsTag), &metrics);
    return metrics;
}

struct TextExtent {
    uint32_t lineBreaks;
    uint32_t longestLine;
};

// The first byte is always looked at; after it the text ends at a NUL or the payload's end.
TextExtent measureText(const uint8_t* text, uint32_t length) {
    TextExtent extent{0, 0};
    uint32_t current = 0;
    for (uint32_t i = 0; i < length && (i == 0 || text[i] != 0); ++i) {
        const uint8_t byte = text[i];
        if (byte == kLineFeed) {
            ++extent.lineBreaks;
            current = 0;
        } else if (byte != kCarriageReturn && byte != 0) {
            ++current;
            if (current > extent.longestLine) extent.longestLine = current;
        }
    }
    return extent;
}

// 32-bit products, wrapping as the host's signed fields do.
void describeText(ImageInfo* info, TextExtent extent) {
    const TEXTMETRICA metrics = referenceMetrics();
    const uint32_t width = static_cast<uint32_t>(metrics.tmAveCharWidth) * extent.longestLine;
    const uint32_t height = (extent.lineBreaks + 1) * static_cast<uint32_t>(metrics.tmHeight);
    describeImage(info, static_cast<int32_t>(width), static_cast<int32_t>(height), 1, "None");
}

// ---- bitmap headers

constexpr uint32_t kHeaderSizeField = 4;

// How many header bytes biSize names, at most 40: a longer header's tail is not needed.
uint32_t storedHeaderBytes(uint32_t headerSize) {
    if (headerSize == BITMAP_CORE_HEADER_SIZE) return BITMAP_CORE_HEADER_SIZE;
    if (headerSize >= SHORTEST_OS2_HEADER_SIZE && headerSize < BITMAP_INFO_HEADER_SIZE)
        return headerSize;
    return BITMAP_INFO_HEADER_SIZE;
}

// A field of a header of `held` bytes; one that the header does not hold whole counts as 0.
uint32_t heldLe32(const uint8_t* header, uint32_t held, uint32_t offset) {
    return offset + 4 <= held ? readLe32(header, offset) : 0;
}

uint16_t heldLe16(const uint8_t* header, uint32_t held, uint32_t offset) {
    return offset + 2 <= held ? readLe16(header, offset) : 0;
}

// Sizes are unsigned 16-bit, the rows always bottom-up and uncompressed.
DibLayout coreLayout(const uint8_t* header) {
    DibLayout layout{};
    layout.headerSize = BITMAP_CORE_HEADER_SIZE;
    layout.width = readLe16(header, BCH_WIDTH);
    layout.height = readLe16(header, BCH_HEIGHT);
    layout.topDown = false;
    layout.bitCount = readLe16(header, BCH_BIT_COUNT);
    layout.compression = BI_RGB;
    layout.clrUsed = 0;
    layout.paletteOffset = BITMAP_CORE_HEADER_SIZE;
    layout.paletteEntrySize = RGB_TRIPLE_SIZE;
    return layout;
}

// The fields of a BITMAPINFOHEADER, as far as the header holds them; the colour table lies
// right behind the header, or behind 40 bytes for a size that has no layout of its own.
DibLayout infoLayout(const uint8_t* header, uint32_t headerSize) {
    const uint32_t held = storedHeaderBytes(headerSize);
    const int32_t height = static_cast<int32_t>(heldLe32(header, held, BIH_HEIGHT));
    DibLayout layout{};
    layout.headerSize = headerSize;
    layout.width = static_cast<int32_t>(heldLe32(header, held, BIH_WIDTH));
    layout.height = height < 0 ? 0u - static_cast<uint32_t>(height) : static_cast<uint32_t>(height);
    layout.topDown = height < 0;
    layout.bitCount = heldLe16(header, held, BIH_BIT_COUNT);
    layout.compression = heldLe32(header, held, BIH_COMPRESSION);
    layout.clrUsed = heldLe32(header, held, BIH_CLR_USED);
    layout.paletteOffset = headerSize >= SHORTEST_OS2_HEADER_SIZE ? headerSize : BITMAP_INFO_HEADER_SIZE;
    layout.paletteEntrySize = sizeof(RGBQUAD);
    return layout;
}

// A colour table holds at most 2^bits entries. A biClrUsed beyond that (read as the
// signed 16-bit count, it may even wrap to 0 or below) would place the rows inside or
// before the table, so the header is taken as damaged.
bool countsMoreColoursThanItsTable(const DibLayout& layout) {
    const uint32_t tableSize = dibPaletteSize(layout.bitCount);
    return tableSize != 0 && layout.clrUsed > tableSize;
}

// ---- bitmap entries

// Row indices stay below 2^31, since no entry has more rows than that.
int32_t deliverRow(LoadRequest* request, uint8_t* row, uint32_t rowIndex, uint32_t rowCount) {
    return request->rowCallback(request->callbackContext, request->bitmap, row,
                                rowFlags(rowIndex, rowCount), static_cast<int32_t>(rowIndex),
                                ROWS_PER_CALL, request->callbackUserData);
}

void setEntryCodes(BitmapDescriptor* bitmap, DibPalette palette, int16_t colours) {
    bitmap->rowOrder = ROW_ORDER_BOTTOM_UP;
    bitmap->colourOrder = COLOUR_ORDER_BGR;
    hostSetPalette(bitmap, palette.entries, installedColours(palette, colours));
}

// In 64 bits, so a position past the offset range shows as a short read, never a wrap.
uint64_t dibRowsPosition(const ClpFormatEntry& entry, const DibLayout& layout, int16_t colours) {
    uint64_t position = static_cast<uint64_t>(entry.dataOffset) + layout.paletteOffset +
                        uint64_t{layout.paletteEntrySize} * nonNegative(colours);
    // A 40-byte header with bit fields has its three colour masks right behind it; longer
    // headers hold them.
    if (layout.headerSize == BITMAP_INFO_HEADER_SIZE && layout.compression == BI_BITFIELDS)
        position += kBitFieldMasksSize;
    return position;
}

// Stored rows of the picture's bottom row first, read one at a time where they lie.
int32_t streamBottomUpRows(LoadRequest* request, int32_t file, bool positioned, uint32_t rowCount,
                           uint8_t* row, uint32_t bytesPerRow) {
    for (uint32_t i = 0; i < rowCount; ++i) {
        if (!positioned || !readExact(file, row, bytesPerRow)) return RC_READ_FAILED;
        const int32_t result = deliverRow(request, row, i, rowCount);
        if (result != RC_OK) return result;
    }
    return RC_OK;
}

// How many rows one read of a top-down entry takes: as many as fit the block, at least one,
// at most all.
uint32_t topDownBlockRows(uint32_t bytesPerRow, uint32_t rowCount) {
    const uint32_t fitting =
        bytesPerRow == 0 || bytesPerRow >= DIB_ROW_BLOCK_BYTES ? 1 : DIB_ROW_BLOCK_BYTES / bytesPerRow;
    if (rowCount == 0) return 1;
    return fitting < rowCount ? fitting : rowCount;
}

// A block's `rows` stored rows from its last to its first, which is the picture's order
// from the bottom up; their indices go on from `delivered`.
int32_t deliverBlockBackwards(LoadRequest* request, uint8_t* block, uint32_t rows,
                              uint32_t bytesPerRow, uint32_t delivered, uint32_t rowCount) {
    for (uint32_t r = rows; r > 0; --r) {
        const int32_t result =
            deliverRow(request, block + (r - 1) * bytesPerRow, delivered + rows - r, rowCount);
        if (result != RC_OK) return result;
    }
    return RC_OK;
}

// A top-down entry stores the picture's top row first, so its bottom row is the last
// stored. Reading rows backwards one by one would miss the kernel's read buffer at every
// row: the stored rows are read in blocks from the end instead, one seek and one read per
// block, each block delivered from its last row to its first.
int32_t streamTopDownRows(LoadRequest* request, int32_t file, uint64_t rowsAt, uint32_t rowCount,
                          uint8_t* block, uint32_t blockRows, uint32_t bytesPerRow) {
    uint32_t delivered = 0;
    for (uint32_t end = rowCount; end > 0;) {
        const uint32_t first = end > blockRows ? end - blockRows : 0;
        const uint32_t rows = end - first;
        if (readAt(file, rowsAt + uint64_t{first} * bytesPerRow, block, rows * bytesPerRow) != RC_OK)
            return RC_READ_FAILED;
        const int32_t result =
            deliverBlockBackwards(request, block, rows, bytesPerRow, delivered, rowCount);
        if (result != RC_OK) return result;
        delivered += rows;
        end = first;
    }
    return RC_OK;
}

// What a run-length entry holds while it is decoded and delivered.
struct RleDecoding {
    BitmapDescriptor* record;
    bool imageMade;  // decodeFromMemory filled the record
    uint8_t* memoryFile;
    uint8_t* rowBuffer;
    bool rowAccess;
    int32_t outcome;  // for hostReleaseBitmap
};

void releaseRleDecoding(RleDecoding* held) {
    if (held->rowAccess) hostReleaseBitmap(held->record, ROW_ACCESS_RELEASE_MODE, held->outcome);
    if (held->imageMade) hostFreeBitmap(held->record);
    if (held->record != nullptr) hostFree(held->record, __LINE__, kClptoolsTag);
    if (held->memoryFile != nullptr) hostFree(held->memoryFile, __LINE__, kClptoolsTag);
    if (held->rowBuffer != nullptr) hostFree(held->rowBuffer, __LINE__, kClptoolsTag);
}

// Where the stream begins in the in-memory file: behind the file header, the header as
// long as it is and the colour table. A header too long for any file leaves it past the
// end, where the decoder refuses it.
uint32_t rleStreamOffset(const DibLayout& layout, int16_t colours) {
    const uint64_t offset = uint64_t{BITMAP_FILE_HEADER_SIZE} + layout.paletteOffset +
                            4 * uint64_t{nonNegative(colours)};
    return offset > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(offset);
}

// The whole payload behind a BITMAPFILEHEADER, as the host's BMP decoder takes it.
int32_t wrapAsBmpFile(int32_t file, const ClpFormatEntry& entry, const DibLayout& layout,
                      int16_t colours, RleDecoding* held, uint32_t* fileSize) {
    seekFromStart(file, entry.dataOffset);
    if (!addSize(entry.dataLength, BITMAP_FILE_HEADER_SIZE, fileSize)) return RC_OUT_OF_MEMORY;
    held->memoryFile = static_cast<uint8_t*>(hostAlloc(*fileSize, 1, __LINE__, kClptoolsTag));
    if (held->memoryFile == nullptr) return RC_OUT_OF_MEMORY;
    uint8_t* bmp = held->memoryFile;
    bmp[0] = 'B';
    bmp[1] = 'M';
    writeLe32(bmp, 2, *fileSize);
    writeLe32(bmp, 10, rleStreamOffset(layout, colours));
    // The count is not looked at: bytes past the file's end stay zero for the decoder.
    hostFileRead(file, bmp + BITMAP_FILE_HEADER_SIZE, entry.dataLength);
    return RC_OK;
}

// Rows are counted by the entry's header, and copied only when they are the host's size.
int32_t copyDecodedRows(LoadRequest* request, RleDecoding* held, uint32_t rowCount,
                        int32_t bytesPerRow) {
    hostAccessBitmap(held->record, ROW_ACCESS_OPEN_MODE);
    held->rowAccess = true;
    for (uint32_t i = 0; i < rowCount; ++i) {
        if (held->record->bytesPerRow != bytesPerRow ||
            hostGetBitmapRow(held->record, held->rowBuffer, static_cast<int32_t>(i),
                             static_cast<uint32_t>(bytesPerRow)) != bytesPerRow) {
            held->outcome = 0;
            return RC_READ_FAILED;
        }
        const int32_t result = deliverRow(request, held->rowBuffer, i, rowCount);
        if (result != RC_OK) {
            held->outcome = result;
            return result;
        }
    }
    held->outcome = 1;
    return RC_OK;
}

// A top-down entry goes to the decoder as stored; should the decoder take it, its rows are
// counted as |biHeight|, in the decoded image's order.
int32_t decodeAndDeliver(LoadRequest* request, int32_t file, const ClpFormatEntry& entry,
                         const DibLayout& layout, int16_t colours, DibPalette palette,
                         RleDecoding* held) {
    uint32_t fileSize = 0;
    int32_t result = wrapAsBmpFile(file, entry, layout, colours, held, &fileSize);
    if (result != RC_OK) return result;
    result = request->decodeFromMemory(held->memoryFile, held->record, BITMAP_DESCRIPTOR_SIZE,
                                       DECODE_FIRST_IMAGE, DECODE_IMAGE_COUNT, fileSize, nullptr,
                                       nullptr);
    if (result != RC_OK) return result;
    held->imageMade = true;
    setEntryCodes(request->bitmap, palette, colours);
    const int32_t bytesPerRow = request->bitmap->bytesPerRow;
    held->rowBuffer = static_cast<uint8_t*>(
        hostAlloc(static_cast<uint32_t>(bytesPerRow), 1, __LINE__, kClptoolsTag));
    if (held->rowBuffer == nullptr) return RC_OUT_OF_MEMORY;
    return copyDecodedRows(request, held, layout.height, bytesPerRow);
}

// ---- text entries

// What a text entry holds while it is drawn and delivered.
struct TextRender {
    uint8_t* text;
    BitmapDescriptor* record;
    bool imageMade;  // hostCreateBitmap gave the record an image
    HDC dc;
    uint8_t* rowBuffer;
    bool rowAccess;
};

void freeTextBuffer(TextRender* held) {
    if (held->text == nullptr) return;
    hostFree(held->text, __LINE__, kClptoolsTag);
    held->text = nullptr;
}

// While the image is being made the text goes back first; once rows are being copied out,
// after the image, its context and its record.
void releaseTextRender(TextRender* held) {
    if (held->imageMade && !held->rowAccess) freeTextBuffer(held);
    if (held->rowAccess) hostReleaseBitmap(held->record, ROW_ACCESS_RELEASE_MODE, 1);
    if (held->imageMade) hostFreeBitmap(held->record);
    if (held->dc != nullptr) hostDeleteBitmapDC(held->dc);
    if (held->record != nullptr) hostFree(held->record, __LINE__, kClptoolsTag);
    freeTextBuffer(held);
    if (held->rowBuffer != nullptr) hostFree(held->rowBuffer, __LINE__, kClptoolsTag);
}

// The payload and a NUL behind it.
int32_t readTextPayload(int32_t file, const ClpFormatEntry& entry, TextRender* held) {
    seekFromStart(file, entry.dataOffset);
    uint32_t size = 0;
    if (!addSize(entry.dataLength, 1, &size)) return RC_OUT_OF_MEMORY;
    held->text = static_cast<uint8_t*>(hostAlloc(size, 1, __LINE__, kClptoolsTag));
    if (held->text == nullptr) return RC_OUT_OF_MEMORY;
    if (!readExact(file, held->text, entry.dataLength)) return RC_READ_FAILED;
    held->text[entry.dataLength] = 0;
    return RC_OK;
}

// A white 1-bit image of the host bitmap's size, and a context that draws into it.
int32_t makeTextImage(const BitmapDescriptor* bitmap, const RGBQUAD* palette, TextRender* held) {
    held->record =
        static_cast<BitmapDescriptor*>(hostAlloc(BITMAP_DESCRIPTOR_SIZE, 1, __LINE__, kClptoolsTag));
    if (held->record == nullptr) return RC_OUT_OF_MEMORY;
    int32_t result = hostCreateBitmap(held->record, BITMAP_DESCRIPTOR_SIZE, BITMAP_PLANES,
                                      bitmap->width, bitmap->height, 1, COLOUR_ORDER_BGR, palette,
                                      ROW_ORDER_BOTTOM_UP, BITMAP_RESERVED, BITMAP_RESERVED);
    if (result != RC_OK) return result;
    held->imageMade = true;
    result = hostFillBitmap(held->record, kWhite);
    if (result != RC_OK) return result;
    held->dc = hostCreateBitmapDC(held->record);
    return held->dc != nullptr ? RC_OK : RC_FAILURE;
}

// Far lines are clipped away anyway; their top only has to stay in range.
int lineTop(int32_t lineHeight, uint32_t line) {
    const int64_t top = static_cast<int64_t>(lineHeight) * line;
    if (top > INT32_MAX) return INT32_MAX;
    if (top < INT32_MIN) return INT32_MIN;
    return static_cast<int>(top);
}

// An LF ends a line, a CR adds nothing, the NUL after a byte ends the text. The index is
// 32-bit, so a text of any length is drawn to its end as the measurement counts it.
void splitAndDraw(HDC dc, const uint8_t* text, uint32_t length, char* line, int32_t lineHeight) {
    uint32_t position = 0;
    uint32_t linesDrawn = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t byte = text[i];
        if (byte != kCarriageReturn && byte != kLineFeed) line[position++] = static_cast<char>(byte);
        const bool textEnds = text[i + 1] == 0;
        if (byte == kLineFeed || textEnds) {
            line[position] = '\0';
            TextOutA(dc, 0, lineTop(lineHeight, linesDrawn), line, static_cast<int>(position));
            ++linesDrawn;
            position = 0;
        }
        if (textEnds) return;
    }
}

int32_t drawTextLines(HDC dc, const uint8_t* text, uint32_t length) {
    const TEXTMETRICA metrics = referenceMetrics();
    uint32_t size = 0;
    if (!addSize(length, 1, &size)) return RC_OUT_OF_MEMORY;
    char* line = static_cast<char*>(hostAlloc(size, 1, __LINE__, kClptoolsTag));
    if (line == nullptr) return RC_OUT_OF_MEMORY;
    if (length > 0) splitAndDraw(dc, text, length, line, metrics.tmHeight);
    hostFree(line, __LINE__, kClptoolsTag);
    return RC_OK;
}

// Three bytes per pixel, or the host's row where that is longer; a negative row size is
// taken as the huge size it is as a count, which no allocation gives.
bool textRowBufferSize(const BitmapDescriptor* bitmap, uint32_t* size) {
    const uint64_t wide = bitmap->width > 0 ? 3 * static_cast<uint64_t>(bitmap->width) : 0;
    const uint64_t row = static_cast<uint32_t>(bitmap->bytesPerRow);
    const uint64_t wanted = wide > row ? wide : row;
    if (wanted > UINT32_MAX) return false;
    *size = static_cast<uint32_t>(wanted);
    return true;
}

// The host's height is read again before each row, as its callback may act on it.
int32_t deliverTextRows(LoadRequest* request, TextRender* held) {
    uint32_t size = 0;
    if (!textRowBufferSize(request->bitmap, &size)) return RC_OUT_OF_MEMORY;
    held->rowBuffer = static_cast<uint8_t*>(hostAlloc(1, size, __LINE__, kClptoolsTag));
    if (held->rowBuffer == nullptr) return RC_OUT_OF_MEMORY;
    const uint32_t bytesPerRow = static_cast<uint32_t>(request->bitmap->bytesPerRow);
    hostAccessBitmap(held->record, ROW_ACCESS_OPEN_MODE);
    held->rowAccess = true;
    for (int32_t i = 0; i < request->bitmap->height; ++i) {
        const int32_t copied = hostGetBitmapRow(held->record, held->rowBuffer, i, bytesPerRow);
        if (copied < 1) return copied;
        const int32_t result = deliverRow(request, held->rowBuffer, static_cast<uint32_t>(i),
                                          static_cast<uint32_t>(request->bitmap->height));
        if (result != RC_OK) return result;
    }
    return RC_OK;
}

}  // namespace

ClpFormatEntry decodeFormatEntry(const uint8_t* entryBytes) {
    return ClpFormatEntry{readLe16(entryBytes, CLP_ENTRY_FORMAT_ID),
                          readLe32(entryBytes, CLP_ENTRY_DATA_LENGTH),
                          readLe32(entryBytes, CLP_ENTRY_DATA_OFFSET)};
}

// Offsets are unsigned 32-bit: the high half of the seek is always 0.
bool seekFromStart(int32_t file, uint64_t position) {
    if (position > UINT32_MAX) return false;
    hostFileSeek(file, static_cast<int32_t>(static_cast<uint32_t>(position)), 0,
                 FILE_SEEK_FROM_START);
    return true;
}

bool readExact(int32_t file, void* buffer, uint32_t count) {
    const int32_t got = hostFileRead(file, buffer, count);
    return got >= 0 && static_cast<uint32_t>(got) == count;
}

int32_t readAt(int32_t file, uint64_t position, void* buffer, uint32_t count) {
    if (!seekFromStart(file, position) || !readExact(file, buffer, count)) return RC_READ_FAILED;
    return RC_OK;
}

int32_t checkFileHeader(int32_t file, ClpFileHeader* header) {
    uint8_t bytes[CLP_FILE_HEADER_SIZE];
    if (readAt(file, 0, bytes, CLP_FILE_HEADER_SIZE) != RC_OK) return RC_READ_FAILED;
    if (readLe16(bytes, CLP_HEADER_FILE_ID) != CLP_FILE_ID) return RC_NOT_THIS_FORMAT;
    header->formatCount = readLe16(bytes, CLP_HEADER_FORMAT_COUNT);
    return RC_OK;
}

int32_t readFormatDirectory(uint32_t count, uint8_t* table, int32_t file) {
    for (uint32_t i = 0; i < count; ++i) {
        if (!readExact(file, table + CLP_FORMAT_ENTRY_SIZE * i, CLP_FORMAT_ENTRY_SIZE))
            return RC_READ_FAILED;
    }
    return RC_OK;
}

int32_t readDibLayout(int32_t file, const ClpFormatEntry& entry, DibLayout* layout) {
    uint8_t header[BITMAP_INFO_HEADER_SIZE] = {};
    if (readAt(file, entry.dataOffset, header, kHeaderSizeField) != RC_OK) return RC_READ_FAILED;
    const uint32_t headerSize = readLe32(header, BIH_SIZE);
    if (!readExact(file, header + kHeaderSizeField, storedHeaderBytes(headerSize) - kHeaderSizeField))
        return RC_READ_FAILED;
    const DibLayout read = headerSize == BITMAP_CORE_HEADER_SIZE ? coreLayout(header)
                                                                  : infoLayout(header, headerSize);
    if (countsMoreColoursThanItsTable(read)) return RC_READ_FAILED;
    *layout = read;
    return RC_OK;
}

// Width, row count and depth from the header; neither the colour table nor the pixels are
// read. A row count of 2^31 goes to the host's signed field as its bit pattern.
int32_t describeDibEntry(InfoRequest* request, const ClpFormatEntry& entry) {
    DibLayout layout{};
    if (readDibLayout(request->fileHandle, entry, &layout) != RC_OK) return RC_READ_FAILED;
    describeImage(request->imageInfo, layout.width, static_cast<int32_t>(layout.height),
                  layout.bitCount, compressionName(layout.compression));
    return RC_OK;
}

// The text's size as renderTextEntry draws it: one tmHeight per line, one tmAveCharWidth
// per character of the longest line.
int32_t measureTextEntry(InfoRequest* request, const ClpFormatEntry& entry) {
    seekFromStart(request->fileHandle, entry.dataOffset);
    uint8_t* text = static_cast<uint8_t*>(hostAlloc(entry.dataLength, 1, __LINE__, kClptoolsTag));
    if (text == nullptr) return RC_OUT_OF_MEMORY;
    int32_t result = RC_READ_FAILED;
    if (readExact(request->fileHandle, text, entry.dataLength)) {
        describeText(request->imageInfo, measureText(text, entry.dataLength));
        result = RC_OK;
    }
    hostFree(text, __LINE__, kClptoolsTag);
    return result;
}

uint32_t dibPaletteSize(uint16_t bitCount) {
    return bitCount >= 1 && bitCount <= 8 ? 1u << bitCount : 0;
}

// A core header has no biClrUsed (the layout holds 0), so it counts by its depth alone;
// otherwise biClrUsed, when set, wins.
int16_t dibColourCount(const DibLayout& layout) {
    if (layout.clrUsed != 0) return static_cast<int16_t>(static_cast<uint16_t>(layout.clrUsed));
    if (layout.bitCount == 1) return 2;
    if (layout.bitCount == 4) return 16;
    if (layout.bitCount == 8) return 256;
    return 0;
}

uint32_t rowFlags(uint32_t rowIndex, uint32_t rowCount) {
    uint32_t flags = ROW_FLAGS_EVERY;
    if (rowIndex == 0) flags |= ROW_FLAG_FIRST;
    if (uint64_t{rowIndex} + 1 == rowCount) flags |= ROW_FLAG_LAST;
    return flags;
}

// Rows straight from the file as stored, the picture's bottom row first: one read per row
// of a bottom-up entry, one read per block of rows of a top-down one.
int32_t loadDibRows(LoadRequest* request, int32_t file, const ClpFormatEntry& entry,
                    const DibLayout& layout, int16_t colours, DibPalette palette) {
    const uint64_t rowsAt = dibRowsPosition(entry, layout, colours);
    const bool positioned = seekFromStart(file, rowsAt);
    setEntryCodes(request->bitmap, palette, colours);
    const uint32_t bytesPerRow = static_cast<uint32_t>(request->bitmap->bytesPerRow);
    const uint32_t blockRows = layout.topDown ? topDownBlockRows(bytesPerRow, layout.height) : 1;
    uint8_t* rows =
        static_cast<uint8_t*>(hostAlloc(blockRows * bytesPerRow, 1, __LINE__, kClptoolsTag));
    if (rows == nullptr) return RC_OUT_OF_MEMORY;
    const int32_t result =
        layout.topDown
            ? streamTopDownRows(request, file, rowsAt, layout.height, rows, blockRows, bytesPerRow)
            : streamBottomUpRows(request, file, positioned, layout.height, rows, bytesPerRow);
    hostFree(rows, __LINE__, kClptoolsTag);
    return result;
}

// The host decodes the entry wrapped as a BMP file; its rows are then copied out one by one.
int32_t loadRleDibRows(LoadRequest* request, int32_t file, const ClpFormatEntry& entry,
                       const DibLayout& layout, int16_t colours, DibPalette palette) {
    RleDecoding held{};
    held.record =
        static_cast<BitmapDescriptor*>(hostAlloc(BITMAP_DESCRIPTOR_SIZE, 1, __LINE__, kClptoolsTag));
    if (held.record == nullptr) return RC_OUT_OF_MEMORY;
    const int32_t result = decodeAndDeliver(request, file, entry, layout, colours, palette, &held);
    releaseRleDecoding(&held);
    return result;
}

// Black text on a white 1-bit image of the host bitmap's size, delivered row by row.
int32_t renderTextEntry(LoadRequest* request, int32_t file, const ClpFormatEntry& entry) {
    const RGBQUAD palette[2] = {{0xFF, 0xFF, 0xFF, 0}, {0, 0, 0, 0}};
    hostSetPalette(request->bitmap, palette, 2);
    TextRender held{};
    int32_t result = readTextPayload(file, entry, &held);
    if (result == RC_OK) result = makeTextImage(request->bitmap, palette, &held);
    if (result == RC_OK) result = drawTextLines(held.dc, held.text, entry.dataLength);
    if (result == RC_OK) result = deliverTextRows(request, &held);
    releaseTextRender(&held);
    return result;
}


// ==== saving ====

// ---- the saved file's layout

namespace {

constexpr char kDibFormatName[] = "DIB Bitmap";

void buildEntry(uint8_t* entry, uint32_t dataLength) {
    writeLe16(entry, CLP_ENTRY_FORMAT_ID, CF_DIB);
    writeLe32(entry, CLP_ENTRY_DATA_LENGTH, dataLength);
    writeLe32(entry, CLP_ENTRY_DATA_OFFSET, SAVE_DATA_OFFSET);
    for (uint32_t i = 0; i < sizeof kDibFormatName; ++i)
        entry[CLP_ENTRY_FORMAT_NAME + i] = static_cast<uint8_t>(kDibFormatName[i]);
}

void buildInfoHeader(uint8_t* info, const BitmapDescriptor& work, uint32_t pixelBytes, bool rle8) {
    writeLe32(info, BIH_SIZE, BITMAP_INFO_HEADER_SIZE);
    writeLe32(info, BIH_WIDTH, static_cast<uint32_t>(work.width));
    writeLe32(info, BIH_HEIGHT, static_cast<uint32_t>(work.height));
    writeLe16(info, BIH_PLANES, 1);
    writeLe16(info, BIH_BIT_COUNT, static_cast<uint16_t>(work.bitsPerPixel));
    writeLe32(info, BIH_COMPRESSION, rle8 ? BI_RLE8 : BI_RGB);
    writeLe32(info, BIH_SIZE_IMAGE, rle8 ? 0 : pixelBytes);
    writeLe32(info, BIH_X_PELS_PER_METER, static_cast<uint32_t>(work.xResolution));
    writeLe32(info, BIH_Y_PELS_PER_METER, static_cast<uint32_t>(work.yResolution));
}

}  // namespace

uint32_t savePaletteSize(int32_t bitsPerPixel) {
    return bitsPerPixel <= 8 ? 4u << bitsPerPixel : 0;
}

// The file header, the one directory entry and the bitmap header, into a zeroed `head`.
// The entry's dataLength has 32 bits: a payload that does not fit them is refused here,
// before the file is made, with RC_WRITE_FAILED rather than written with a wrapped
// length. RLE8 saves are held to the same limit, since a save that fails before the
// fix-up leaves this length in the file.
int32_t buildFileHead(uint8_t* head, const BitmapDescriptor& work, int32_t bitsPerPixel, bool rle8) {
    const uint64_t pixelBytes =
        uint64_t{static_cast<uint32_t>(work.bytesPerRow)} * static_cast<uint32_t>(work.height);
    const uint64_t dataLength = BITMAP_INFO_HEADER_SIZE + savePaletteSize(bitsPerPixel) + pixelBytes;
    if (dataLength > kLargestDataLength) return RC_WRITE_FAILED;
    writeLe16(head, CLP_HEADER_FILE_ID, CLP_FILE_ID);
    writeLe16(head, CLP_HEADER_FORMAT_COUNT, 1);
    buildEntry(head + CLP_FILE_HEADER_SIZE, static_cast<uint32_t>(dataLength));
    buildInfoHeader(head + SAVE_DATA_OFFSET, work, static_cast<uint32_t>(pixelBytes), rle8);
    return RC_OK;
}

// ---- RLE8 encoding

// The SSE2 and AVX2 scans exist only for x86 targets; elsewhere (WebAssembly) the
// portable scan is the only one.
#if defined(__i386__) || defined(__x86_64__)
#define CLP_X86_SCANS 1
#else
#define CLP_X86_SCANS 0
#endif

namespace {

constexpr uint32_t kRle8LongestPiece = 255;
constexpr uint32_t kRle8ShortestAbsolute = 3;
constexpr uint32_t kPairBlock = 32;

// Four row bytes as one little-endian word, in one load: every target is little-endian.
uint32_t loadWord(const uint8_t* bytes) {
    uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

void storeWord(uint8_t* bytes, uint32_t word) { std::memcpy(bytes, &word, sizeof word); }

// 1 in bit 7 of each byte of `word` that is zero; exact, unlike the borrow test, so that
// every flag of the four can be used.
uint32_t zeroBytes(uint32_t word) {
    return ~(((word & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | word) & 0x80808080u;
}

// Bits 7, 15, 23 and 31 moved to bits 0 to 3; the partial products never meet.
uint32_t gatherByteFlags(uint32_t flags) { return ((flags >> 7) * 0x10204080u) >> 28; }

// The runs of a row are read from flags of its neighbour pairs, 32 row positions at a time
// from `start`: bit i is set when row[start + i] equals row[start + i + 1]. The row's last
// byte has no pair and reads as unequal. Near the row's end the bytes are compared one by
// one; elsewhere four at a time, or sixteen with SSE2.
uint32_t equalPairBitsNearEnd(const uint8_t* row, uint32_t length, uint32_t start) {
    uint32_t bits = 0;
    for (uint32_t i = 0; start + i + 1 < length; ++i) {
        if (row[start + i] == row[start + i + 1]) bits |= 1u << i;
    }
    return bits;
}

uint32_t equalPairBitsPortable(const uint8_t* row, uint32_t length, uint32_t start) {
    if (start + kPairBlock + 1 > length) return equalPairBitsNearEnd(row, length, start);
    uint32_t bits = 0;
    for (uint32_t i = 0; i < kPairBlock; i += 4) {
        const uint32_t here = loadWord(row + start + i), next = loadWord(row + start + i + 1);
        bits |= gatherByteFlags(zeroBytes(here ^ next)) << i;
    }
    return bits;
}

#if CLP_X86_SCANS
// Only called when the CPU has SSE2, which i386 code cannot assume.
typedef char Vector16 __attribute__((vector_size(16)));

__attribute__((target("sse2"))) uint32_t equalPairMask16(const uint8_t* bytes) {
    Vector16 here, next;
    std::memcpy(&here, bytes, sizeof here);
    std::memcpy(&next, bytes + 1, sizeof next);
    return static_cast<uint32_t>(__builtin_ia32_pmovmskb128(static_cast<Vector16>(here == next)));
}

__attribute__((target("sse2"))) uint32_t equalPairBitsSse2(const uint8_t* row, uint32_t length,
                                                          uint32_t start) {
    if (start + kPairBlock + 1 > length) return equalPairBitsNearEnd(row, length, start);
    return equalPairMask16(row + start) | equalPairMask16(row + start + 16) << 16;
}

// Only called when the CPU has AVX2 (and the system saves its registers): one compare
// covers the whole block.
typedef char Vector32 __attribute__((vector_size(32)));

__attribute__((target("avx2"))) uint32_t equalPairBitsAvx2(const uint8_t* row, uint32_t length,
                                                          uint32_t start) {
    if (start + kPairBlock + 1 > length) return equalPairBitsNearEnd(row, length, start);
    Vector32 here, next;
    std::memcpy(&here, row + start, sizeof here);
    std::memcpy(&next, row + start + 1, sizeof next);
    return static_cast<uint32_t>(__builtin_ia32_pmovmskb256(static_cast<Vector32>(here == next)));
}
#endif

// The writers below store whole words where that saves a branch. That stays inside the
// row and inside the encoding because every stretch is followed by at least one more row
// byte (the run that ends it, or the row's last byte) and by at least four more bytes of
// codes (that run's and the end code), which overwrite whatever was stored past the
// stretch's own codes.

// Encoded runs of 255 from the front, then the rest.
uint8_t* writeRun(uint8_t* out, uint32_t count, uint8_t value) {
    for (; count > kRle8LongestPiece; count -= kRle8LongestPiece) {
        *out++ = kRle8LongestPiece;
        *out++ = value;
    }
    out[0] = static_cast<uint8_t>(count);
    out[1] = value;
    return out + 2;
}

// 3 to 255 bytes as they are, word by word with the last word ending at the last byte
// (a stretch of 3 reads one byte past itself); an odd count repeats the last byte, which
// keeps the codes word-aligned. The repeat is stored either way and kept only when odd.
uint8_t* writeAbsolute(uint8_t* out, const uint8_t* bytes, uint32_t count) {
    out[0] = 0;
    out[1] = static_cast<uint8_t>(count);
    const uint32_t lastWord = count > 4 ? count - 4 : 0;
    for (uint32_t i = 0; i < lastWord; i += 4) storeWord(out + 2 + i, loadWord(bytes + i));
    storeWord(out + 2 + lastWord, loadWord(bytes + lastWord));
    out[2 + count] = bytes[count - 1];
    return out + 2 + count + count % 2;
}

// One or two bytes, too few for the absolute form: encoded runs of one. Both runs are
// stored and the second kept only for two bytes.
uint8_t* writeSingles(uint8_t* out, const uint8_t* bytes, uint32_t count) {
    out[0] = 1;
    out[1] = bytes[0];
    out[2] = 1;
    out[3] = bytes[count - 1];
    return out + 2 * count;
}

// A stretch of unrepeated bytes: absolute pieces of 255 from the front, then the rest.
uint8_t* writeStretch(uint8_t* out, const uint8_t* bytes, uint32_t count) {
    if (count == 0) return out;
    for (; count > kRle8LongestPiece; count -= kRle8LongestPiece) {
        out = writeAbsolute(out, bytes, kRle8LongestPiece);
        bytes += kRle8LongestPiece;
    }
    return count >= kRle8ShortestAbsolute ? writeAbsolute(out, bytes, count)
                                           : writeSingles(out, bytes, count);
}

// Far from the row's end (32 row bytes to spare after the run) a stretch is written with
// no branch on its length, which is as random as the picture: its first 32 bytes are
// copied whatever its length, and both the absolute header and the one or two runs of
// one are built, a mask keeping the one that applies. Reads stay in the row; writes stay
// inside the 2 * length + 2 bytes of the destination, since the codes of the first p row
// bytes take at most 2p bytes, and past the final codes they leave only bytes that
// nobody reads.
constexpr uint32_t kWideSlack = 32;

void copy16(uint8_t* out, const uint8_t* bytes) { std::memcpy(out, bytes, 16); }

uint8_t* writeStretchWide(uint8_t* out, const uint8_t* bytes, uint32_t count) {
    copy16(out + 2, bytes);
    copy16(out + 18, bytes + 16);
    for (uint32_t i = 32; i < count; i += 16) copy16(out + 2 + i, bytes + i);
    const uint8_t last = bytes[count - (count != 0)];
    out[2 + count] = last;
    const uint32_t absolute = count << 8 | uint32_t{bytes[0]} << 16 | uint32_t{bytes[1]} << 24;
    const uint32_t singles = 1 | uint32_t{bytes[0]} << 8 | 1u << 16 | uint32_t{last} << 24;
    const uint32_t isAbsolute = 0u - static_cast<uint32_t>(count >= kRle8ShortestAbsolute);
    storeWord(out, (absolute & isAbsolute) | (singles & ~isAbsolute));
    const uint32_t advance = ((2 + count + count % 2) & isAbsolute) | ((2 * count) & ~isAbsolute);
    return out + advance;
}

uint8_t* writeStretchBefore(uint8_t* out, const uint8_t* row, uint32_t from, uint32_t runStart,
                            uint32_t length) {
    const uint32_t count = runStart - from;
    if (runStart + kWideSlack <= length && count <= kRle8LongestPiece)
        return writeStretchWide(out, row + from, count);
    return writeStretch(out, row + from, count);
}

// The positions where the pair flags change, in row order: a run of equal bytes begins
// where they turn on and ends where they turn off, so only those positions are visited.
template <uint32_t (*equalPairBits)(const uint8_t*, uint32_t, uint32_t)>
struct FlagChanges {
    const uint8_t* row;
    uint32_t length;
    uint32_t start;       // of the block in hand
    uint32_t changes;     // its changes not yet taken
    uint32_t flagBefore;  // the pair flag of the position before it

    void take(uint32_t blockStart) {
        const uint32_t flags = equalPairBits(row, length, blockStart);
        start = blockStart;
        changes = flags ^ (flags << 1 | flagBefore);
        flagBefore = flags >> (kPairBlock - 1);
    }

    // The next change, or `length` after the last.
    uint32_t next() {
        while (changes == 0) {
            if (start + kPairBlock >= length) return length;
            take(start + kPairBlock);
        }
        const uint32_t at = start + static_cast<uint32_t>(__builtin_ctz(changes));
        changes &= changes - 1;
        return at;
    }
};

// The row as maximal runs of equal bytes: the unrepeated bytes before each run of two or
// more go out as one stretch, then the run. The row's last byte has no pair, so every run
// that begins also ends. The last byte never joins a stretch: when the row ends outside a
// run, it is a run of one of its own.
template <uint32_t (*equalPairBits)(const uint8_t*, uint32_t, uint32_t)>
uint8_t* writeRowCodes(uint8_t* out, const uint8_t* row, uint32_t length) {
    FlagChanges<equalPairBits> changes{row, length, 0, 0, 0};
    changes.take(0);
    uint32_t written = 0;  // row bytes whose codes are out
    for (;;) {
        const uint32_t runStart = changes.next();
        if (runStart >= length) break;
        out = writeStretchBefore(out, row, written, runStart, length);
        const uint32_t runEnd = changes.next() + 1;
        out = writeRun(out, runEnd - runStart, row[runStart]);
        written = runEnd;
    }
    if (written < length) {
        out = writeStretch(out, row + written, length - 1 - written);
        out = writeRun(out, 1, row[length - 1]);
    }
    return out;
}

uint8_t* writeRowCodesPortable(uint8_t* out, const uint8_t* row, uint32_t length) {
    return writeRowCodes<equalPairBitsPortable>(out, row, length);
}

#if CLP_X86_SCANS
// Everything inlined, so that the whole walk is compiled for SSE2.
__attribute__((target("sse2"), flatten)) uint8_t* writeRowCodesSse2(uint8_t* out,
                                                                    const uint8_t* row,
                                                                    uint32_t length) {
    return writeRowCodes<equalPairBitsSse2>(out, row, length);
}

__attribute__((target("avx2"), flatten)) uint8_t* writeRowCodesAvx2(uint8_t* out,
                                                                    const uint8_t* row,
                                                                    uint32_t length) {
    return writeRowCodes<equalPairBitsAvx2>(out, row, length);
}
#endif

uint8_t* writeRowCodesWith(Rle8Scan scan, uint8_t* out, const uint8_t* row, uint32_t length) {
#if CLP_X86_SCANS
    switch (scan) {
    case Rle8Scan::Avx2: return writeRowCodesAvx2(out, row, length);
    case Rle8Scan::Sse2: return writeRowCodesSse2(out, row, length);
    case Rle8Scan::Portable: break;
    }
#else
    (void)scan;
#endif
    return writeRowCodesPortable(out, row, length);
}

}  // namespace

bool rle8ScanRuns(Rle8Scan scan) {
#if CLP_X86_SCANS
    switch (scan) {
    case Rle8Scan::Avx2: return __builtin_cpu_supports("avx2");
    case Rle8Scan::Sse2: return __builtin_cpu_supports("sse2");
    case Rle8Scan::Portable: break;
    }
    return true;
#else
    return scan == Rle8Scan::Portable;
#endif
}

int32_t encodeRle8RowWith(Rle8Scan scan, uint8_t* destination, const uint8_t* row,
                          uint32_t length, uint32_t* encodedLength, int32_t lastRow) {
    // A pending stretch is always a slice of the row and is copied from there, but the
    // scratch block for it is still taken and given back per row: hosts count on that
    // allocation, and on its failure being the encoder's only one.
    void* scratch = hostAlloc(1, length, __LINE__, kClptoolsTag);
    if (scratch == nullptr) return RC_OUT_OF_MEMORY;
    uint8_t* out = writeRowCodesWith(scan, destination, row, length);
    *out++ = 0;
    *out++ = lastRow != 0 ? 1 : 0;
    *encodedLength = static_cast<uint32_t>(out - destination);
    hostFree(scratch, __LINE__, kClptoolsTag);
    return RC_OK;
}

int32_t encodeRle8Row(uint8_t* destination, const uint8_t* row, uint32_t length,
                      uint32_t* encodedLength, int32_t lastRow) {
    // The compiler's runtime reads the CPU's features once, at load; asking is a lookup.
    const Rle8Scan scan = rle8ScanRuns(Rle8Scan::Avx2)   ? Rle8Scan::Avx2
                          : rle8ScanRuns(Rle8Scan::Sse2) ? Rle8Scan::Sse2
                                                         : Rle8Scan::Portable;
    return encodeRle8RowWith(scan, destination, row, length, encodedLength, lastRow);
}
