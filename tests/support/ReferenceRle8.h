// The RLE8 codes of one row by the encoder's rules, taken one byte at a time with the
// current value, its repeat count and the pending stretch: a slow, plain reading that the
// fast encoder is held to, by the tests and by the fuzz target. Header-only, so that the
// fuzz build, which has no test libraries, can use it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace clptest {
namespace rle8reference {

inline void putRun(std::vector<uint8_t>& out, size_t count, uint8_t value) {
    for (; count > 255; count -= 255) out.insert(out.end(), {255, value});
    out.insert(out.end(), {static_cast<uint8_t>(count), value});
}

inline void putAbsolute(std::vector<uint8_t>& out, const uint8_t* bytes, size_t count) {
    out.insert(out.end(), {0, static_cast<uint8_t>(count)});
    out.insert(out.end(), bytes, bytes + count);
    if (count % 2 != 0) out.push_back(bytes[count - 1]);
}

// Absolute pieces of 255 from the front; a rest of one or two bytes as runs of one.
inline void putStretch(std::vector<uint8_t>& out, std::vector<uint8_t>& stretch) {
    const uint8_t* bytes = stretch.data();
    size_t left = stretch.size();
    for (; left > 255; left -= 255, bytes += 255) putAbsolute(out, bytes, 255);
    if (left >= 3) {
        putAbsolute(out, bytes, left);
    } else {
        for (size_t i = 0; i < left; ++i) putRun(out, 1, bytes[i]);
    }
    stretch.clear();
}

}  // namespace rle8reference

// Rows of 0 and 1 bytes give the end code alone and (1, v) before it.
inline std::vector<uint8_t> referenceRle8Row(const uint8_t* row, size_t length, bool lastRow) {
    using rle8reference::putRun;
    using rle8reference::putStretch;
    std::vector<uint8_t> out, stretch;
    if (length == 1) putRun(out, 1, row[0]);
    if (length >= 2) {
        uint8_t current = row[0];
        size_t repeats = 0;
        for (size_t i = 1; i < length; ++i) {
            const uint8_t b = row[i];
            const bool atEnd = i == length - 1;
            if (b == current) {
                ++repeats;
                if (atEnd) {
                    putStretch(out, stretch);
                    putRun(out, repeats + 1, current);
                }
            } else if (repeats > 0) {
                putStretch(out, stretch);
                putRun(out, repeats + 1, current);
                if (atEnd) putRun(out, 1, b);
                repeats = 0;
            } else {
                stretch.push_back(current);
                if (atEnd) {
                    putStretch(out, stretch);
                    putRun(out, 1, b);
                }
            }
            current = b;
        }
    }
    out.insert(out.end(), {0, static_cast<uint8_t>(lastRow ? 1 : 0)});
    return out;
}

inline std::vector<uint8_t> referenceRle8Row(const std::vector<uint8_t>& row, bool lastRow) {
    return referenceRle8Row(row.data(), row.size(), lastRow);
}

}  // namespace clptest
