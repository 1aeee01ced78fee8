// Bitmaps: images owned by the kernel behind the host's BitmapDescriptor, their palettes,
// row access, and the device contexts that draw into them. One lock guards them all.
//
// The record keeps a magic word at offset 28 and the image's address at offset 32, bytes
// the filter never touches. An image is only found through the record it was made in and
// only while it is live, so a record the kernel did not fill (or a copy of one) holds none.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "quorvel/Bitmaps.h"
#include "quorvel/Internal.h"
#include "quorvel/PointerTable.h"
#include "quorvel/Quorvel.h"

namespace quorvel {
namespace {

constexpr uint32_t kImageMagic = 0x5156494Du;  // "MIVQ"
constexpr size_t kMagicOffset = 28;
constexpr size_t kImageOffset = 32;
static_assert(kImageOffset + sizeof(Image*) <= offsetof(BitmapDescriptor, rowOrder),
              "the kernel's bytes lie between bytesPerRow and rowOrder");

struct LiveImage {
    const void* key;  // the Image
};

struct LiveDc {
    const void* key;  // the HDC
    Image* image;
};

struct BitmapState {
    std::mutex lock;
    PointerTable<LiveImage> images;
    PointerTable<LiveDc> dcs;
    int32_t openAccesses = 0;
    HDC screen = nullptr;  // the one reference context, made on first use
};

BitmapState bitmaps;

uint8_t* recordBytes(BitmapDescriptor* record) { return reinterpret_cast<uint8_t*>(record); }

// The live image made in `record`, or null.
Image* imageOf(const BitmapDescriptor* record) {
    if (record == nullptr) return nullptr;
    const auto* bytes = reinterpret_cast<const uint8_t*>(record);
    uint32_t magic = 0;
    Image* image = nullptr;
    std::memcpy(&magic, bytes + kMagicOffset, sizeof magic);
    std::memcpy(&image, bytes + kImageOffset, sizeof image);
    if (magic != kImageMagic || tableFind(bitmaps.images, image) == nullptr) return nullptr;
    return image->record == record ? image : nullptr;
}

void markRecord(BitmapDescriptor* record, uint32_t magic, Image* image) {
    std::memcpy(recordBytes(record) + kMagicOffset, &magic, sizeof magic);
    std::memcpy(recordBytes(record) + kImageOffset, &image, sizeof image);
}

bool depthIsKnown(int32_t bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1: case 4: case 8: case 16: case 24: case 32: return true;
    default: return false;
    }
}

// Without a palette of its own an indexed image gets a grey ramp, black to white.
void setInitialPalette(Image& image, const RGBQUAD* palette) {
    if (image.bitsPerPixel > 8) return;
    image.paletteCount = 1 << image.bitsPerPixel;
    for (int32_t i = 0; i < image.paletteCount; ++i) {
        if (palette != nullptr) {
            image.palette[i] = palette[i];
        } else {
            const auto grey = uint8_t(i * 255 / (image.paletteCount - 1));
            image.palette[i] = RGBQUAD{grey, grey, grey, 0};
        }
    }
}

void describeImage(BitmapDescriptor* record, const Image& image, int32_t colourOrder) {
    record->width = image.width;
    record->height = image.height;
    record->bitsPerPixel = image.bitsPerPixel;
    record->bytesPerRow = image.stride;
    record->rowOrder = image.rowOrder;
    record->colourOrder = colourOrder;
    record->xResolution = 0;
    record->yResolution = 0;
}

// Only the indices a pixel of this depth can hold compete; ties go to the lowest.
int32_t nearestPaletteIndex(const Image& image, uint32_t colour) {
    const int32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    const int32_t usable = std::min(image.paletteCount, int32_t(1) << image.bitsPerPixel);
    int32_t best = 0;
    int32_t bestDistance = 0x7FFFFFFF;
    for (int32_t i = 0; i < usable; ++i) {
        const RGBQUAD& p = image.palette[i];
        const int32_t dr = p.rgbRed - r, dg = p.rgbGreen - g, db = p.rgbBlue - b;
        const int32_t distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) best = i, bestDistance = distance;
    }
    return best;
}

// Row 0 filled with the colour (padding zero); the other rows copy it.
void fillFirstRow(const Image& image, uint32_t colour) {
    uint8_t* row = image.pixels;
    std::memset(row, 0, size_t(image.stride));
    const int32_t bpp = image.bitsPerPixel;
    if (bpp <= 8) {
        const int32_t index = nearestPaletteIndex(image, colour);
        const uint8_t pattern = bpp == 1 ? (index ? 0xFF : 0x00) : bpp == 4 ? uint8_t(index * 0x11) : uint8_t(index);
        const uint32_t bits = uint32_t(image.width) * uint32_t(bpp);
        std::memset(row, pattern, bits / 8);
        if (bits % 8 != 0) row[bits / 8] = uint8_t(pattern & (0xFF << (8 - bits % 8)));
        return;
    }
    uint8_t pixel[4] = {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), 0};
    if (bpp == 16) {
        const uint32_t rgb555 = ((colour >> 19) & 0x1F) << 10 | ((colour >> 11) & 0x1F) << 5 | ((colour >> 3) & 0x1F);
        pixel[0] = uint8_t(rgb555);
        pixel[1] = uint8_t(rgb555 >> 8);
    }
    const int32_t bytesPerPixel = bpp / 8;
    for (int32_t x = 0; x < image.width; ++x) std::memcpy(row + x * bytesPerPixel, pixel, size_t(bytesPerPixel));
}

