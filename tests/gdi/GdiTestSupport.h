// Surfaces with guard bytes around them, settings that restore themselves, and font files
// located the way the stand-in locates its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gdi/LinuxGdi.h"

namespace gditest {

// Sets (or, with nullptr, clears) an environment variable and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_;
    std::string old_;
};

// The file fontconfig matches for `family`; empty when none.
std::string fontFile(const char* family);

TEXTMETRICA metricsOf(HDC dc);

// A surface inside a larger buffer: guard bytes before and after, and `padding` spare
// bytes at the end of every row beyond the 4-byte-rounded stride. Owns a context on it.
class TestSurface {
public:
    TestSurface(int32_t width, int32_t height, int32_t bitsPerPixel, bool bottomUp,
                std::vector<RGBQUAD> palette, uint8_t fill, int32_t padding = 0);
    ~TestSurface();
    TestSurface(const TestSurface&) = delete;
    TestSurface& operator=(const TestSurface&) = delete;

    HDC dc() const { return dc_; }
    const GdiSurface& surface() const { return surface_; }
    int32_t width() const { return surface_.width; }
    int32_t height() const { return surface_.height; }

    // The pixel at (column, row), rows counted from the top of the picture.
    uint32_t pixel(int32_t column, int32_t row) const;
    uint32_t initialPixel(int32_t column, int32_t row) const;
    // Changes the palette in place, as the surface's maker may after making the context.
    void setPalette(std::vector<RGBQUAD> palette, int32_t count);
    // 1 where a pixel differs from its first value, top row first.
    std::vector<uint8_t> changed() const;
    // Every byte and bit outside the picture's pixels is as it was.
    bool outsideUntouched() const;

private:
    uint32_t pixelIn(const std::vector<uint8_t>& bytes, int32_t column, int32_t row) const;
    void setPixelIn(std::vector<uint8_t>& bytes, int32_t column, int32_t row, uint32_t value) const;
    size_t bitOffset(int32_t column, int32_t row) const;

    std::vector<RGBQUAD> palette_;
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> initial_;
    GdiSurface surface_{};
    HDC dc_ = nullptr;
};

constexpr size_t kGuardBytes = 32;
constexpr uint8_t kGuardValue = 0xA5;

std::vector<RGBQUAD> whiteBlackPalette();

// Ink of `text` drawn at (x, y) into a fresh 1-bit top-down surface.
std::vector<uint8_t> inkOf(int32_t width, int32_t height, int32_t x, int32_t y, const std::string& text);

}  // namespace gditest
