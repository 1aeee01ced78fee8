// The kernel's image object behind a BitmapDescriptor, shared by the portable bitmap code
// (Bitmaps.cpp) and its platform parts (BitmapsPosix.cpp / BitmapsWin32.cpp).
#pragma once

#include <cstdint>

#include "host/Kernel.h"

#if !defined(_WIN32)
#include "gdi/LinuxGdi.h"
#endif

namespace quorvel {

struct Image {
    const BitmapDescriptor* record;  // the record it was made in; a copy of it holds no image
    uint8_t* pixels;                 // row 0 first, `stride` bytes a row, zero-filled at first
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t stride;
    int32_t rowOrder;
    int32_t accessCount;
    RGBQUAD palette[256];
    int32_t paletteCount;
    HDC dc;  // the one context drawing into it, or 0
#if defined(_WIN32)
    HBITMAP section;     // the DIB section that owns `pixels`
    HGDIOBJ dcOriginal;  // what `dc` held before the section was selected
    HGDIOBJ dcOriginalFont;  // and before the kernel's font was
#else
    GdiSurface surface;  // what `dc` draws into; points at `pixels` and `palette`
#endif
};

// Platform parts. Called with the bitmap lock held.
bool osCreatePixels(Image& image);  // fills pixels (zeroed) and the platform fields
void osFreePixels(Image& image);
HDC osCreateImageDC(Image& image);  // 0 when none can be made
void osDeleteImageDC(Image& image);
void osPaletteChanged(Image& image);  // the palette or its count changed
void osFinishDrawing();                // before pixels are read directly
HDC osCreateReferenceDC();

}  // namespace quorvel
