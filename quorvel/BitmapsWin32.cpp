// Bitmaps on Windows: pixels are a DIB section, so a memory context selecting it draws into
// the very bytes hostGetBitmapRow copies. Bottom-up images (row order 4) are made with a
// positive height, so DIB row 0 is the picture's bottom row; others top-down.
#include <cstring>

#include "quorvel/Bitmaps.h"

namespace quorvel {
namespace {

struct DibInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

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
    HGDIOBJ original = SelectObject(dc, image.section);
    if (original == nullptr || original == HGDI_ERROR) {
        DeleteDC(dc);
        return nullptr;
    }
    image.dcOriginal = original;
    image.dc = dc;
    setColourTable(image);  // the palette may have changed since the section was made
    return dc;
}

void osDeleteImageDC(Image& image) {
    SelectObject(image.dc, image.dcOriginal);
    DeleteDC(image.dc);
    image.dcOriginal = nullptr;
}

void osPaletteChanged(Image& image) { setColourTable(image); }

// GDI may batch drawing; the pixels are only current once the batch is flushed.
void osFinishDrawing() { GdiFlush(); }

HDC osCreateReferenceDC() { return CreateCompatibleDC(nullptr); }

}  // namespace quorvel
