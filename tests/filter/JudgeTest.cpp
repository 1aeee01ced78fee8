// Entries judged by Pillow: run-length entries written by ImageMagick, loaded through the
// filter and the host's decoder, against the pixels Pillow reads from the same BMP file;
// and entries with every header size Pillow reads, against Pillow's picture of the same
// packed DIB.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hostside/Decoder.h"
#include "tests/filter/FilterTestSupport.h"
#include "tests/support/ExternalTool.h"
#include "tests/support/KernelCheck.h"
#include "tests/support/CaseName.h"

namespace clptest {
namespace {

struct JudgeCase {
    const char* name;
    std::vector<std::string> picture;  // ImageMagick's description of the picture, word by word
};

void PrintTo(const JudgeCase& c, std::ostream* out) { *out << c.name; }

class Rle8JudgeTest : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(Rle8JudgeTest, RowsArePillowsPalettePixels) {
    const TempFile bmp = TempFile::unused("magick");
    const TempFile indices = TempFile::unused("pillow");
    const std::string bmpPath = bmp.path() + ".bmp";
    std::vector<std::string> arguments = GetParam().picture;
    arguments.insert(arguments.end(), {"-compress", "RLE", "BMP3:" + bmpPath});
    const int made = runProgram(kConvert, arguments, "2>/dev/null");
    if (made == 127) CLP_SKIP_WITHOUT("ImageMagick is not installed");
    ASSERT_EQ(made, 0) << "ImageMagick could not write " << GetParam().name;
    // Pillow's palette indices, bottom row first, one byte per pixel.
    const bool judged = runPython({"-c",
                                   "from PIL import Image; import sys; "
                                   "im = Image.open(sys.argv[1]); assert im.mode == 'P'; "
                                   "open(sys.argv[2], 'wb').write(im.transpose(Image.FLIP_TOP_BOTTOM).tobytes())",
                                   bmpPath, indices.path()}) == 0;
    const Bytes file = fileBytes(bmpPath);
    std::remove(bmpPath.c_str());
    if (!judged && !pillowImportable()) CLP_SKIP_WITHOUT("Pillow is not installed");
    ASSERT_TRUE(judged) << "Pillow could not read ImageMagick's file";
    ASSERT_GT(file.size(), 54u);
    ASSERT_EQ(readLe32(file, 14 + 16), 1u) << "ImageMagick wrote no RLE8 stream";
    const int32_t width = static_cast<int32_t>(readLe32(file, 18));
    const int32_t height = static_cast<int32_t>(readLe32(file, 22));
    const Bytes expected = indices.contents();
    ASSERT_EQ(expected.size(), static_cast<size_t>(width) * static_cast<size_t>(height));

