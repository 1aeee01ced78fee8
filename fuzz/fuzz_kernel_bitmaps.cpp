// The tool's reading of kernel bitmaps into rasters and back (clp/KernelBitmaps), as
// `clp load` reads what the filter delivered and `clp save` hands the filter a picture.
//
// Input: a fault (2 bytes, FuzzSupport.h; allocations only reach the kernel here); the
// depth (1, 4, 8, 16, 24, 32 bits, or a record the kernel never made); flags (bit 0: rows
// top-down, bit 1: colour masks given); width (1 to 64) and height (1 to 32); four 32-bit
// masks (red, green, blue, alpha); the palette, 4 bytes an entry for 2^depth entries at
// up to 8 bits; then the rows as the kernel stores them, repeated to fill the picture.
//
// A record that holds no image is refused with a reason. A bitmap is read the right way
// up: each index as its row holds it, with the bitmap's palette; 24 bits as red, green,
// blue from blue, green, red; 16 and 32 bits by their masks, all bits set giving white
// and no bits set black (white for a transparent pixel, alpha composited over white).
// Row by row, as a load delivers them, the rows give the same raster. The raster made
// back into a bitmap reads back to the same raster; a failed allocation
// there leaves no image. The kernel is clean once the bitmaps are freed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "clp/KernelBitmaps.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ToolSupport.h"
#include "host/Kernel.h"
#include "quorvel/Quorvel.h"
#include "tests/support/BytesAndPixels.h"

