// A font as the GDI stand-in draws it: the metrics GetTextMetricsA reports and one
// monochrome bitmap for each of the 256 Windows-1252 characters, rendered once when the
// font is loaded. After loading nothing in it changes, so threads share it freely.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/Gdi.h"

namespace gdi {

// One character's bitmap, 1 bit per pixel, most significant bit leftmost, rows top first.
struct GlyphImage {
    int32_t left;      // from the pen to the bitmap's left column
    int32_t top;       // from the baseline up to the bitmap's top row
    int32_t width;
    int32_t rows;
    int32_t rowBytes;
    int32_t advance;   // whole pixels the pen moves on
    uint32_t offset;   // of the first row in GdiFont::bits
};

struct GdiFont {
    std::string path;
    int32_t pixelSize = 0;
    bool loaded = false;  // false: the file could not be used, and is not tried again
    TEXTMETRICA metrics{};
    GlyphImage glyphs[256]{};
    std::vector<uint8_t> bits;
    int32_t minLeft = 0;  // smallest GlyphImage::left, so drawing can stop past the right edge
};

// Em height in pixels when no setting names one. Text is measured as tmAveCharWidth a
// character, so the default font is fixed-pitch, and at this size every glyph of DejaVu Sans
// Mono for Windows-1252 keeps its ink inside its cell: 9 pixels wide, tmHeight 18 high. The
// sizes nearer Wine's default font (16 / 7) let some glyphs (R, accented capitals, ...) run
// a pixel past the cell's right edge or above its top; 15 is the smallest that holds.
constexpr int32_t kDefaultPixelSize = 15;
constexpr int32_t kMinPixelSize = 4;
constexpr int32_t kMaxPixelSize = 256;

// Loads a scalable font file at `pixelSize` pixels per em; false when FreeType cannot open
// it, size it or map Unicode through it.
bool loadGdiFont(const std::string& path, int32_t pixelSize, GdiFont& font);

// The file fontconfig picks for "DejaVu Sans Mono", asking for a monospaced face; empty when
// it finds none.
std::string locateDefaultFont();

// Unicode code point of a Windows-1252 byte; 0 for bytes that have no printable character
// (C0 controls, DEL and the five bytes cp1252 leaves undefined).
uint32_t cp1252ToUnicode(uint8_t byte);

}  // namespace gdi
