// The part of the Linux GDI stand-in that the kernel stand-in uses to make device
// contexts, as the Windows kernel uses gdi32's CreateCompatibleDC and DIB sections.
// Contexts draw with the fixed-pitch DejaVu Sans Mono (found by fontconfig) at 15 pixels
// per em, the font and size the Windows kernel selects into its contexts, so every character
// advances tmAveCharWidth; CLP_GDI_FONT names another font file, CLP_GDI_FONT_SIZE another
// size. Both are read when a context is made; an unusable one is ignored.
#pragma once

#include <cstdint>

#include "host/Gdi.h"

extern "C" {

// Pixels a device context draws into. Row 0 of `pixels` is the picture's bottom row when
// `bottomUp` is nonzero, its top row otherwise. Black is drawn as the palette entry
// nearest to black at 1, 4 and 8 bits, and as zero bits at 16, 24 and 32.
struct GdiSurface {
    uint8_t* pixels;
    int32_t width;
    int32_t height;
    int32_t bytesPerRow;
    int32_t bitsPerPixel;
    int32_t bottomUp;
    const RGBQUAD* palette;  // may be null below 16 bits: then index 0 is black
    int32_t paletteCount;
};

// A context drawing into `surface`, which must outlive it; 0 when none can be made. The
// record is read again at every draw, so changes to its palette or count take effect.
GDI_API HDC gdiCreateSurfaceDC(const GdiSurface* surface);
// A context that only measures (no surface); each call makes a new one.
GDI_API HDC gdiCreateReferenceDC(void);
GDI_API int gdiDeleteDC(HDC dc);
}
