// The decoder on BMP files other writers made (ImageMagick, Pillow, a script that follows
// the published layouts: tests/fixtures/bmp), against the pixels an independent reader
// sees in each: red, green, blue, alpha, top row first, within the manifest's tolerance.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "hostside/Decoder.h"
#include "quorvel/Quorvel.h"
#include "tests/hostside/HostsideTestSupport.h"
#include "tests/support/CaseName.h"
#include "tests/support/KernelCheck.h"
#include "tests/support/TempFile.h"

namespace {

using hosttest::Bytes;

struct OtherWriterFile {
    const char* name;
    int tolerance;  // 1 where a channel has other than 8 bits: readers scale those differently
};

void PrintTo(const OtherWriterFile& file, std::ostream* out) { *out << file.name; }

Bytes readOtherWriter(const std::string& name) {
    return clptest::fileBytes(std::string(CLP_OTHER_WRITERS_FIXTURES) + "/" + name);
}

// The decoded picture as red, green, blue, alpha: indices through the palette, 16 bits as
// the 5-5-5 the decoder leaves, 32 bits as its blue, green, red, alpha.
Bytes rgbaPixels(BitmapDescriptor* record) {
    RGBQUAD palette[256] = {};
    if (record->bitsPerPixel <= 8) qvBitmapPalette(record, palette, 256);
    const Bytes pixels = hosttest::topDownPixels(record);
    Bytes out;
    if (record->bitsPerPixel <= 8) {
        for (uint8_t index : pixels)
            out.insert(out.end(), {palette[index].rgbRed, palette[index].rgbGreen, palette[index].rgbBlue, 255});
    } else if (record->bitsPerPixel == 24) {
        for (size_t i = 0; i + 2 < pixels.size(); i += 3)
            out.insert(out.end(), {pixels[i], pixels[i + 1], pixels[i + 2], 255});
    } else if (record->bitsPerPixel == 32) {
        out = pixels;
    } else if (record->bitsPerPixel == 16) {
        Bytes bgra(4 * static_cast<size_t>(record->width));
        for (int32_t y = record->height - 1; y >= 0; --y) {
            unpackBitFieldRow(qvBitmapRow(record, y), 16, record->width, defaultChannelMasks(16), bgra.data());
            for (size_t i = 0; i < bgra.size(); i += 4)
                out.insert(out.end(), {bgra[i + 2], bgra[i + 1], bgra[i], bgra[i + 3]});
        }
    }
    return out;
}

class OtherWriter : public ::testing::TestWithParam<OtherWriterFile> {};

TEST_P(OtherWriter, DecodesToTheIndependentReadersPixels) {
    const OtherWriterFile& fixture = GetParam();
    const Bytes file = readOtherWriter(std::string(fixture.name) + ".bmp");
    const Bytes expected = readOtherWriter(std::string(fixture.name) + ".rgba");
    ASSERT_FALSE(file.empty());
    ASSERT_FALSE(expected.empty());
    BitmapDescriptor record{};
    ASSERT_EQ(hosttest::decodeBytes(file, &record), DECODE_OK);
    const Bytes actual = rgbaPixels(&record);
    ASSERT_EQ(actual.size(), expected.size());
    int worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < actual.size(); ++i) {
        const int difference = std::abs(int(actual[i]) - int(expected[i]));
        if (difference > worst) {
            worst = difference;
            worstAt = i;
        }
    }
    EXPECT_LE(worst, fixture.tolerance) << "pixel " << worstAt / 4 << ", channel " << worstAt % 4;
    hostFreeBitmap(&record);
    EXPECT_TRUE(clptest::kernelIsClean());
}

// Listed from the fixtures' manifest.json when the build is configured.
const OtherWriterFile kOtherWriterFiles[] = {
#include "OtherWriterFiles.inc"
};

INSTANTIATE_TEST_SUITE_P(Files, OtherWriter, ::testing::ValuesIn(kOtherWriterFiles),
                         clptest::CaseNamed());

}  // namespace
