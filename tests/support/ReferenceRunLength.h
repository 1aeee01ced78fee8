// RLE8 and RLE4 streams read one pixel at a time, by the rules the host's decoder states
// (Decoder.h): the plain reading that its block writes must agree with, pixel for pixel
// and code for code, on every stream.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "hostside/Decoder.h"

namespace clptest {

struct ReferencePicture {
    int32_t result;               // a DECODE_ code
    std::vector<uint8_t> pixels;  // width x height indices, bottom row first; unpainted 0
};

inline ReferencePicture referenceRunLengths(const uint8_t* data, uint32_t size, int32_t width,
                                            int32_t height, bool nibbles) {
    ReferencePicture picture{DECODE_OK, std::vector<uint8_t>(size_t(width) * size_t(height), 0)};
    const int64_t stride = (int64_t(nibbles ? 4 : 8) * width + 31) / 32 * 4;
    const int64_t rowPixels = stride * (nibbles ? 2 : 1);
    int64_t x = 0, y = 0;
    auto paint = [&](int64_t at, uint8_t value) {
        if (at < width) picture.pixels[size_t(y * width + at)] = value;
    };
    auto fail = [&](int32_t code) {
        picture.result = code;
        return picture;
    };
    uint32_t at = 0;
    while (at < size) {
        if (size - at < 2) return fail(DECODE_TRUNCATED);
        const uint8_t first = data[at], second = data[at + 1];
        at += 2;
        if (first != 0) {
            if (y >= height || first > rowPixels - x) return fail(DECODE_RUN_OUTSIDE);
            for (int64_t i = 0; i < first; ++i)
                paint(x + i, !nibbles ? second : uint8_t(i % 2 == 0 ? second >> 4 : second & 15));
            x += first;
        } else if (second == 0) {
            x = 0;
            y = std::min<int64_t>(y + 1, height);
        } else if (second == 1) {
            break;
        } else if (second == 2) {
            if (size - at < 2) return fail(DECODE_TRUNCATED);
            const int64_t dx = data[at], dy = data[at + 1];
            at += 2;
            if (dx > width - x || dy > height - y) return fail(DECODE_DELTA_OUTSIDE);
            x += dx;
            y += dy;
        } else {
            if (y >= height || second > rowPixels - x) return fail(DECODE_RUN_OUTSIDE);
            const uint32_t bytes = nibbles ? (second + 1u) / 2 : second;
            if (size - at < bytes) return fail(DECODE_TRUNCATED);
            for (uint32_t i = 0; i < second; ++i) {
                const uint8_t byte = data[at + (nibbles ? i / 2 : i)];
                paint(x + i, !nibbles ? byte : uint8_t(i % 2 == 0 ? byte >> 4 : byte & 15));
            }
            x += second;
            at += std::min(bytes + (bytes & 1), size - at);
        }
    }
    return picture;
}

}  // namespace clptest
