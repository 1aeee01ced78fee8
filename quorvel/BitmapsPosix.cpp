// Bitmaps on Linux: pixels from the C heap, device contexts from the GDI stand-in.
#include <cstdlib>

#include "quorvel/Bitmaps.h"

namespace quorvel {

bool osCreatePixels(Image& image) {
    image.pixels = static_cast<uint8_t*>(std::calloc(size_t(image.stride) * size_t(image.height), 1));
    return image.pixels != nullptr;
}

void osFreePixels(Image& image) {
    std::free(image.pixels);
    image.pixels = nullptr;
}

HDC osCreateImageDC(Image& image) {
    image.surface = GdiSurface{image.pixels,   image.width,
                               image.height,   image.stride,
                               image.bitsPerPixel, image.rowOrder == ROW_ORDER_BOTTOM_UP ? 1 : 0,
                               image.palette,  image.paletteCount};
    return gdiCreateSurfaceDC(&image.surface);
}

void osDeleteImageDC(Image& image) { gdiDeleteDC(image.dc); }

// The context reads the surface as it draws, so the new count is all it needs.
void osPaletteChanged(Image& image) { image.surface.paletteCount = image.paletteCount; }

void osFinishDrawing() {}

HDC osCreateReferenceDC() { return gdiCreateReferenceDC(); }

}  // namespace quorvel