namespace {

using clptest::le16;
using clptest::le32;
using clptest::rowStride;

using clpfuzz::require;

struct Picture {
    int32_t bits;
    bool topDown;
    bool masksGiven;
    int32_t width;
    int32_t height;
    ChannelMasks masks;
    RGBQUAD palette[256];
};

Picture takePicture(clpfuzz::InputReader& input) {
    static const int32_t depths[8] = {1, 4, 8, 16, 24, 32, 0, 2};
    Picture picture{};
    picture.bits = depths[input.byte() % 8];
    const uint8_t flags = input.byte();
    picture.topDown = (flags & 1) != 0;
    picture.masksGiven = (flags & 2) != 0;
    picture.width = input.byte() % 64 + 1;
    picture.height = input.byte() % 32 + 1;
    uint32_t masks[4];
    for (uint32_t& mask : masks) mask = uint32_t(input.le16()) | uint32_t(input.le16()) << 16;
    picture.masks = ChannelMasks{masks[0], masks[1], masks[2], masks[3]};
    const int32_t entries = picture.bits >= 1 && picture.bits <= 8 ? 1 << picture.bits : 0;
    for (int32_t i = 0; i < entries; ++i)
        picture.palette[i] = RGBQUAD{input.byte(), input.byte(), input.byte(), input.byte()};
    return picture;
}

// The kernel's row holding picture row `y` (from the top).
uint8_t* rowOf(BitmapDescriptor* bitmap, int32_t y) {
    return qvBitmapRow(bitmap, bitmap->rowOrder == ROW_ORDER_BOTTOM_UP ? bitmap->height - 1 - y : y);
}

void fillRows(BitmapDescriptor* bitmap, clpfuzz::InputReader& input) {
    const uint8_t* bytes = input.rest();
    const size_t count = input.restSize();
    const size_t stride = rowStride(uint32_t(bitmap->bitsPerPixel), uint32_t(bitmap->width));
    size_t next = 0;
    for (int32_t y = 0; y < bitmap->height; ++y) {
        uint8_t* row = qvBitmapRow(bitmap, y);
        require(row != nullptr, "the kernel gave no row");
        for (size_t x = 0; x < stride; ++x) row[x] = count == 0 ? 0 : bytes[next++ % count];
    }
}

// One run of set bits, or none: the masks whose full value is the channel's full value.
bool contiguous(uint32_t mask) {
    if (mask == 0) return true;
    while ((mask & 1) == 0) mask >>= 1;
    return (mask & (mask + 1)) == 0;
}

uint32_t pixelValue(const uint8_t* row, int32_t bits, int32_t x) {
    return bits == 16 ? le16(row + 2 * x) : le32(row + 4 * x);
}

void checkPixels(BitmapDescriptor* bitmap, const Picture& picture, const clp::Raster& raster) {
    const int32_t bits = picture.bits;
    const ChannelMasks masks = picture.masksGiven || bits == 16 ? (picture.masksGiven ? picture.masks
                                                                                      : defaultChannelMasks(16))
                                                                : ChannelMasks{0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u};
    const uint32_t all = masks.red | masks.green | masks.blue | masks.alpha;
    const bool plainMasks = contiguous(masks.red) && contiguous(masks.green) && contiguous(masks.blue) &&
                            contiguous(masks.alpha) && (bits == 32 || (all >> 16) == 0);
    for (int32_t y = 0; y < raster.height; ++y) {
        const uint8_t* row = rowOf(bitmap, y);
        for (int32_t x = 0; x < raster.width; ++x) {
            const size_t at = size_t(y) * size_t(raster.width) + size_t(x);
            if (bits <= 8) {
                const int32_t bit = x * bits;
                const uint8_t index = uint8_t((row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1));
                require(raster.pixels[at] == index, "another index");
                continue;
            }
            const uint8_t* out = &raster.pixels[3 * at];
            if (bits == 24) {
                require(out[0] == row[3 * x + 2] && out[1] == row[3 * x + 1] && out[2] == row[3 * x],
                        "24 bits not red, green, blue from blue, green, red");
                continue;
            }
            const uint32_t value = pixelValue(row, bits, x) & (bits == 16 ? 0xFFFFu : 0xFFFFFFFFu);
            const uint8_t full[3] = {uint8_t(masks.red != 0 ? 255 : 0), uint8_t(masks.green != 0 ? 255 : 0),
                                     uint8_t(masks.blue != 0 ? 255 : 0)};
            if ((value & all) == all && plainMasks)
                require(std::memcmp(out, full, 3) == 0, "all bits set is not the masks' full colour");
            const bool transparent = masks.alpha != 0 && (value & masks.alpha) == 0;
            if ((value & all) == 0)
                require(transparent ? out[0] == 255 && out[1] == 255 && out[2] == 255
                                    : out[0] == 0 && out[1] == 0 && out[2] == 0,
                        "no bits set is not black (or white through transparency)");
        }
    }
}

void checkPalette(const Picture& picture, const clp::Raster& raster) {
    if (picture.bits > 8) return;
    for (int32_t i = 0; i < 1 << picture.bits; ++i)
        require(raster.palette[3 * i] == picture.palette[i].rgbRed &&
                    raster.palette[3 * i + 1] == picture.palette[i].rgbGreen &&
                    raster.palette[3 * i + 2] == picture.palette[i].rgbBlue,
                "another palette");
}

// A record the kernel never made: no image to read, whatever it says.
void checkRecordWithoutImage(const Picture& picture) {
    BitmapDescriptor record;
    std::memset(&record, 0, sizeof record);
    record.width = picture.width;
    record.height = picture.height;
    record.bitsPerPixel = picture.bits;
    record.rowOrder = ROW_ORDER_BOTTOM_UP;
    clp::Raster raster;
    std::string problem;
    require(!clp::rasterFromBitmap(&record, &raster, &problem), "a raster from a record without an image");
    require(!problem.empty(), "a refusal without a reason");
}

// The same bitmap a row at a time, as a load delivers rows, gives the same raster.
void checkRowByRow(BitmapDescriptor* bitmap, const Picture& picture, const clp::Raster& raster) {
    clp::Raster rows;
    clp::RasterRows into;
    std::string problem;
    require(clp::beginRasterOfBitmap(*bitmap, &rows, &into, &problem, picture.masksGiven ? &picture.masks : nullptr),
            "a bitmap refused row by row");
    for (int32_t row = 0; row < bitmap->height; ++row) clp::copyBitmapRow(&into, row, qvBitmapRow(bitmap, row));
    clp::copyBitmapPalette(bitmap, &rows);
    require(rows.indexBits == raster.indexBits && rows.palette == raster.palette && rows.pixels == raster.pixels,
            "row by row another raster than whole");
}

void checkRoundTrip(const clp::Raster& raster, const clpfuzz::Fault& fault) {
    BitmapDescriptor back;
    clpfuzz::armFault(fault);
    const int32_t made = clp::bitmapFromRaster(raster, &back);
    const bool fired = clpfuzz::faultFired(fault);
    qvClearFaults();
    if (made != 1) {
        require(fired, "no bitmap of a raster, no fault");
        require(qvBitmapRow(&back, 0) == nullptr, "a failed bitmap holds an image");
        clpfuzz::requireKernelClean({}, "a failed bitmapFromRaster");
        return;
    }
    clp::Raster again;
    std::string problem;
    require(clp::rasterFromBitmap(&back, &again, &problem), "the tool's own bitmap refused");
    require(again.indexBits == (clp::isIndexed(raster) ? 8 : 0), "a bitmap of another depth");
    clpfuzz::requireSameColours(raster, again, "a raster that does not read back from its bitmap");
    if (clp::isIndexed(raster))
        require(std::equal(raster.pixels.begin(), raster.pixels.end(), again.pixels.begin()), "other indices back");
    hostFreeBitmap(&back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    clpfuzz::InputReader input(data, size);
    const clpfuzz::Fault fault = clpfuzz::takeFault(input, false);
    const Picture picture = takePicture(input);
    qvClearFaults();
    if (picture.bits == 0 || picture.bits == 2) {
        checkRecordWithoutImage(picture);
        clpfuzz::requireKernelClean({}, "reading a record without an image");
        return 0;
    }
    BitmapDescriptor bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    const int32_t made = hostCreateBitmap(&bitmap, BITMAP_DESCRIPTOR_SIZE, 1, picture.width, picture.height,
                                          picture.bits, COLOUR_ORDER_BGR, picture.bits <= 8 ? picture.palette : nullptr,
                                          picture.topDown ? 0 : ROW_ORDER_BOTTOM_UP, 0, 0);
    require(made == 1, "the kernel made no bitmap");
    fillRows(&bitmap, input);
    clp::Raster raster;
    std::string problem;
    const bool read = clp::rasterFromBitmap(&bitmap, &raster, &problem, picture.masksGiven ? &picture.masks : nullptr);
    require(read, "a kernel bitmap refused");
    clpfuzz::requireRasterShape(raster, "a raster of another shape than its bitmap");
    require(raster.width == picture.width && raster.height == picture.height &&
                raster.indexBits == (picture.bits <= 8 ? picture.bits : 0),
            "a raster of another size or depth");
    checkPalette(picture, raster);
    checkPixels(&bitmap, picture, raster);
    checkRowByRow(&bitmap, picture, raster);
    hostFreeBitmap(&bitmap);
    checkRoundTrip(raster, fault);
    clpfuzz::requireKernelClean({}, "reading a kernel bitmap");
    return 0;
}
