// The decoder against a reading of one pixel at a time, on random run-length streams over
// rows wide enough for its block writes: short runs of both kinds, long ones, ends of line,
// deltas, early ends, and the faults (runs out of their row, deltas out of the picture,
// cut-off codes). Every stream must give the reading's code, and every good one its pixels,
// the row bytes past the width left zero.
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "hostside/Decoder.h"
#include "quorvel/Quorvel.h"
#include "tests/hostside/HostsideTestSupport.h"
#include "tests/support/KernelCheck.h"
#include "tests/support/ReferenceRunLength.h"

namespace {

using hosttest::Bytes;

// Codes drawn mostly as a picture's would be, with a fault now and then.
Bytes randomStream(std::mt19937& random, bool nibbles) {
    Bytes stream;
    auto below = [&](uint32_t n) { return static_cast<uint8_t>(random() % n); };
    auto absoluteRun = [&](uint8_t count) {  // the code, its bytes and the pad
        const uint32_t bytes = nibbles ? (count + 1u) / 2 : count;
        stream.insert(stream.end(), {0, count});
        for (uint32_t b = 0; b < bytes + (bytes & 1); ++b) stream.push_back(below(256));
    };
    const int32_t codes = 1 + int32_t(random() % 200);
    for (int32_t i = 0; i < codes; ++i) {
        const uint32_t kind = random() % 100;
        if (kind < 40) {  // a short encoded run, sometimes odd for 4 bits
            stream.insert(stream.end(), {uint8_t(1 + below(nibbles ? 33 : 32)), below(256)});
        } else if (kind < 75) {
            absoluteRun(uint8_t(3 + below(34)));
        } else if (kind < 82) {  // a long run of either kind
            const uint8_t count = uint8_t(33 + below(223));
            if (random() % 2 == 0) stream.insert(stream.end(), {count, below(256)});
            else absoluteRun(count);
        } else if (kind < 92) {
            stream.insert(stream.end(), {0, 0});
        } else if (kind < 98) {  // mostly small deltas, now and then one out of the picture
            stream.insert(stream.end(), {0, 2, below(random() % 8 == 0 ? 255 : 12), below(random() % 8 == 0 ? 255 : 2)});
        } else {
            stream.insert(stream.end(), {0, 1});
        }
    }
    // Every tenth stream cut off anywhere.
    if (random() % 10 == 0 && !stream.empty()) stream.resize(random() % stream.size());
    return stream;
}

uint8_t decodedPixel(const uint8_t* row, int32_t x, bool nibbles) {
    if (!nibbles) return row[x];
    return uint8_t((x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2]) & 15);
}

TEST(DecoderStreams, AgreeWithAPixelAtATimeReading) {
    std::mt19937 random(20261225);
    const int32_t widths[] = {32, 33, 47, 64, 100, 255, 301};
    for (int trial = 0; trial < 4000; ++trial) {
        const bool nibbles = trial % 2 == 1;
        const int32_t width = widths[random() % 7];
        const int32_t height = 1 + int32_t(random() % 6);
        const Bytes stream = randomStream(random, nibbles);
        const clptest::ReferencePicture want =
            clptest::referenceRunLengths(stream.data(), uint32_t(stream.size()), width, height, nibbles);
        BitmapDescriptor record{};
        const Bytes file = hosttest::bmpFile(width, height, nibbles ? 4 : 8, nibbles ? 2 : 1, stream);
        const int32_t got = hosttest::decodeBytes(file, &record);
        ASSERT_EQ(got, want.result) << "trial " << trial;
        if (got != DECODE_OK) {
            EXPECT_EQ(qvBitmapRow(&record, 0), nullptr);
            continue;
        }
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* row = qvBitmapRow(&record, y);
            for (int32_t x = 0; x < width; ++x)
                ASSERT_EQ(decodedPixel(row, x, nibbles), want.pixels[size_t(y) * width + x])
                    << "trial " << trial << ", pixel " << x << " of row " << y;
            const int32_t usedBytes = nibbles ? (width + 1) / 2 : width;
            for (int32_t b = usedBytes; b < record.bytesPerRow; ++b) ASSERT_EQ(row[b], 0) << "padding";
            if (nibbles && width % 2 == 1) {
                ASSERT_EQ(row[width / 2] & 15, 0) << "padding nibble";
            }
        }
        hostFreeBitmap(&record);
    }
    EXPECT_TRUE(clptest::kernelIsClean());
}

}  // namespace