    const TempFile clp(ClpFileBuilder().dib(Bytes(file.begin() + 14, file.end())).bytes());
    HostBitmap bitmap(width, height, 8);
    RowRecorder recorder;
    ASSERT_EQ(loadFile(clp, bitmap.record(), &recorder, decodeFromMemory), RC_OK);
    ASSERT_EQ(recorder.rows.size(), static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        const Bytes row(recorder.rows[y].bytes.begin(), recorder.rows[y].bytes.begin() + width);
        EXPECT_EQ(row, Bytes(expected.begin() + y * width, expected.begin() + (y + 1) * width)) << "row " << y;
    }
    EXPECT_TRUE(kernelIsClean(0, 1));
}

const JudgeCase kJudgeCases[] = {
    {"GradientOddWidth", {"-size", "61x23", "gradient:red-blue", "-type", "Palette", "-colors", "40"}},
    {"Plasma", {"-seed", "7", "-size", "200x90", "plasma:fractal", "-type", "Palette", "-colors", "200"}},
    {"FlatRuns", {"-size", "300x40", "xc:white", "-fill", "black", "-draw", "rectangle 10,5 280,30", "-type", "Palette"}},
};

INSTANTIATE_TEST_SUITE_P(Table, Rle8JudgeTest, ::testing::ValuesIn(kJudgeCases),
                         clptest::CaseNamed());

// ---- bitmap headers of every size Pillow reads, top-down rows among them

// What the host made of the load: delivered rows (bottom row first) through the installed
// palette, or 24-bit rows as they are, as red, green, blue, top row first.
Bytes loadedRgb(const RowRecorder& recorder, const std::vector<uint32_t>& palette, int32_t width,
                uint16_t bits) {
    Bytes rgb;
    for (auto row = recorder.rows.rbegin(); row != recorder.rows.rend(); ++row) {
        for (int32_t x = 0; x < width; ++x) {
            uint32_t colour = 0;
            if (bits == 24) {
                const uint8_t* p = row->bytes.data() + 3 * x;
                colour = p[0] | (p[1] << 8) | (p[2] << 16);
            } else {
                const uint32_t bit = static_cast<uint32_t>(x) * bits;
                const uint32_t index = (row->bytes[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                colour = index < palette.size() ? palette[index] : 0xFF000000u;
            }
            rgb.insert(rgb.end(), {static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                                   static_cast<uint8_t>(colour)});
        }
    }
    return rgb;
}

struct HeaderJudgeCase {
    const char* name;
    uint32_t headerSize;
    uint16_t bits;
    int32_t height;  // negative: top-down
};

void PrintTo(const HeaderJudgeCase& c, std::ostream* out) { *out << c.name; }

class HeaderJudgeTest : public ::testing::TestWithParam<HeaderJudgeCase> {};

// The same payload read by Pillow and loaded by the filter gives the same picture: the
// test builder's layouts and the filter's reading of them, judged by a reader of neither.
TEST_P(HeaderJudgeTest, LoadsThePictureThatPillowReads) {
    const HeaderJudgeCase& c = GetParam();
    constexpr int32_t width = 7;
    const int32_t rows = c.height < 0 ? -c.height : c.height;
    DibFields fields = dibFields(width, c.height, c.bits);
    fields.headerSize = c.headerSize;
    fields.pixels = patternRows(width, rows, c.bits, 11);
    const ClpFileBuilder builder = ClpFileBuilder().other(2).dib(makeDib(fields));
    const TempFile clp(builder.bytes());
    const TempFile judged = TempFile::unused("pillow");
    // Pillow's picture of the packed DIB: red, green, blue, top row first.
    if (runPython({"-c",
                   "from PIL import Image; import io, sys; "
                   "data = open(sys.argv[1], 'rb').read()[int(sys.argv[2]):]; "
                   "im = Image.open(io.BytesIO(data), formats=['DIB']); "
                   "open(sys.argv[3], 'wb').write(im.convert('RGB').tobytes())",
                   clp.path(), std::to_string(builder.payloadOffset(1)), judged.path()}) != 0) {
        if (!pillowImportable()) CLP_SKIP_WITHOUT("Pillow is not installed");
        FAIL() << "Pillow could not read the packed DIB";
    }
    HostBitmap bitmap(width, rows, c.bits);
    RowRecorder recorder;
    ASSERT_EQ(loadFile(clp, bitmap.record(), &recorder, decodeFromMemory), RC_OK);
    EXPECT_EQ(loadedRgb(recorder, bitmap.palette(), width, c.bits), judged.contents());
    EXPECT_TRUE(kernelIsClean(0, 1));
}

// Pillow reads headers of 12, 40, 64, 108 and 124 bytes.
const HeaderJudgeCase kHeaderJudgeCases[] = {
    {"Core1Bit", 12, 1, 5},       {"Core4Bit", 12, 4, 5},       {"Core8Bit", 12, 8, 5},
    {"Core24Bit", 12, 24, 5},     {"Info8BitTopDown", 40, 8, -5}, {"Os2Of64Bits4", 64, 4, 5},
    {"Os2Of64TopDown", 64, 24, -5}, {"V4Header8Bit", 108, 8, 5}, {"V4Header24BitTopDown", 108, 24, -5},
    {"V5Header1Bit", 124, 1, 5},  {"V5Header8BitTopDown", 124, 8, -5}, {"V5Header24Bit", 124, 24, 5},
};

INSTANTIATE_TEST_SUITE_P(Table, HeaderJudgeTest, ::testing::ValuesIn(kHeaderJudgeCases),
                         clptest::CaseNamed());

}  // namespace
}  // namespace clptest

#endif