void fillImage(const Image& image, uint32_t colour) {
    fillFirstRow(image, colour);
    for (int32_t y = 1; y < image.height; ++y)
        std::memcpy(image.pixels + size_t(y) * size_t(image.stride), image.pixels, size_t(image.stride));
}

// Releases everything an image holds: its context first, so nothing draws into freed pixels.
void destroyImage(Image* image) {
    if (image->dc != nullptr) {
        tableErase(bitmaps.dcs, tableFind(bitmaps.dcs, image->dc));
        osDeleteImageDC(*image);
        image->dc = nullptr;
    }
    osFreePixels(*image);
    tableErase(bitmaps.images, tableFind(bitmaps.images, image));
    std::free(image);
}

int32_t createImage(BitmapDescriptor* record, int32_t width, int32_t height, int32_t bitsPerPixel,
                    int32_t colourOrder, const RGBQUAD* palette, int32_t rowOrder) {
    const uint64_t stride = (uint64_t(bitsPerPixel) * uint32_t(width) + 31) / 32 * 4;
    if (stride * uint64_t(uint32_t(height)) > kLargestBlock) return QV_OUT_OF_MEMORY;
    if (imageOf(record) != nullptr) return QV_BAD_ARGUMENT;  // would leak the image it holds
    if (!tableReserveOne(bitmaps.images)) return QV_OUT_OF_MEMORY;
    auto* image = static_cast<Image*>(std::calloc(1, sizeof(Image)));
    if (image == nullptr) return QV_OUT_OF_MEMORY;
    image->record = record;
    image->width = width;
    image->height = height;
    image->bitsPerPixel = bitsPerPixel;
    image->stride = int32_t(stride);
    image->rowOrder = rowOrder;
    setInitialPalette(*image, palette);
    if (!osCreatePixels(*image)) {
        std::free(image);
        return QV_OUT_OF_MEMORY;
    }
    tableInsert(bitmaps.images, image);
    describeImage(record, *image, colourOrder);
    markRecord(record, kImageMagic, image);
    return 1;
}

}  // namespace
}  // namespace quorvel

using quorvel::bitmaps;
using quorvel::Image;
using quorvel::imageOf;
using Guard = std::lock_guard<std::mutex>;

