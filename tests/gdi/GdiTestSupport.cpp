/*
 * Gives the GDI tests a buffer to draw on and a way to tell what the drawing changed. A
 * TestSurface keeps a copy of its first bytes and hands the context a pointer past the front
 * guard; later queries compare the drawn buffer with that copy. Reading and writing a pixel share
 * one address calculation, so both row orders and every depth take the same path. The other
 * helpers swap an environment variable for a scope, ask fontconfig for a font file, read text
 * metrics and turn drawn text into a mask.
 */
#include "GdiTestSupport.h"

#include "tests/support/BytesAndPixels.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <cstring>

namespace gditest {

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value has to be copied before setenv or unsetenv runs, since either may invalidate
    // the pointer getenv returned.
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    // had_ keeps a variable that was set but empty apart from one that was not set; the first
    // comes back empty, the second is removed.
    if (had_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
}

std::string fontFile(const char* family) {
    std::string path;
    FcConfig* config = FcInitLoadConfigAndFonts();
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    // Both substitutions must run before FcFontMatch, which expects a pattern with aliases and
    // defaults filled in.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcChar8* file = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
        path = reinterpret_cast<const char*>(file);
    // file points into match, so the path is copied out before the match is destroyed.
    if (match != nullptr) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return path;
}

TEXTMETRICA metricsOf(HDC dc) {
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    return metrics;
}

std::vector<RGBQUAD> whiteBlackPalette() { return {{255, 255, 255, 0}, {0, 0, 0, 0}}; }

TestSurface::TestSurface(int32_t width, int32_t height, int32_t bitsPerPixel, bool bottomUp,
                         std::vector<RGBQUAD> palette, uint8_t fill, int32_t padding)
    : palette_(std::move(palette)) {
    const auto stride = static_cast<int32_t>(clptest::rowStride(bitsPerPixel, width)) + padding;
    bytes_.assign(kGuardBytes * 2 + static_cast<size_t>(stride) * height, fill);
    std::memset(bytes_.data(), kGuardValue, kGuardBytes);
    std::memset(bytes_.data() + bytes_.size() - kGuardBytes, kGuardValue, kGuardBytes);
    // Taken after the guards are written, so that comparing whole buffers covers them too.
    initial_ = bytes_;
    // The surface borrows the storage of bytes_ and palette_; neither vector may reallocate
    // without the pointers being set again.
    surface_ = GdiSurface{bytes_.data() + kGuardBytes, width, height, stride, bitsPerPixel,
                          bottomUp ? 1 : 0, palette_.empty() ? nullptr : palette_.data(),
                          static_cast<int32_t>(palette_.size())};
    dc_ = gdiCreateSurfaceDC(&surface_);
}

TestSurface::~TestSurface() {
    if (dc_ != nullptr) gdiDeleteDC(dc_);
}

size_t TestSurface::bitOffset(int32_t column, int32_t row) const {
    // Row 0 of a bottom-up picture 4 rows high is stored row 3.
    const int32_t stored = surface_.bottomUp != 0 ? surface_.height - 1 - row : row;
    return (kGuardBytes + static_cast<size_t>(stored) * surface_.bytesPerRow) * 8 +
           static_cast<size_t>(column) * surface_.bitsPerPixel;
}

uint32_t TestSurface::pixelIn(const std::vector<uint8_t>& bytes, int32_t column, int32_t row) const {
    const size_t bit = bitOffset(column, row);
    const int32_t bits = surface_.bitsPerPixel;
    if (bits < 8) {
        // The leftmost pixel sits in the highest bits: at 4 bits, column 0 is shifted by 4 and
        // column 1 by 0.
        const int32_t shift = 8 - bits - static_cast<int32_t>(bit % 8);
        return (bytes[bit / 8] >> shift) & ((1u << bits) - 1);
    }
    uint32_t value = 0;
    for (int32_t i = 0; i < bits / 8; ++i) value |= static_cast<uint32_t>(bytes[bit / 8 + i]) << (8 * i);
    return value;
}

void TestSurface::setPixelIn(std::vector<uint8_t>& bytes, int32_t column, int32_t row,
                             uint32_t value) const {
    const size_t bit = bitOffset(column, row);
    const int32_t bits = surface_.bitsPerPixel;
    if (bits < 8) {
        const int32_t shift = 8 - bits - static_cast<int32_t>(bit % 8);
        const uint32_t mask = ((1u << bits) - 1) << shift;
        bytes[bit / 8] = static_cast<uint8_t>((bytes[bit / 8] & ~mask) | ((value << shift) & mask));
        return;
    }
    for (int32_t i = 0; i < bits / 8; ++i) bytes[bit / 8 + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t TestSurface::pixel(int32_t column, int32_t row) const { return pixelIn(bytes_, column, row); }

uint32_t TestSurface::initialPixel(int32_t column, int32_t row) const {
    return pixelIn(initial_, column, row);
}

void TestSurface::setPalette(std::vector<RGBQUAD> palette, int32_t count) {
    // Moving the vector in replaces the storage, so the surface's pointer is renewed.
    palette_ = std::move(palette);
    surface_.palette = palette_.data();
    surface_.paletteCount = count;
}

std::vector<uint8_t> TestSurface::changed() const {
    std::vector<uint8_t> mask(static_cast<size_t>(width()) * height());
    for (int32_t r = 0; r < height(); ++r)
        for (int32_t c = 0; c < width(); ++c)
            mask[static_cast<size_t>(r) * width() + c] = pixel(c, r) != initialPixel(c, r);
    return mask;
}

bool TestSurface::outsideUntouched() const {
    // Puts the first pixels back into a copy; a difference that remains lies in a guard, row
    // padding or spare bits.
    std::vector<uint8_t> restored = bytes_;
    for (int32_t r = 0; r < height(); ++r)
        for (int32_t c = 0; c < width(); ++c) setPixelIn(restored, c, r, initialPixel(c, r));
    return restored == initial_;
}

std::vector<uint8_t> inkOf(int32_t width, int32_t height, int32_t x, int32_t y, const std::string& text) {
    TestSurface surface(width, height, 1, false, whiteBlackPalette(), 0);
    TextOutA(surface.dc(), x, y, text.data(), static_cast<int>(text.size()));
    return surface.changed();
}

}  // namespace gditest
