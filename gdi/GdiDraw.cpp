#include "gdi/GdiDraw.h"

#include <algorithm>

namespace gdi {

namespace {

// The value one black pixel takes at the surface's depth.
struct Ink {
    const GdiSurface* surface;
    uint8_t index;  // palette index below 16 bits
};

int32_t squaredBrightness(const RGBQUAD& colour) {
    return colour.rgbRed * colour.rgbRed + colour.rgbGreen * colour.rgbGreen +
           colour.rgbBlue * colour.rgbBlue;
}

// The palette entry nearest to black, the first of equals; index 0 without a palette.
uint8_t blackIndex(const GdiSurface& surface) {
    if (surface.bitsPerPixel >= 16 || surface.palette == nullptr) return 0;
    const int32_t entries = std::min(surface.paletteCount, 1 << surface.bitsPerPixel);
    uint8_t best = 0;
    for (int32_t i = 1; i < entries; ++i)
        if (squaredBrightness(surface.palette[i]) < squaredBrightness(surface.palette[best]))
            best = static_cast<uint8_t>(i);
    return best;
}

// Pixel (column, screenRow), screen rows counted from the top, already inside the surface.
void plot(const Ink& ink, int32_t column, int32_t screenRow) {
    const GdiSurface& s = *ink.surface;
    const int32_t stored = s.bottomUp != 0 ? s.height - 1 - screenRow : screenRow;
    uint8_t* row = s.pixels + static_cast<ptrdiff_t>(stored) * s.bytesPerRow;
    switch (s.bitsPerPixel) {
    case 1: {
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (column & 7));
        uint8_t& byte = row[column >> 3];
        byte = static_cast<uint8_t>((ink.index & 1) != 0 ? byte | mask : byte & ~mask);
        break;
    }
    case 4: {
        uint8_t& byte = row[column >> 1];
        byte = (column & 1) == 0 ? static_cast<uint8_t>((byte & 0x0F) | (ink.index << 4))
                                 : static_cast<uint8_t>((byte & 0xF0) | (ink.index & 0x0F));
        break;
    }
    case 8:
        row[column] = ink.index;
        break;
    default:  // 16, 24 and 32 bits: black is all bits zero
        std::fill_n(row + static_cast<ptrdiff_t>(column) * (s.bitsPerPixel / 8), s.bitsPerPixel / 8, 0);
        break;
    }
}

bool glyphPixelSet(const GdiFont& font, const GlyphImage& glyph, int32_t r, int32_t c) {
    const uint8_t* row = font.bits.data() + glyph.offset + static_cast<size_t>(r) * glyph.rowBytes;
    return (row[c >> 3] & (0x80 >> (c & 7))) != 0;
}

// The glyph's bitmap with its top-left pixel at (left, top), clipped to the surface.
void drawGlyph(const Ink& ink, const GdiFont& font, const GlyphImage& glyph, int64_t left,
               int64_t top) {
    const GdiSurface& s = *ink.surface;
    const int64_t firstRow = std::max<int64_t>(0, -top);
    const int64_t endRow = std::min<int64_t>(glyph.rows, s.height - top);
    const int64_t firstColumn = std::max<int64_t>(0, -left);
    const int64_t endColumn = std::min<int64_t>(glyph.width, s.width - left);
    for (int64_t r = firstRow; r < endRow; ++r)
        for (int64_t c = firstColumn; c < endColumn; ++c)
            if (glyphPixelSet(font, glyph, static_cast<int32_t>(r), static_cast<int32_t>(c)))
                plot(ink, static_cast<int32_t>(left + c), static_cast<int32_t>(top + r));
}

}  // namespace

bool surfaceUsable(const GdiSurface& surface) {
    const int32_t bits = surface.bitsPerPixel;
    const bool knownDepth = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    if (surface.pixels == nullptr || !knownDepth || surface.width <= 0 || surface.height <= 0)
        return false;
    const int64_t rowBytes = (static_cast<int64_t>(surface.width) * bits + 7) / 8;
    return surface.bytesPerRow >= rowBytes;
}

void drawText(const GdiSurface& surface, const GdiFont& font, int32_t x, int32_t y,
              const uint8_t* text, int32_t count) {
    const Ink ink{&surface, blackIndex(surface)};
    const int64_t baseline = static_cast<int64_t>(y) + font.metrics.tmAscent;
    int64_t pen = x;
    for (int32_t i = 0; i < count; ++i) {
        // Advances never go back, so once no glyph can reach the surface the rest is unseen.
        if (pen + font.minLeft >= surface.width) break;
        const GlyphImage& glyph = font.glyphs[text[i]];
        drawGlyph(ink, font, glyph, pen + glyph.left, baseline - glyph.top);
        pen += glyph.advance;
    }
}

}  // namespace gdi
