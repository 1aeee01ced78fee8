// Run-length entries written by ImageMagick, loaded through the filter and the host's
// decoder, and judged against the pixels Pillow reads from the same BMP file.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <cstdio>
#include <cstdlib>

#include "hostside/Decoder.h"
#include "tests/filter/FilterTestSupport.h"
#include "tests/support/KernelCheck.h"

namespace clptest {
namespace {

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

struct JudgeCase {
    const char* name;
    const char* picture;  // ImageMagick's description of the picture
};

void PrintTo(const JudgeCase& c, std::ostream* out) { *out << c.name; }

class Rle8JudgeTest : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(Rle8JudgeTest, RowsArePillowsPalettePixels) {
    const TempFile bmp = TempFile::unused("magick");
    const TempFile indices = TempFile::unused("pillow");
    const std::string bmpPath = bmp.path() + ".bmp";
    if (!run("/usr/bin/convert " + std::string(GetParam().picture) +
             " -compress RLE BMP3:" + bmpPath + " 2>/dev/null"))
        GTEST_SKIP() << "ImageMagick is not installed";
    // Pillow's palette indices, bottom row first, one byte per pixel.
    const bool judged = run("/usr/bin/python3 -c \"from PIL import Image; import sys; "
                            "im = Image.open(sys.argv[1]); assert im.mode == 'P'; "
                            "open(sys.argv[2], 'wb').write(im.transpose(Image.FLIP_TOP_BOTTOM).tobytes())\" " +
                            bmpPath + " " + indices.path());
    const Bytes file = fileBytes(bmpPath);
    std::remove(bmpPath.c_str());
    if (!judged) GTEST_SKIP() << "Pillow is not installed";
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
    {"GradientOddWidth", "-size 61x23 gradient:red-blue -type Palette -colors 40"},
    {"Plasma", "-seed 7 -size 200x90 plasma:fractal -type Palette -colors 200"},
    {"FlatRuns", "-size 300x40 xc:white -fill black -draw 'rectangle 10,5 280,30' -type Palette"},
};

INSTANTIATE_TEST_SUITE_P(Table, Rle8JudgeTest, ::testing::ValuesIn(kJudgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace clptest

#endif
