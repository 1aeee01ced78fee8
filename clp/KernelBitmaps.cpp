/*
 * Converts both ways between kernel bitmaps, which store colour blue first and often the bottom
 * row first, and rasters, which hold red first and the top row first. A load calls
 * beginRasterOfBitmap, which checks the picture and shapes the raster, and then copyBitmapRow for
 * each row; the RasterRows filled by the first call carries the depth, row order and masks to the
 * others. The palette does not depend on the rows and can be copied once the bitmap has one.
 * bitmapFromRaster goes the other way.
 */
#include "clp/KernelBitmaps.h"

#include <cstring>

#include "quorvel/Quorvel.h"

namespace clp {
namespace {

void readPalette(const BitmapDescriptor* bitmap, Raster* raster) {
    RGBQUAD entries[256] = {};
    const int32_t capacity = 1 << raster->indexBits;
    int32_t count = qvBitmapPalette(bitmap, entries, capacity);
    // The reported count is held to the 2^indexBits colours the pixels can name, 16 at 4 bits. A
    // count of zero or less copies nothing.
    if (count > capacity) count = capacity;
    for (int32_t i = 0; i < count; ++i) {
        raster->palette[3 * i] = entries[i].rgbRed;
        raster->palette[3 * i + 1] = entries[i].rgbGreen;
        raster->palette[3 * i + 2] = entries[i].rgbBlue;
    }
}

void unpackIndexedRow(const uint8_t* row, int32_t bits, int32_t width, uint8_t* out) {
    const int32_t mask = (1 << bits) - 1;
    for (int32_t x = 0; x < width; ++x) {
        const int32_t bit = x * bits;
        // The leftmost pixel lies in the highest bits. At 4 bits, x = 3 starts at bit 12: byte 1,
        // shift 8 - 4 - 4 = 0, so the low half of that byte.
        out[x] = uint8_t((row[bit / 8] >> (8 - bits - bit % 8)) & mask);
    }
}

void unpackColourRow(const uint8_t* row, int32_t bits, int32_t width, const ChannelMasks& masks,
                     std::vector<uint8_t>& bgra, uint8_t* out) {
    if (bits == 24) {
        for (int32_t x = 0; x < width; ++x, out += 3) {
            out[0] = row[3 * x + 2];
            out[1] = row[3 * x + 1];
            out[2] = row[3 * x];
        }
        return;
    }
    unpackBitFieldRow(row, bits, width, masks, bgra.data());
    for (int32_t x = 0; x < width; ++x, out += 3) {
        const uint8_t* pixel = &bgra[4 * size_t(x)];
        out[0] = overWhite(pixel[2], pixel[3]);
        out[1] = overWhite(pixel[1], pixel[3]);
        out[2] = overWhite(pixel[0], pixel[3]);
    }
}

// The layout the host decoder gives a 32-bit picture.
ChannelMasks decodedMasks(int32_t bits) {
    ChannelMasks masks = defaultChannelMasks(bits);
    if (bits == 32) masks.alpha = 0xFF000000u;
    return masks;
}

}  // namespace

bool beginRasterOfBitmap(const BitmapDescriptor& bitmap, Raster* raster, RasterRows* rows, std::string* problem,
                         const ChannelMasks* masks) {
    const int32_t bits = bitmap.bitsPerPixel;
    if (!isBitmapDepth(bits)) {
        *problem = "the image has " + std::to_string(bits) + " bits per pixel, which this tool cannot write";
        return false;
    }
    const bool indexed = bits <= 8;
    // Tested before the casts below, which would turn a negative size into a huge unsigned one.
    if (bitmap.width <= 0 || bitmap.height <= 0) {
        *problem = "the image is " + std::to_string(bitmap.width) + " x " + std::to_string(bitmap.height) +
                   ": there are no pixels";
        return false;
    }
    // Indexed pixels are unpacked to a byte each whatever their depth, so a 1-bit picture of 8 x 8
    // counts as 64 bytes, not 8.
    if (!rasterSizeIsAllowed(uint32_t(bitmap.width), uint32_t(bitmap.height), indexed ? 1 : 3)) {
        *problem = "the image, " + rasterLimitText(uint32_t(bitmap.width), uint32_t(bitmap.height), indexed ? 1 : 3);
        return false;
    }
    shapeRaster(*raster, bitmap.width, bitmap.height, indexed ? bits : 0);
    // The raster is held by pointer: it has to stay in place until the last row is copied.
    rows->raster = raster;
    rows->bits = bits;
    rows->rowOrder = bitmap.rowOrder;
    rows->masks = masks != nullptr ? *masks : decodedMasks(bits);
    rows->bgra.assign(indexed ? 0 : 4 * size_t(raster->width), 0);
    return true;
}

void copyBitmapRow(RasterRows* rows, int32_t bitmapRow, const uint8_t* row) {
    Raster& raster = *rows->raster;
    // In a bottom-up bitmap 10 rows high, stored row 0 lands at y = 9. The row number is used as
    // it comes, so callers keep it from 0 to height - 1.
    const int32_t y = rows->rowOrder == ROW_ORDER_BOTTOM_UP ? raster.height - 1 - bitmapRow : bitmapRow;
    uint8_t* out = &raster.pixels[size_t(y) * size_t(raster.width) * size_t(bytesPerPixel(raster))];
    if (isIndexed(raster))
        unpackIndexedRow(row, rows->bits, raster.width, out);
    else
        unpackColourRow(row, rows->bits, raster.width, rows->masks, rows->bgra, out);
}

void copyBitmapPalette(const BitmapDescriptor* bitmap, Raster* raster) {
    if (isIndexed(*raster)) readPalette(bitmap, raster);
}

bool rasterFromBitmap(BitmapDescriptor* bitmap, Raster* raster, std::string* problem,
                      const ChannelMasks* masks) {
    RasterRows rows;
    if (!beginRasterOfBitmap(*bitmap, raster, &rows, problem, masks)) return false;
    copyBitmapPalette(bitmap, raster);
    for (int32_t y = 0; y < raster->height; ++y) {
        const uint8_t* row = qvBitmapRow(bitmap, y);
        if (row == nullptr) {
            *problem = "the kernel holds no image for the bitmap";
            return false;
        }
        copyBitmapRow(&rows, y, row);
    }
    return true;
}

int32_t bitmapFromRaster(const Raster& raster, BitmapDescriptor* record) {
    RGBQUAD palette[256] = {};
    // Rasters of 1 and 4 bits also become 8-bit bitmaps, since their pixels are a byte each
    // already. Palette entries past 2^indexBits stay black.
    const int32_t entries = isIndexed(raster) ? 1 << raster.indexBits : 0;
    for (int32_t i = 0; i < entries; ++i)
        palette[i] = RGBQUAD{raster.palette[3 * i + 2], raster.palette[3 * i + 1], raster.palette[3 * i], 0};
    std::memset(record, 0, sizeof *record);
    const int32_t result = hostCreateBitmap(record, BITMAP_DESCRIPTOR_SIZE, 1, raster.width, raster.height,
                                            isIndexed(raster) ? 8 : 24, COLOUR_ORDER_BGR, palette,
                                            ROW_ORDER_BOTTOM_UP, 0, 0);
    if (result != 1) return result;
    const size_t rasterStride = size_t(raster.width) * size_t(bytesPerPixel(raster));
    for (int32_t y = 0; y < raster.height; ++y) {
        uint8_t* row = qvBitmapRow(record, raster.height - 1 - y);
        const uint8_t* in = &raster.pixels[size_t(y) * rasterStride];
        for (int32_t x = 0; x < raster.width; ++x) {
            if (isIndexed(raster)) {
                row[x] = in[x];
                continue;
            }
            row[3 * x] = in[3 * x + 2];
            row[3 * x + 1] = in[3 * x + 1];
            row[3 * x + 2] = in[3 * x];
        }
    }
    return result;
}

}  // namespace clp
