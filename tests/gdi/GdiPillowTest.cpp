// Rendering judged by Pillow: the same font file at the same size, drawn by an independent
// program, must give exactly the same pixels.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "GdiTestSupport.h"
#include "tests/support/ExternalTool.h"
#include "tests/support/BytesAndPixels.h"
#include "tests/support/CaseName.h"

namespace {

using gditest::ScopedEnv;
using gditest::TestSurface;

// Text is drawn with TextOutA and again by a Python script using Pillow, and the differing pixels
// are counted. The script receives the font file, size, picture size, baseline and text as
// arguments, and its picture comes back through a temporary PBM file. The text travels as hex
// digits so that quotes and bytes above 0x7F pass through the command line unchanged. Without
// Pillow the tests are skipped.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) {
        // The loop variable is unsigned, so 0xE9 splits into 14 and 9 and gives "e9"; a negative
        // char would index outside the digits.
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Reads Pillow's P4 file into one byte per pixel, 1 for black, top row first.
bool readPbm(const std::string& path, int32_t width, int32_t height, std::vector<uint8_t>& ink) {
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int32_t w = 0, h = 0;
    file >> magic >> w >> h;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more would
    // swallow pixel bytes that happen to equal a space or newline.
    file.get();
    if (!file || magic != "P4" || w != width || h != height) return false;
    // P4 rows are padded to whole bytes, so 2100 pixels take 263.
    const int32_t rowBytes = (width + 7) / 8;
    std::vector<char> bits(static_cast<size_t>(rowBytes) * height);
    if (!file.read(bits.data(), static_cast<std::streamsize>(bits.size()))) return false;
    ink.assign(static_cast<size_t>(width) * height, 0);
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c)
            ink[static_cast<size_t>(r) * width + c] = clptest::pixelAt(
                reinterpret_cast<const uint8_t*>(bits.data()) + static_cast<size_t>(r) * rowBytes, 1, c);
    return true;
}

struct PillowCase {
    const char* what;
    const char* family;
    // The script is always given this size, but the environment only when named is true; otherwise
    // it must equal the default font's own size, 15.
    int32_t pixels;
    std::string text;
    bool named = true;  // false: the stand-in draws with its default font, no setting made
};

void PrintTo(const PillowCase& c, std::ostream* os) { *os << c.what; }

class GdiPillow : public ::testing::TestWithParam<PillowCase> {};

TEST_P(GdiPillow, SamePixelsAsPillow) {
    if (!clptest::pillowImportable())
        CLP_SKIP_WITHOUT(std::string("Pillow is not importable by ") + clptest::kPython);
    const PillowCase& c = GetParam();
    const std::string font = gditest::fontFile(c.family);
    ASSERT_FALSE(font.empty());
    // A null value clears the variable, so the default font is used even if the caller's
    // environment names another.
    ScopedEnv fontSetting("CLP_GDI_FONT", c.named ? font.c_str() : nullptr);
    ScopedEnv sizeSetting("CLP_GDI_FONT_SIZE", c.named ? std::to_string(c.pixels).c_str() : nullptr);
    // The longest text has 218 characters, which at 9 pixels each end at column 1965, inside the
    // picture.
    constexpr int32_t width = 2100, height = 40, x = 3, y = 4;
    TestSurface surface(width, height, 1, true, gditest::whiteBlackPalette(), 0);
    ASSERT_EQ(TextOutA(surface.dc(), x, y, c.text.data(), static_cast<int>(c.text.size())), 1);
    // TextOutA takes the top of the cell while the script is given the baseline, so the ascent is
    // added to make both draw at the same height.
    const int32_t baseline = y + gditest::metricsOf(surface.dc()).tmAscent;

    // mkstemp writes the unique name over the X characters, so this has to be a writable array.
    char out[] = "/tmp/gdi-pillow-XXXXXX";
    const int fd = mkstemp(out);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::vector<std::string> arguments{
        CLP_GDI_PILLOW_SCRIPT, font, std::to_string(c.pixels), std::to_string(width), std::to_string(height),
        std::to_string(x), std::to_string(baseline), hex(c.text), out};
    const int status = clptest::runPython(arguments);
    std::vector<uint8_t> expected;
    const bool read = readPbm(out, width, height, expected);
    // The file is removed before the assertions, because a failing ASSERT leaves the function at
    // once and would leave the file behind.
    std::remove(out);
    ASSERT_EQ(status, 0) << CLP_GDI_PILLOW_SCRIPT << " on " << font;
    ASSERT_TRUE(read);
    const auto ours = surface.changed();
    size_t differing = 0;
    // Counting gives a single number on failure instead of two printed vectors of 84,000 elements.
    for (size_t i = 0; i < ours.size(); ++i) differing += ours[i] != expected[i];
    EXPECT_EQ(differing, 0u) << c.what;
}

// Every byte cp1252 defines from 0x80 up, all the accented Latin-1 letters.
std::string upperHalf() {
    std::string text;
    // The counter is an int because an 8-bit one could never exceed 0xFF and the loop would not
    // end. Leaving out five values gives 123 characters.
    for (int b = 0x80; b <= 0xFF; ++b)
        if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D)
            text += static_cast<char>(b);
    return text;
}

// Every byte from the space up that cp1252 gives a character.
std::string printable() {
    std::string text;
    for (int b = 0x20; b < 0x7F; ++b) text += static_cast<char>(b);
    // The 95 characters from 0x20 to 0x7E come first, making 218 in total; 0x7F is left out as a
    // control.
    return text + upperHalf();
}

// The first case makes no setting and so tests the default font and size, while the rest name
// theirs. "AVATAR Tow" has letter pairs that kerning would pull together, so both sides must space
// them alike.
INSTANTIATE_TEST_SUITE_P(
    Fonts, GdiPillow,
    ::testing::Values(
        PillowCase{"DefaultFont", "DejaVu Sans Mono", 15, printable(), false},
        PillowCase{"Hello", "DejaVu Sans", 14, "Hello"},
        PillowCase{"Pangram", "DejaVu Sans", 14, "The quick brown fox jumps over the lazy dog. 0123456789 AVATAR Tow"},
        PillowCase{"Punctuation", "DejaVu Sans", 14, "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"},
        PillowCase{"UpperHalf", "DejaVu Sans", 14, upperHalf()},
        PillowCase{"Large", "DejaVu Sans", 24, "Hello, Wjgy!"},
        PillowCase{"Mono", "DejaVu Sans Mono", 14, "Hello, Wjgy! \x80\x93\x94\xe9"},
        PillowCase{"Serif", "DejaVu Serif", 14, "Hello, Wjgy! \x85\x99\xc5\xff"}),
    [](const ::testing::TestParamInfo<PillowCase>& info) { return clptest::caseName(info.param.what); });

}  // namespace