extern "C" {

int32_t HOSTAPI hostCreateBitmap(BitmapDescriptor* record, uint32_t recordSize, int32_t,
                                 int32_t width, int32_t height, int32_t bitsPerPixel,
                                 int32_t colourOrder, const RGBQUAD* palette, int32_t rowOrder,
                                 int32_t, int32_t) {
    if (record == nullptr || recordSize < BITMAP_DESCRIPTOR_SIZE) return QV_BAD_ARGUMENT;
    if (!quorvel::depthIsKnown(bitsPerPixel) || width <= 0 || height <= 0) return QV_BAD_ARGUMENT;
    Guard guard(bitmaps.lock);
    return quorvel::createImage(record, width, height, bitsPerPixel, colourOrder, palette, rowOrder);
}

int32_t HOSTAPI hostFreeBitmap(BitmapDescriptor* bitmap) {
    Guard guard(bitmaps.lock);
    Image* image = imageOf(bitmap);
    if (image == nullptr) return 0;
    quorvel::destroyImage(image);
    quorvel::markRecord(bitmap, 0, nullptr);
    return 1;
}

int32_t HOSTAPI hostSetPalette(BitmapDescriptor* bitmap, const RGBQUAD* palette, uint32_t count) {
    Guard guard(bitmaps.lock);
    Image* image = imageOf(bitmap);
    if (image == nullptr) return QV_NO_IMAGE;
    if (count > 256) return QV_BAD_ARGUMENT;
    if (palette == nullptr) count = 0;
    if (count > 0) std::memcpy(image->palette, palette, count * sizeof(RGBQUAD));
    image->paletteCount = int32_t(count);
    quorvel::osPaletteChanged(*image);
    return 1;
}

int32_t HOSTAPI hostFillBitmap(BitmapDescriptor* bitmap, uint32_t colour) {
    Guard guard(bitmaps.lock);
    Image* image = imageOf(bitmap);
    if (image == nullptr) return QV_NO_IMAGE;
    quorvel::osFinishDrawing();
    quorvel::fillImage(*image, colour);
    return 1;
}

// One context per bitmap at a time: a DIB section can be selected into only one.
HDC HOSTAPI hostCreateBitmapDC(BitmapDescriptor* bitmap) {
    Guard guard(bitmaps.lock);
    Image* image = imageOf(bitmap);
    if (image == nullptr || image->dc != nullptr || !tableReserveOne(bitmaps.dcs)) return nullptr;
    HDC dc = quorvel::osCreateImageDC(*image);
    if (dc == nullptr) return nullptr;
    tableInsert(bitmaps.dcs, dc)->image = image;
    image->dc = dc;
    return dc;
}

int32_t HOSTAPI hostDeleteBitmapDC(HDC dc) {
    Guard guard(bitmaps.lock);
    quorvel::LiveDc* entry = quorvel::tableFind(bitmaps.dcs, dc);
    if (entry == nullptr) return 0;
    Image* image = entry->image;
    quorvel::tableErase(bitmaps.dcs, entry);
    quorvel::osDeleteImageDC(*image);
    image->dc = nullptr;
    return 1;
}

#if defined(_WIN32)
// GDI lets one thread at a time use a device context: while one thread measures with it,
// another thread's GetTextMetricsA on it fails. So each thread has a reference context of
// its own, made on its first request, the same for every later one, deleted with the thread.
namespace {
struct ThreadReferenceDC {
    HDC dc = nullptr;
    ~ThreadReferenceDC() {
        if (dc != nullptr) DeleteDC(dc);
    }
};
thread_local ThreadReferenceDC threadReference;
}  // namespace

HDC HOSTAPI hostGetScreenDC(int32_t, int32_t, const char16_t*) {
    if (threadReference.dc == nullptr) threadReference.dc = quorvel::osCreateReferenceDC();
    return threadReference.dc;
}
#else
// One reference context for the whole process, never released: the GDI stand-in measures
// from several threads at once.
HDC HOSTAPI hostGetScreenDC(int32_t, int32_t, const char16_t*) {
    Guard guard(bitmaps.lock);
    if (bitmaps.screen == nullptr) bitmaps.screen = quorvel::osCreateReferenceDC();
    return bitmaps.screen;
}
#endif

int32_t HOSTAPI hostAccessBitmap(BitmapDescriptor* bitmap, int32_t) {
    Guard guard(bitmaps.lock);
    Image* image = imageOf(bitmap);
    if (image == nullptr) return QV_NO_IMAGE;
    ++image->accessCount;
    ++bitmaps.openAccesses;
    return 1;
}

// Accesses still open when a bitmap is freed stay counted: they were never released.
int32_t HOSTAPI hostReleaseBitmap(BitmapDescriptor* bitmap, int32_t, int32_t) {
    Guard guard(bitmaps.lock);
    Image* image = imageOf(bitmap);
    if (image == nullptr) return QV_NO_IMAGE;
    if (image->accessCount == 0) return QV_BAD_ARGUMENT;
    --image->accessCount;
    --bitmaps.openAccesses;
    return 1;
}

int32_t HOSTAPI hostGetBitmapRow(BitmapDescriptor* bitmap, void* buffer, int32_t row, uint32_t count) {
    Guard guard(bitmaps.lock);
    Image* image = imageOf(bitmap);
    if (image == nullptr || buffer == nullptr || row < 0 || row >= image->height) return 0;
    const uint32_t n = count < uint32_t(image->stride) ? count : uint32_t(image->stride);
    quorvel::osFinishDrawing();
    std::memcpy(buffer, image->pixels + size_t(row) * size_t(image->stride), n);
    return int32_t(n);
}

uint8_t* HOSTAPI qvBitmapRow(BitmapDescriptor* bitmap, int32_t row) {
    Guard guard(bitmaps.lock);
    Image* image = imageOf(bitmap);
    if (image == nullptr || row < 0 || row >= image->height) return nullptr;
    quorvel::osFinishDrawing();
    return image->pixels + size_t(row) * size_t(image->stride);
}

int32_t HOSTAPI qvBitmapPalette(const BitmapDescriptor* bitmap, RGBQUAD* out, int32_t capacity) {
    Guard guard(bitmaps.lock);
    const Image* image = imageOf(bitmap);
    if (image == nullptr) return 0;
    for (int32_t i = 0; out != nullptr && i < capacity && i < image->paletteCount; ++i)
        out[i] = image->palette[i];
    return image->paletteCount;
}

int32_t HOSTAPI qvLiveBitmapCount(void) {
    Guard guard(bitmaps.lock);
    return int32_t(bitmaps.images.count);
}

int32_t HOSTAPI qvLiveBitmapDcCount(void) {
    Guard guard(bitmaps.lock);
    return int32_t(bitmaps.dcs.count);
}

int32_t HOSTAPI qvOpenRowAccessCount(void) {
    Guard guard(bitmaps.lock);
    return bitmaps.openAccesses;
}
}
