// Bitmaps on Windows: pixels are a DIB section, so a memory context selecting it draws into
// the very bytes hostGetBitmapRow copies. Bottom-up images (row order 4) are made with a
// positive height, so DIB row 0 is the picture's bottom row; others top-down.
//
// Every context made here, bitmap and reference alike, draws with one fixed-pitch font.
// Text is measured on the reference context as tmAveCharWidth a character; GDI's default
// font is proportional, and its wider glyphs would run past that width and be cut off.
#include <cstring>

#include "quorvel/Bitmaps.h"

namespace quorvel {
namespace {

struct DibInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

// DejaVu Sans Mono at 15 pixels per em, the Linux GDI stand-in's default: under Wine (which
// finds it through fontconfig) every character of Windows-1252 advances 9 pixels and keeps
// its ink inside its 9 x 18 cell; smaller sizes let a few glyphs (R, ellipsis, per mille)
// run a pixel past it. Where the face is missing GDI picks another fixed-pitch modern font.
// No anti-aliasing, so ink is black on every depth. Made once, on first use, and never
// deleted: a font may be selected into any number of contexts on any threads at once, and a
// context deleted with it selected leaves it intact.
HFONT kernelFont() {
    static const HFONT font =
        CreateFontA(-15, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH | FF_MODERN,
                    "DejaVu Sans Mono");
    return font;
}

// What `dc` held before the kernel's font, or null when the font cannot be selected.
HGDIOBJ selectKernelFont(HDC dc) {
    const HFONT font = kernelFont();
    if (font == nullptr) return nullptr;
    const HGDIOBJ original = SelectObject(dc, font);
    return original == HGDI_ERROR ? nullptr : original;
}

void setColourTable(const Image& image) {
    if (image.dc != nullptr && image.bitsPerPixel <= 8 && image.paletteCount > 0)
        SetDIBColorTable(image.dc, 0, UINT(image.paletteCount), image.palette);
}

}  // namespace

bool osCreatePixels(Image& image) {
    DibInfo info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = image.width;
    info.header.biHeight = image.rowOrder == ROW_ORDER_BOTTOM_UP ? image.height : -image.height;
    info.header.biPlanes = 1;
    info.header.biBitCount = WORD(image.bitsPerPixel);
    info.header.biCompression = BI_RGB;
    info.header.biClrUsed = DWORD(image.paletteCount);
    std::memcpy(info.colours, image.palette, sizeof(RGBQUAD) * size_t(image.paletteCount));
    void* bits = nullptr;
    image.section = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                                     &bits, nullptr, 0);
    if (image.section == nullptr || bits == nullptr) {
        if (image.section != nullptr) DeleteObject(image.section);
        image.section = nullptr;
        return false;
    }
    image.pixels = static_cast<uint8_t*>(bits);
    std::memset(image.pixels, 0, size_t(image.stride) * size_t(image.height));
    return true;
}

void osFreePixels(Image& image) {
    DeleteObject(image.section);
    image.section = nullptr;
    image.pixels = nullptr;
}

HDC osCreateImageDC(Image& image) {
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) return nullptr;
    const HGDIOBJ original = SelectObject(dc, image.section);
    const bool sectionIn = original != nullptr && original != HGDI_ERROR;
    const HGDIOBJ originalFont = sectionIn ? selectKernelFont(dc) : nullptr;
    if (originalFont == nullptr) {
        if (sectionIn) SelectObject(dc, original);
        DeleteDC(dc);
        return nullptr;
    }
    image.dcOriginal = original;
    image.dcOriginalFont = originalFont;
    image.dc = dc;
    setColourTable(image);  // the palette may have changed since the section was made
    return dc;
}

void osDeleteImageDC(Image& image) {
    SelectObject(image.dc, image.dcOriginalFont);
    SelectObject(image.dc, image.dcOriginal);
    DeleteDC(image.dc);
    image.dcOriginal = nullptr;
    image.dcOriginalFont = nullptr;
}

void osPaletteChanged(Image& image) { setColourTable(image); }

// GDI may batch drawing; the pixels are only current once the batch is flushed.
void osFinishDrawing() { GdiFlush(); }

// Measures with the font the bitmap contexts draw with. Deleted with the font still in it,
// which leaves the shared font as it is.
HDC osCreateReferenceDC() {
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) return nullptr;
    if (selectKernelFont(dc) == nullptr) {
        DeleteDC(dc);
        return nullptr;
    }
    return dc;
}

}  // namespace quorvel
