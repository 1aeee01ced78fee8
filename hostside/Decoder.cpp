#include "hostside/Decoder.h"

#include <algorithm>
#include <cstring>

#include "host/Kernel.h"
#include "hostside/BmpLayout.h"
#include "hostside/DibLayout.h"
#include "hostside/LittleEndian.h"
#include "quorvel/Quorvel.h"

namespace {

enum : uint32_t {
    MAX_PALETTE = 256,
    FULL_ALPHA = 255,
};

using namespace hostside::bmp;
using hostside::le16;
using hostside::le32;

// What the headers say, every field checked against the file before it is used.
struct BmpLayout {
    hostside::DibLayout header;
    int32_t width;
    int32_t height;  // rows, whichever way they are stored
    bool topDown;
    int32_t bitCount;       // as stored
    int32_t outputBits;     // of the kernel bitmap: 32 for a bit-field picture
    uint32_t compression;
    uint32_t paletteOffset;  // from the file's start: behind the headers and any masks there
    uint32_t paletteCount;   // as declared, at most what lies before the pixel data
    uint32_t dataOffset;
    uint32_t dataSize;  // from bfOffBits to the end of the file
};

bool hasBitFields(const BmpLayout& layout) {
    return layout.compression == COMPRESSION_BITFIELDS || layout.compression == COMPRESSION_ALPHABITFIELDS;
}

bool isRunLength(const BmpLayout& layout) {
    return layout.compression == COMPRESSION_RLE8 || layout.compression == COMPRESSION_RLE4;
}

uint64_t rowStride(int32_t bitCount, int32_t width) {
    return (uint64_t(bitCount) * uint32_t(width) + 31) / 32 * 4;
}

uint64_t storedStride(const BmpLayout& layout) { return rowStride(layout.bitCount, layout.width); }

int32_t readFileHeader(const uint8_t* file, uint32_t fileSize, BmpLayout* layout) {
    if (file == nullptr || fileSize < FILE_HEADER_SIZE + 4) return DECODE_FILE_TOO_SMALL;
    if (file[0] != 'B' || file[1] != 'M') return DECODE_NOT_BMP;
    layout->dataOffset = le32(file + FILE_OFF_BITS);
    return DECODE_OK;
}

int32_t readBitmapHeader(const uint8_t* file, uint32_t fileSize, BmpLayout* layout) {
    hostside::DibLayout& header = layout->header;
    const int32_t read = readDibLayout(file + FILE_HEADER_SIZE, fileSize - FILE_HEADER_SIZE,
                                       hostside::DibReading::Published, &header);
    if (read == DIB_LAYOUT_UNKNOWN_HEADER) return DECODE_BAD_HEADER;
    if (read != DIB_LAYOUT_OK) return DECODE_FILE_TOO_SMALL;
    if (header.height == INT32_MIN) return DECODE_BAD_DIMENSIONS;
    layout->width = header.width;
    layout->topDown = header.height < 0;
    layout->height = header.height < 0 ? -header.height : header.height;
    layout->bitCount = header.bitCount;
    layout->compression = header.compression;
    return DECODE_OK;
}

int32_t checkBitFields(BmpLayout* layout) {
    if (layout->header.masks == hostside::MaskPlace::Missing) return DECODE_BAD_COMPRESSION;
    if (layout->bitCount != 16 && layout->bitCount != 32) return DECODE_BAD_BIT_COUNT;
    layout->outputBits = 32;
    return DECODE_OK;
}

// The BMP format has no top-down run-length bitmaps: such a stream has no agreed meaning.
int32_t checkEncoding(BmpLayout* layout) {
    layout->outputBits = layout->bitCount;
    switch (layout->compression) {
    case COMPRESSION_RLE8:
        if (layout->bitCount != 8) return DECODE_BAD_BIT_COUNT;
        return layout->topDown ? DECODE_TOP_DOWN_RUN_LENGTH : DECODE_OK;
    case COMPRESSION_RLE4:
        if (layout->bitCount != 4) return DECODE_BAD_BIT_COUNT;
        return layout->topDown ? DECODE_TOP_DOWN_RUN_LENGTH : DECODE_OK;
    case COMPRESSION_BITFIELDS:
    case COMPRESSION_ALPHABITFIELDS: return checkBitFields(layout);
    case COMPRESSION_RGB: break;
    default: return DECODE_BAD_COMPRESSION;
    }
    switch (layout->bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: return DECODE_OK;
    default: return DECODE_BAD_BIT_COUNT;
    }
}

int32_t checkDimensions(const BmpLayout& layout) {
    if (layout.width <= 0) return DECODE_BAD_DIMENSIONS;
    const uint64_t pixels = uint64_t(layout.width) * uint64_t(layout.height);
    const uint64_t widest = std::max(storedStride(layout), rowStride(layout.outputBits, layout.width));
    if (pixels > kDecodeMaxPixels || widest * uint64_t(layout.height) > kDecodeMaxPixelBytes)
        return DECODE_BAD_DIMENSIONS;
    return DECODE_OK;
}

// The colour table is what lies between the headers (and masks) and the pixel data, at
// most as many entries as declared and as the depth can index.
int32_t locateData(uint32_t fileSize, BmpLayout* layout) {
    const hostside::DibLayout& header = layout->header;
    layout->paletteOffset = uint32_t(FILE_HEADER_SIZE + header.colourTableOffset);
    if (layout->dataOffset < layout->paletteOffset || layout->dataOffset > fileSize)
        return DECODE_BAD_OFFSET;
    layout->dataSize = fileSize - layout->dataOffset;
    const uint32_t available = (layout->dataOffset - layout->paletteOffset) / header.colourEntrySize;
    layout->paletteCount = std::min(header.colourCount, available);
    if (!isRunLength(*layout) && storedStride(*layout) * uint64_t(layout->height) > layout->dataSize)
        return DECODE_TRUNCATED;
    return DECODE_OK;
}

int32_t readLayout(const uint8_t* file, uint32_t fileSize, BmpLayout* layout) {
    int32_t result = readFileHeader(file, fileSize, layout);
    if (result == DECODE_OK) result = readBitmapHeader(file, fileSize, layout);
    if (result == DECODE_OK) result = checkEncoding(layout);
    if (result == DECODE_OK) result = checkDimensions(*layout);
    if (result == DECODE_OK) result = locateData(fileSize, layout);
    return result;
}

// The kernel reads a full table for an indexed depth: entries the file lacks stay zero.
void readPalette(const uint8_t* file, const BmpLayout& layout, RGBQUAD* palette) {
    std::memset(palette, 0, MAX_PALETTE * sizeof(RGBQUAD));
    for (uint32_t i = 0; i < layout.paletteCount; ++i) {
        const uint8_t* entry = file + layout.paletteOffset + i * layout.header.colourEntrySize;
        palette[i] = RGBQUAD{entry[0], entry[1], entry[2], 0};
    }
}

int32_t createImage(BitmapDescriptor* record, const BmpLayout& layout, const RGBQUAD* palette) {
    const bool indexed = layout.bitCount <= 8;
    if (hostCreateBitmap(record, BITMAP_DESCRIPTOR_SIZE, 1, layout.width, layout.height,
                         layout.outputBits, COLOUR_ORDER_BGR, indexed ? palette : nullptr,
                         ROW_ORDER_BOTTOM_UP, 0, 0) != 1)
        return DECODE_CREATE_FAILED;
    if (indexed) hostSetPalette(record, palette, layout.paletteCount);
    return DECODE_OK;
}

// Record row 0 is the picture's bottom row; `y` counts rows in the order the file has them.
uint8_t* pictureRow(BitmapDescriptor* record, const BmpLayout& layout, int32_t y) {
    return qvBitmapRow(record, layout.topDown ? layout.height - 1 - y : y);
}

// A 32-bit BI_RGB pixel's fourth byte is unused: the picture is opaque.
void makeOpaque(uint8_t* row, int32_t width) {
    for (int32_t x = 0; x < width; ++x) row[4 * x + 3] = FULL_ALPHA;
}

int32_t copyStoredRows(const uint8_t* file, const BmpLayout& layout, BitmapDescriptor* record) {
    const auto stride = uint32_t(storedStride(layout));
    const size_t count = std::min<size_t>(stride, size_t(record->bytesPerRow));
    const uint8_t* source = file + layout.dataOffset;
    for (int32_t y = 0; y < layout.height; ++y, source += stride) {
        uint8_t* row = pictureRow(record, layout, y);
        if (row == nullptr) return DECODE_CREATE_FAILED;
        std::memcpy(row, source, count);
        if (layout.bitCount == 32) makeOpaque(row, layout.width);
    }
    return DECODE_OK;
}

// The masks lie before bfOffBits, which lies inside the file.
ChannelMasks readMasks(const uint8_t* file, const BmpLayout& layout) {
    ChannelMasks masks{};
    hostside::readDibMasks(file + FILE_HEADER_SIZE, layout.paletteOffset - FILE_HEADER_SIZE, layout.header, &masks);
    return masks;
}

int32_t unpackBitFieldRows(const uint8_t* file, const BmpLayout& layout, BitmapDescriptor* record) {
    const ChannelMasks masks = readMasks(file, layout);
    const auto stride = uint32_t(storedStride(layout));
    const uint8_t* source = file + layout.dataOffset;
    for (int32_t y = 0; y < layout.height; ++y, source += stride) {
        uint8_t* row = pictureRow(record, layout, y);
        if (row == nullptr) return DECODE_CREATE_FAILED;
        unpackBitFieldRow(source, layout.bitCount, layout.width, masks, row);
    }
    return DECODE_OK;
}

// The pen of a run-length stream: position, and the row it writes (null past the last).
// Runs may go on into the stored row's padding, as ImageMagick's run to the row's full
// stride; pixels there are dropped.
//
// Short runs well inside the width are written as a whole block of kFastRunBytes (64
// pixels of 4 bits, 32 of 8: one AVX2 register either way), so that their lengths, as
// random as the picture, cost no branch; the pixels past the run hold scraps until later
// codes overwrite them. The pen only moves forwards, so the scraps
// lie between the pen and `scrapsEnd`, and they are cleared before the pen leaves them
// behind (an end of line, a delta, the end of the bitmap or of the data).
constexpr int32_t kFastRunBytes = 32;

struct RlePen {
    BitmapDescriptor* record;
    const BmpLayout* layout;
    bool nibbles;
    int32_t rowPixels;  // the stored row, padding included
    int32_t x;
    int32_t y;
    uint8_t* row;
    int32_t scrapsEnd;  // pixels from x up to this one hold scraps of block writes
};

void setNibble(uint8_t* row, int32_t x, uint8_t value);

// Pixels never painted are index 0.
void clearScraps(RlePen& pen) {
    int32_t x = pen.x;
    if (pen.scrapsEnd > x && pen.nibbles) {
        if ((x & 1) != 0) setNibble(pen.row, x++, 0);
        std::memset(pen.row + x / 2, 0, size_t(pen.scrapsEnd - x) / 2);
    } else if (pen.scrapsEnd > x) {
        std::memset(pen.row + x, 0, size_t(pen.scrapsEnd - x));
    }
    pen.scrapsEnd = 0;
}

void moveToRow(RlePen& pen, int32_t y) {
    pen.y = y;
    pen.row = y < pen.layout->height ? pictureRow(pen.record, *pen.layout, y) : nullptr;
}

// Encoded and absolute runs of at most a block's pixels, each written as one block, from
// `at` on for as long as every block stays inside the picture's width and every absolute
// run's block inside the data; for 4 bits the runs must also begin and end on whole bytes.
// The pen's state is held in locals, since the row's bytes may alias anything. Returns
// where the first code that needs the checks of the general path begins.
template <bool nibbles>
uint32_t writeRunBlocks(RlePen& pen, const uint8_t* data, uint32_t size, uint32_t at) {
    if (pen.row == nullptr) return at;
    constexpr int32_t blockPixels = nibbles ? 2 * kFastRunBytes : kFastRunBytes;
    constexpr uint32_t codeAndBlock = 2 + kFastRunBytes;
    uint8_t* const row = pen.row;
    const int32_t lastBlockStart = pen.layout->width - blockPixels;
    int32_t x = pen.x;
    int32_t scrapsEnd = pen.scrapsEnd;
    while (size - at >= codeAndBlock && x <= lastBlockStart) {
        const uint8_t first = data[at];
        const uint8_t second = data[at + 1];
        const int32_t count = first != 0 ? first : second;
        const bool aligned = !nibbles || ((x | count) & 1) == 0;
        if ((first == 0 && second < 3) || count > blockPixels || !aligned) break;
        uint8_t* const out = row + (nibbles ? x / 2 : x);
        if (first != 0) {
            std::memset(out, second, kFastRunBytes);
            at += 2;
        } else {
            std::memcpy(out, data + at + 2, kFastRunBytes);
            const uint32_t bytes = nibbles ? uint32_t(count + 1) / 2 : uint32_t(count);
            at += 2 + bytes + (bytes & 1);
        }
        scrapsEnd = x + blockPixels;
        x += count;
    }
    pen.x = x;
    pen.scrapsEnd = std::max(pen.scrapsEnd, scrapsEnd);
    return at;
}

bool runFits(const RlePen& pen, int32_t count) {
    return pen.row != nullptr && count <= pen.rowPixels - pen.x;
}

int32_t visiblePixels(const RlePen& pen, int32_t count) {
    return std::max(0, std::min(count, pen.layout->width - pen.x));
}

void setNibble(uint8_t* row, int32_t x, uint8_t value) {
    uint8_t& byte = row[x >> 1];
    byte = (x & 1) != 0 ? uint8_t((byte & 0xF0) | value) : uint8_t((byte & 0x0F) | (value << 4));
}

// RLE4 encoded run: the two nibbles of `pair` alternate, the high one first.
void fillNibbles(uint8_t* row, int32_t x, int32_t count, uint8_t pair) {
    if (count == 0) return;
    if ((x & 1) != 0) {
        setNibble(row, x, uint8_t(pair >> 4));
        ++x;
        --count;
        pair = uint8_t((pair << 4) | (pair >> 4));
    }
    std::memset(row + x / 2, pair, size_t(count / 2));
    if ((count & 1) != 0) setNibble(row, x + count - 1, uint8_t(pair >> 4));
}

// RLE4 absolute run: `count` nibbles of `source`, high nibble first, to pixel x onward.
void copyNibbles(uint8_t* row, int32_t x, const uint8_t* source, int32_t count) {
    if (count == 0) return;
    if ((x & 1) == 0) {
        std::memcpy(row + x / 2, source, size_t(count / 2));
        if ((count & 1) != 0) setNibble(row, x + count - 1, uint8_t(source[count / 2] >> 4));
        return;
    }
    setNibble(row, x, uint8_t(source[0] >> 4));
    const int32_t rest = count - 1;  // from an even pixel on, each byte straddles two source bytes
    uint8_t* out = row + (x + 1) / 2;
    for (int32_t j = 0; j < rest / 2; ++j) out[j] = uint8_t((source[j] << 4) | (source[j + 1] >> 4));
    if ((rest & 1) != 0) setNibble(row, x + count - 1, uint8_t(source[rest / 2] & 0x0F));
}

int32_t writeEncodedRun(RlePen& pen, int32_t count, uint8_t value) {
    if (!runFits(pen, count)) return DECODE_RUN_OUTSIDE;
    const int32_t visible = visiblePixels(pen, count);
    if (pen.nibbles)
        fillNibbles(pen.row, pen.x, visible, value);
    else
        std::memset(pen.row + pen.x, value, size_t(visible));
    pen.x += count;
    return DECODE_OK;
}

// Zero-padded streams give long series of these after the last row: they stay there.
int32_t endLine(RlePen& pen) {
    clearScraps(pen);
    pen.x = 0;
    moveToRow(pen, std::min(pen.y + 1, pen.layout->height));
    return DECODE_OK;
}

int32_t moveByDelta(RlePen& pen, const uint8_t* data, uint32_t size, uint32_t* at) {
    if (size - *at < 2) return DECODE_TRUNCATED;
    const int32_t dx = data[*at];
    const int32_t dy = data[*at + 1];
    *at += 2;
    if (dx > pen.layout->width - pen.x || dy > pen.layout->height - pen.y) return DECODE_DELTA_OUTSIDE;
    clearScraps(pen);
    pen.x += dx;
    if (dy != 0) moveToRow(pen, pen.y + dy);
    return DECODE_OK;
}

// A missing pad byte at the very end of the data is the end of the data, not a fault.
int32_t writeAbsoluteRun(RlePen& pen, const uint8_t* data, uint32_t size, uint32_t* at, int32_t count) {
    if (!runFits(pen, count)) return DECODE_RUN_OUTSIDE;
    const uint32_t bytes = pen.nibbles ? uint32_t(count + 1) / 2 : uint32_t(count);
    if (size - *at < bytes) return DECODE_TRUNCATED;
    const int32_t visible = visiblePixels(pen, count);
    if (pen.nibbles)
        copyNibbles(pen.row, pen.x, data + *at, visible);
    else
        std::memcpy(pen.row + pen.x, data + *at, size_t(visible));
    pen.x += count;
    *at += std::min(bytes + (bytes & 1), size - *at);
    return DECODE_OK;
}

// The block loop compiled for AVX2 as well, which i386 code cannot assume: a block is then
// one register. Only x86 targets have it.
using RunBlockWriter = uint32_t (*)(RlePen&, const uint8_t*, uint32_t, uint32_t);

#if defined(__i386__) || defined(__x86_64__)

__attribute__((target("avx2"), flatten)) uint32_t writeRunBlocksAvx2(RlePen& pen, const uint8_t* data,
                                                                   uint32_t size, uint32_t at) {
    return writeRunBlocks<false>(pen, data, size, at);
}

__attribute__((target("avx2"), flatten)) uint32_t writeNibbleBlocksAvx2(RlePen& pen, const uint8_t* data,
                                                                      uint32_t size, uint32_t at) {
    return writeRunBlocks<true>(pen, data, size, at);
}

#endif

RunBlockWriter runBlockWriter(bool nibbles) {
#if defined(__i386__) || defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) return nibbles ? writeNibbleBlocksAvx2 : writeRunBlocksAvx2;
#endif
    return nibbles ? writeRunBlocks<true> : writeRunBlocks<false>;
}

int32_t decodeRunLengths(const uint8_t* file, const BmpLayout& layout, BitmapDescriptor* record,
                         DecodeDamage* damage) {
    const bool nibbles = layout.compression == COMPRESSION_RLE4;
    const auto rowPixels = int32_t(storedStride(layout) * (nibbles ? 2 : 1));
    RlePen pen{record, &layout, nibbles, rowPixels, 0, 0, nullptr, 0};
    moveToRow(pen, 0);
    const uint8_t* data = file + layout.dataOffset;
    const uint32_t size = layout.dataSize;
    uint32_t at = 0;
    int32_t result = DECODE_OK;
    const auto writeBlocks = runBlockWriter(nibbles);
    bool endOfBitmap = false;
    while (result == DECODE_OK && at < size) {
        at = writeBlocks(pen, data, size, at);
        if (at == size) break;
        if (size - at < 2) {
            result = DECODE_TRUNCATED;
            break;
        }
        const uint8_t first = data[at];
        const uint8_t second = data[at + 1];
        at += 2;
        if (first != 0)
            result = writeEncodedRun(pen, first, second);
        else if (second == 0)
            result = endLine(pen);
        else if (second == 1) {
            endOfBitmap = true;
            break;
        }
        else if (second == 2)
            result = moveByDelta(pen, data, size, &at);
        else
            result = writeAbsoluteRun(pen, data, size, &at, second);
    }
    // The end of the bitmap or of the data, or the damage: what lies past the pen is index 0.
    clearScraps(pen);
    if (damage == nullptr) return result;
    // For the readers that keep damage, data that ends with rows still to come and no
    // end-of-bitmap code is a file cut short: said, though decodeFromMemory takes the end
    // of the data as the end of the bitmap.
    if (result == DECODE_OK && !endOfBitmap && pen.y < layout.height - 1) result = DECODE_TRUNCATED;
    if (result != DECODE_OK) {
        damage->result = result;
        damage->rowsComplete = std::min(pen.y, layout.height);
        return DECODE_OK;
    }
    return result;
}

int32_t fillPixels(const uint8_t* file, const BmpLayout& layout, BitmapDescriptor* record, DecodeDamage* damage) {
    const uint64_t rowBytes = (uint64_t(layout.outputBits) * uint32_t(layout.width) + 7) / 8;
    if (uint64_t(uint32_t(record->bytesPerRow)) < rowBytes) return DECODE_CREATE_FAILED;
    if (hasBitFields(layout)) return unpackBitFieldRows(file, layout, record);
    if (!isRunLength(layout)) return copyStoredRows(file, layout, record);
    return decodeRunLengths(file, layout, record, damage);
}

int32_t decodeBmp(const void* file, uint32_t fileSize, BitmapDescriptor* record, DecodeDamage* damage) {
    const auto* bytes = static_cast<const uint8_t*>(file);
    BmpLayout layout{};
    int32_t result = readLayout(bytes, fileSize, &layout);
    if (result != DECODE_OK || layout.height == 0) return result;
    RGBQUAD palette[MAX_PALETTE];
    readPalette(bytes, layout, palette);
    result = createImage(record, layout, palette);
    if (result != DECODE_OK) return result;
    result = fillPixels(bytes, layout, record, damage);
    if (result != DECODE_OK) hostFreeBitmap(record);
    return result;
}

// A channel's bits, from the mask's lowest set bit up, scaled to 0..255 (rounded).
uint8_t scaleChannel(uint32_t pixel, uint32_t mask) {
    if (mask == 0) return 0;
    uint32_t shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const uint64_t top = mask >> shift;
    const uint64_t value = (pixel & mask) >> shift;
    return uint8_t((value * 255 + top / 2) / top);
}

}  // namespace

