// Little-endian fields and the pixels of stored bitmap rows, as tests and fuzz targets read
// and write them. Header-only, so that the fuzz build, which has no test libraries, uses it
// too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace clptest {

constexpr uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

constexpr uint32_t le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void putLe16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

inline void putLe32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Bytes of one stored row: whole 32-bit words. In 64 bits, so that no width wraps it.
constexpr uint64_t rowStride(uint64_t bitsPerPixel, uint64_t width) {
    return (bitsPerPixel * width + 31) / 32 * 4;
}

// Pixel `x` of a row of 1, 4 or 8 bits: the leftmost pixel in the high bits of its byte.
constexpr uint8_t pixelAt(const uint8_t* row, uint32_t bitsPerPixel, size_t x) {
    return bitsPerPixel == 1   ? static_cast<uint8_t>((row[x / 8] >> (7 - x % 8)) & 1)
           : bitsPerPixel == 4 ? static_cast<uint8_t>(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F)
                               : row[x];
}

// Sets pixel `x` of a row of 1, 4 or 8 bits to `index`, leaving the other pixels alone.
inline void setPixel(uint8_t* row, uint32_t bitsPerPixel, size_t x, uint8_t index) {
    if (bitsPerPixel == 1) {
        const auto bit = static_cast<uint8_t>(0x80 >> (x % 8));
        row[x / 8] = static_cast<uint8_t>((index & 1) != 0 ? row[x / 8] | bit : row[x / 8] & ~bit);
    } else if (bitsPerPixel == 4) {
        const int shift = x % 2 == 0 ? 4 : 0;
        row[x / 2] = static_cast<uint8_t>((row[x / 2] & ~(0x0F << shift)) | (index & 0x0F) << shift);
    } else {
        row[x] = index;
    }
}

}  // namespace clptest
