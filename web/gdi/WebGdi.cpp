// GetTextMetricsA and TextOutA in the page, over the browser's text. The font is a
// fixed-pitch "monospace" at 15 pixels, the size the other platforms draw with: each of the
// 256 Windows-1252 characters is drawn once with canvas fillText into an OffscreenCanvas and
// thresholded to 1 bit, in a cell that holds the ink of every glyph (measured by drawing
// with the same font), so text measured as tmAveCharWidth a character is drawn whole.
// Drawing then goes through the same glyph plotting as the Linux stand-in.
#include <emscripten.h>

#include <cstdint>
#include <map>

#include "gdi/GdiDraw.h"
#include "gdi/GdiFont.h"
#include "gdi/LinuxGdi.h"

// Every printable character is drawn once with fillText into an OffscreenCanvas roomy
// enough for any glyph, and thresholded; the cell is then the font's advance and line
// height, widened to the union of every glyph's ink. out[0] is the cell's width, out[1]
// its height, out[2] the ascent. The cells themselves are kept for clpWebGdiCells.
EM_JS(void, clpWebGdiMeasure, (int32_t* out), {
    const size = 15;
    const room = 4 * size, penX = size, baseline = 2 * size;
    const context = new OffscreenCanvas(room, room).getContext('2d', {willReadFrequently: true});
    context.font = size + 'px monospace';
    context.fillStyle = '#000';
    const decoder = new TextDecoder('windows-1252');
    const undefinedBytes = [0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D];
    const inks = [];
    let left = 0, right = 1, ascent = 1, descent = 0;
    for (let code = 0x20; code < 0x100; ++code) {
        if (undefinedBytes.includes(code)) continue;
        const character = decoder.decode(new Uint8Array([code]));
        const m = context.measureText(character);
        right = Math.max(right, Math.round(m.width));
        ascent = Math.max(ascent, Math.round(m.fontBoundingBoxAscent));
        descent = Math.max(descent, Math.round(m.fontBoundingBoxDescent));
        context.clearRect(0, 0, room, room);
        context.fillText(character, penX, baseline);
        const alpha = context.getImageData(0, 0, room, room).data;
        const points = [];  // x, y of each inked pixel, from the pen on the baseline
        for (let y = 0; y < room; ++y)
            for (let x = 0; x < room; ++x)
                if (alpha[4 * (y * room + x) + 3] >= 128) points.push(x - penX, y - baseline);
        for (let i = 0; i < points.length; i += 2) {
            left = Math.max(left, -points[i]);
            right = Math.max(right, points[i] + 1);
            ascent = Math.max(ascent, -points[i + 1]);
            descent = Math.max(descent, points[i + 1] + 1);
        }
        inks[code] = points;
    }
    Module.clpWebGdiInks = {inks, left, ascent};
    HEAP32[out >> 2] = left + right;
    HEAP32[(out >> 2) + 1] = ascent + descent;
    HEAP32[(out >> 2) + 2] = ascent;
});

// Every character's cell, width x height bytes each (1: ink), in code order; characters
// without a picture (controls and the bytes Windows-1252 leaves undefined) stay blank.
EM_JS(void, clpWebGdiCells, (uint8_t* out, int32_t width, int32_t height), {
    const measured = Module.clpWebGdiInks;
    HEAPU8.fill(0, out, out + 256 * width * height);
    measured.inks.forEach(function(points, code) {
        for (let i = 0; i < points.length; i += 2) {
            const x = points[i] + measured.left, y = points[i + 1] + measured.ascent;
            if (x >= 0 && x < width && y >= 0 && y < height) HEAPU8[out + code * width * height + y * width + x] = 1;
        }
    });
    delete Module.clpWebGdiInks;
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
    int32_t cell[3] = {0, 0, 0};
    clpWebGdiMeasure(cell);
    const int32_t width = cell[0], height = cell[1], ascent = cell[2];
    std::vector<uint8_t> ink(256 * size_t(width) * size_t(height));
    clpWebGdiCells(ink.data(), width, height);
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