ChannelMasks defaultChannelMasks(int32_t bitCount) {
    if (bitCount == 16) return ChannelMasks{0x7C00, 0x03E0, 0x001F, 0};
    return ChannelMasks{0x00FF0000, 0x0000FF00, 0x000000FF, 0};
}

void unpackBitFieldRow(const uint8_t* row, int32_t bitCount, int32_t width, const ChannelMasks& masks,
                       uint8_t* out) {
    for (int32_t x = 0; x < width; ++x, out += 4) {
        const uint32_t pixel = bitCount == 16 ? le16(row + 2 * x) : le32(row + 4 * x);
        out[0] = scaleChannel(pixel, masks.blue);
        out[1] = scaleChannel(pixel, masks.green);
        out[2] = scaleChannel(pixel, masks.red);
        out[3] = masks.alpha == 0 ? uint8_t(FULL_ALPHA) : scaleChannel(pixel, masks.alpha);
    }
}

int32_t HOSTAPI decodeFromMemory(const void* file, BitmapDescriptor* record, uint32_t recordSize,
                                 int32_t, int32_t, uint32_t fileSize, void*, void*) {
    if (record == nullptr || recordSize < BITMAP_DESCRIPTOR_SIZE) return DECODE_BAD_RECORD;
    return decodeBmp(file, fileSize, record, nullptr);
}

int32_t decodeKeepingDamage(const void* file, uint32_t fileSize, BitmapDescriptor* record, DecodeDamage* damage) {
    if (record == nullptr || damage == nullptr) return DECODE_BAD_RECORD;
    *damage = DecodeDamage{DECODE_OK, 0};
    return decodeBmp(file, fileSize, record, damage);
}
