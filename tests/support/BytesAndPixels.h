// The host side's little-endian fields and the pixels of stored bitmap rows, as tests and
// fuzz targets read and write them. Header-only, so that the fuzz build, which has no test
// libraries, uses it too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostside/LittleEndian.h"

namespace clptest {

using hostside::le16;
using hostside::le32;
using hostside::putLe16;
using hostside::putLe32;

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
