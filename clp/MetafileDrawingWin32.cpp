// Metafiles drawn on Windows by GDI itself: a Windows metafile becomes an enhanced one
// through SetWinMetaFileBits with its METAFILEPICT, and the enhanced metafile is played
// into a 24-bit DIB section of the stated size, painted white first. No SVG is written:
// no library for it is at hand on Windows.
#include "clp/MetafileDrawing.h"

#include <windows.h>

namespace clp {
namespace {

constexpr size_t kPlaceableHeaderSize = 22;
constexpr int32_t kHimetricPerInch = 2540;
constexpr int32_t kPixelsPerInch = 96;

HENHMETAFILE enhancedOf(const MetafileEntry& entry) {
    if (entry.kind == MetafileKind::Enhanced) return SetEnhMetaFileBits(UINT(entry.file.size()), entry.file.data());
    // The picture's extents as the entry states them, in 0.01 mm, for the scalable modes.
    METAFILEPICT pict{};
    pict.mm = MM_ANISOTROPIC;
    pict.xExt = LONG(int64_t(entry.size.width) * kHimetricPerInch / kPixelsPerInch);
    pict.yExt = LONG(int64_t(entry.size.height) * kHimetricPerInch / kPixelsPerInch);
    const BYTE* bits = entry.file.data() + kPlaceableHeaderSize;
    return SetWinMetaFileBits(UINT(entry.file.size() - kPlaceableHeaderSize), bits, nullptr, &pict);
}

void copyRows(const uint8_t* bits, Raster* raster) {
    const size_t stride = size_t((raster->width * 3 + 3) / 4 * 4);
    for (int32_t y = 0; y < raster->height; ++y) {
        const uint8_t* in = bits + size_t(y) * stride;
        uint8_t* out = raster->pixels.data() + size_t(y) * size_t(raster->width) * 3;
        for (int32_t x = 0; x < raster->width; ++x) {
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
    }
}

}  // namespace

bool metafileSvgIsWritten() { return false; }

bool drawMetafileSvg(const MetafileEntry&, std::string* svg, std::string* problem) {
    svg->clear();
    *problem = "clp.exe draws no SVG";
    return false;
}

bool drawMetafilePicture(const MetafileEntry& entry, Raster* raster, std::string* problem) {
    const PixelSize size = entry.size;
    if (!rasterSizeIsAllowed(uint32_t(size.width), uint32_t(size.height), 3)) {
        *problem = "the metafile, " + rasterLimitText(uint32_t(size.width), uint32_t(size.height), 3);
        return false;
    }
    HENHMETAFILE metafile = enhancedOf(entry);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size.width;
    info.bmiHeader.biHeight = -size.height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP section = dc != nullptr ? CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    HGDIOBJ previous = section != nullptr ? SelectObject(dc, section) : nullptr;
    bool ok = metafile != nullptr && section != nullptr && bits != nullptr;
    if (ok) {
        PatBlt(dc, 0, 0, size.width, size.height, WHITENESS);
        const RECT frame{0, 0, size.width, size.height};
        ok = PlayEnhMetaFile(dc, metafile, &frame) != FALSE;
        GdiFlush();
    }
    if (ok) {
        shapeRaster(*raster, size.width, size.height, 0);
        copyRows(static_cast<const uint8_t*>(bits), raster);
    }
    if (!ok) *problem = metafile == nullptr ? "GDI does not take the metafile" : "GDI cannot play the metafile";
    if (previous != nullptr) SelectObject(dc, previous);
    if (section != nullptr) DeleteObject(section);
    if (dc != nullptr) DeleteDC(dc);
    if (metafile != nullptr) DeleteEnhMetaFile(metafile);
    return ok;
}

}  // namespace clp
