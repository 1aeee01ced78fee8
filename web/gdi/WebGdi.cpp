// GetTextMetricsA and TextOutA in the page, over the browser's text. The font is a
// fixed-pitch "monospace" at 15 pixels, the size the other platforms draw with: each of the
// 256 Windows-1252 characters is drawn once with canvas fillText into an OffscreenCanvas and
// thresholded to 1 bit, in a cell wide enough for the ink of the widest glyph (measured
// with the same font), so text measured as tmAveCharWidth a character is drawn whole.
// Drawing then goes through the same glyph plotting as the Linux stand-in.
#include <emscripten.h>

#include <cstdint>
#include <map>

#include "gdi/GdiDraw.h"
#include "gdi/GdiFont.h"
#include "gdi/LinuxGdi.h"

// The cell: out[0] width, out[1] height, out[2] ascent, out[3] the pen's column in it.
EM_JS(void, clpWebGdiMeasure, (int32_t* out), {
    const context = new OffscreenCanvas(1, 1).getContext('2d');
    context.font = '15px monospace';
    const decoder = new TextDecoder('windows-1252');
    let left = 0, right = 1, ascent = 1, descent = 0;
    for (let code = 0x20; code < 0x100; ++code) {
        const m = context.measureText(decoder.decode(new Uint8Array([code])));
        left = Math.max(left, Math.ceil(m.actualBoundingBoxLeft));
        right = Math.max(right, Math.ceil(Math.max(m.width, m.actualBoundingBoxRight)));
        ascent = Math.max(ascent, Math.ceil(Math.max(m.fontBoundingBoxAscent, m.actualBoundingBoxAscent)));
        descent = Math.max(descent, Math.ceil(Math.max(m.fontBoundingBoxDescent, m.actualBoundingBoxDescent)));
    }
    HEAP32[out >> 2] = left + right;
    HEAP32[(out >> 2) + 1] = ascent + descent;
    HEAP32[(out >> 2) + 2] = ascent;
    HEAP32[(out >> 2) + 3] = left;
});

// Every character's cell, width x height bytes each (1: ink), in code order; characters
// without a picture (controls and the bytes Windows-1252 leaves undefined) stay blank.
EM_JS(void, clpWebGdiDrawGlyphs, (uint8_t* out, int32_t width, int32_t height, int32_t ascent, int32_t pen), {
    const context = new OffscreenCanvas(width, height).getContext('2d', {willReadFrequently: true});
    context.font = '15px monospace';
    context.fillStyle = '#000';
    context.textBaseline = 'alphabetic';
    const decoder = new TextDecoder('windows-1252');
    const undefinedBytes = [0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D];
    const cell = width * height;
    HEAPU8.fill(0, out, out + 256 * cell);
    for (let code = 0x20; code < 0x100; ++code) {
        if (undefinedBytes.includes(code)) continue;
        context.clearRect(0, 0, width, height);
        context.fillText(decoder.decode(new Uint8Array([code])), pen, ascent);
        const alpha = context.getImageData(0, 0, width, height).data;
        for (let i = 0; i < cell; ++i) HEAPU8[out + code * cell + i] = alpha[4 * i + 3] >= 128 ? 1 : 0;
    }
});

namespace {

// Packs one cell of ink bytes into the font's 1-bit rows, most significant bit leftmost.
void packGlyph(gdi::GdiFont& font, const uint8_t* ink, int32_t width, int32_t height, uint8_t code) {
    gdi::GlyphImage& glyph = font.glyphs[code];
    glyph.rowBytes = (width + 7) / 8;
    glyph.offset = uint32_t(font.bits.size());
    font.bits.resize(font.bits.size() + size_t(glyph.rowBytes) * size_t(height), 0);
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c)
            if (ink[r * width + c] != 0) font.bits[glyph.offset + r * glyph.rowBytes + c / 8] |= uint8_t(0x80 >> (c % 8));
}

gdi::GdiFont makeFont() {
    int32_t cell[4] = {0, 0, 0, 0};
    clpWebGdiMeasure(cell);
    const int32_t width = cell[0], height = cell[1], ascent = cell[2];
    std::vector<uint8_t> ink(256 * size_t(width) * size_t(height));
    clpWebGdiDrawGlyphs(ink.data(), width, height, ascent, cell[3]);
    gdi::GdiFont font;
    font.pixelSize = gdi::kDefaultPixelSize;
    font.loaded = true;
    font.metrics.tmHeight = height;
    font.metrics.tmAscent = ascent;
    font.metrics.tmDescent = height - ascent;
    font.metrics.tmAveCharWidth = width;
    font.metrics.tmMaxCharWidth = width;
    font.metrics.tmWeight = 400;
    font.metrics.tmFirstChar = 0x20;
    font.metrics.tmLastChar = 0xFF;
    font.metrics.tmDefaultChar = '?';
    font.metrics.tmBreakChar = ' ';
    font.metrics.tmPitchAndFamily = 0x30;  // FF_MODERN, fixed pitch
    for (int32_t code = 0; code < 256; ++code) {
        gdi::GlyphImage& glyph = font.glyphs[code];
        glyph.left = 0;
        glyph.top = ascent;
        glyph.width = width;
        glyph.rows = height;
        glyph.advance = width;
        packGlyph(font, ink.data() + size_t(code) * width * height, width, height, uint8_t(code));
    }
    return font;
}

const gdi::GdiFont& pageFont() {
    static const gdi::GdiFont font = makeFont();
    return font;
}

// Contexts by handle; a measuring context has no surface. The page runs on one thread.
struct Contexts {
    std::map<HDC, const GdiSurface*> live;
    uintptr_t next = 1;
};

Contexts& contexts() {
    static Contexts all;
    return all;
}

HDC registerContext(const GdiSurface* surface) {
    Contexts& all = contexts();
    const HDC handle = reinterpret_cast<HDC>(all.next++);
    all.live[handle] = surface;
    return handle;
}

}  // namespace

extern "C" {

HDC gdiCreateSurfaceDC(const GdiSurface* surface) {
    if (surface == nullptr || !gdi::surfaceUsable(*surface)) return nullptr;
    return registerContext(surface);
}

HDC gdiCreateReferenceDC(void) { return registerContext(nullptr); }

int gdiDeleteDC(HDC dc) { return contexts().live.erase(dc) != 0 ? 1 : 0; }

int GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
    if (metrics == nullptr || contexts().live.count(dc) == 0) return 0;
    *metrics = pageFont().metrics;
    return 1;
}

int TextOutA(HDC dc, int x, int y, const char* text, int count) {
    const auto found = contexts().live.find(dc);
    if (found == contexts().live.end() || count < 0 || (count > 0 && text == nullptr)) return 0;
    if (found->second == nullptr) return 1;
    // The surface is read as it is now: its maker may have changed the palette since.
    const GdiSurface surface = *found->second;
    if (!gdi::surfaceUsable(surface)) return 0;
    gdi::drawText(surface, pageFont(), x, y, reinterpret_cast<const uint8_t*>(text), count);
    return 1;
}

}  // extern "C"
