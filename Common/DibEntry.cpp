// Bitmap entries as stored: header layouts, descriptions and row streaming.
#include "Common/DibEntry.h"

#include "Common/Tags.h"
#include "host/Kernel.h"

namespace {

constexpr uint32_t kBitFieldMasksSize = 12;

// hostSetPalette never gets more entries than the palette buffer holds.
uint32_t installedColours(DibPalette palette, int16_t colours) {
    const uint32_t wanted = colourEntries(colours);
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

// ---- rows

uint32_t rowFlags(uint32_t rowIndex, uint32_t rowCount) {
    uint32_t flags = ROW_FLAGS_EVERY;
    if (rowIndex == 0) flags |= ROW_FLAG_FIRST;
    if (uint64_t{rowIndex} + 1 == rowCount) flags |= ROW_FLAG_LAST;
    return flags;
}

// In 64 bits, so a position past the offset range shows as a short read, never a wrap.
uint64_t dibRowsPosition(const ClpFormatEntry& entry, const DibLayout& layout, int16_t colours) {
    uint64_t position = static_cast<uint64_t>(entry.dataOffset) + layout.paletteOffset +
                        uint64_t{layout.paletteEntrySize} * colourEntries(colours);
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

}  // namespace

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

int32_t describeDibEntry(InfoRequest* request, const ClpFormatEntry& entry) {
    DibLayout layout{};
    if (readDibLayout(request->fileHandle, entry, &layout) != RC_OK) return RC_READ_FAILED;
    describeImage(request->imageInfo, layout.width, static_cast<int32_t>(layout.height),
                  layout.bitCount, compressionName(layout.compression));
    return RC_OK;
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

uint32_t colourEntries(int16_t colours) { return colours > 0 ? static_cast<uint32_t>(colours) : 0; }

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

void setEntryCodes(BitmapDescriptor* bitmap, DibPalette palette, int16_t colours) {
    bitmap->rowOrder = ROW_ORDER_BOTTOM_UP;
    bitmap->colourOrder = COLOUR_ORDER_BGR;
    hostSetPalette(bitmap, palette.entries, installedColours(palette, colours));
}

int32_t deliverRow(LoadRequest* request, uint8_t* row, uint32_t rowIndex, uint32_t rowCount) {
    return request->rowCallback(request->callbackContext, request->bitmap, row,
                                rowFlags(rowIndex, rowCount), static_cast<int32_t>(rowIndex),
                                ROWS_PER_CALL, request->callbackUserData);
}
