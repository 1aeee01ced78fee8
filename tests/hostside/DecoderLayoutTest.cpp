// The decoder over every bitmap header the BMP format has (core, OS/2 2.x, 40, 52, 56, V4,
// V5), bottom-up and top-down, and over bit-field pictures with their masks. The files are
// laid out by hand from the published layouts; the pixels are worked out by hand.
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostside/Decoder.h"
#include "hostside/ResultNames.h"
#include "quorvel/Quorvel.h"
#include "tests/hostside/HostsideTestSupport.h"
#include "tests/support/KernelCheck.h"
#include "tests/support/CaseName.h"

namespace {

using hosttest::BmpPlan;
using hosttest::Bytes;

// These are the values the file itself stores in its compression field, as plain uint32_t
// constants, so that a plan or a MaskCase can take them without a cast.
enum : uint32_t { RGB = 0, RLE8 = 1, RLE4 = 2, BITFIELDS = 3, ALPHABITFIELDS = 6 };
// Offset 46 counts from the start of the file. The field fills header bytes 32 to 35, so a header
// must have at least 36 bytes to hold it.
constexpr size_t kBiClrUsed = 14 + 32;  // in the file, behind its 14-byte header

// Sixteen colours, entry i being blue 16i, green 255 - i, red 3i.
Bytes sixteenColours() {
    // Three bytes an entry, whatever the header size of the plan that takes them. Entry 5 is 80,
    // 250, 15, so a swapped channel or a table read one entry off shows up in the comparison.
    Bytes palette;
    for (int i = 0; i < 16; ++i)
        palette.insert(palette.end(), {uint8_t(16 * i), uint8_t(255 - i), uint8_t(3 * i)});
    return palette;
}

// A 5 x 2 picture at 4 bits, top row "01234", bottom row "9ABCD"; stored rows are 4 bytes.
const Bytes kTopRow4 = {0x01, 0x23, 0x40, 0x00};
// Five 4-bit pixels take two and a half bytes, the left pixel in the high nibble. The low nibble
// of 0xD0 and the last byte are padding up to the multiple of 4 that BMP rows need.
const Bytes kBottomRow4 = {0x9A, 0xBC, 0xD0, 0x00};
// One hex digit a pixel and the top row first, however the file stores them, so bottom-up and
// top-down cases share this expectation.
const std::vector<std::string> kRows4 = {"01234", "9ABCD"};

// Puts two stored rows in file order: bottom row first, as BMP has it by default, or top row first
// for a negative height. Nothing is padded here, so both rows must already have a length that is a
// multiple of 4.
Bytes rowsInOrder(const Bytes& top, const Bytes& bottom, bool topDown) {
    Bytes rows = topDown ? top : bottom;
    const Bytes& second = topDown ? bottom : top;
    rows.insert(rows.end(), second.begin(), second.end());
    return rows;
}

// One header size, counted without the 14-byte file header, and one row order. The 12-byte header
// is listed bottom-up only, because its unsigned height cannot be negative.
struct LayoutCase {
    uint32_t headerSize;
    bool topDown;
};

// {16, true} gives "header_16_top_down". The result is also used to name the test instance, and
// gtest needs those names to be unique, so a pair of size and direction may be listed only once.
std::string layoutName(const LayoutCase& c) {
    return "header_" + std::to_string(c.headerSize) + (c.topDown ? "_top_down" : "");
}

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of LayoutCase.
// Without it a failure would show the parameter as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << layoutName(c); }

// Holds no state of its own; it only carries the parameter, so that both tests below run over the
// same list of headers.
class HeaderLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(HeaderLayout, IndexedPictureAndItsColourTable) {
    const LayoutCase& c = GetParam();
    BmpPlan plan;
    plan.headerSize = c.headerSize;
    plan.width = 5;
    // The sign of the height is what tells the decoder the row order, so it must agree with the
    // order rowsInOrder gives the data below.
    plan.height = c.topDown ? -2 : 2;
    plan.bitCount = 4;
    plan.palette = sixteenColours();
    plan.data = rowsInOrder(kTopRow4, kBottomRow4, c.topDown);
    // The record has to start zeroed: the kernel refuses one that already holds an image, and the
    // decode would then fail for a reason that has nothing to do with the header.
    BitmapDescriptor record{};
    ASSERT_EQ(hosttest::decodeBytes(hosttest::layoutBmp(plan), &record), DECODE_OK);
    EXPECT_EQ(record.width, 5);
    // The record's height is positive for both directions; the minus sign of a top-down file does
    // not survive decoding.
    EXPECT_EQ(record.height, 2);
    EXPECT_EQ(record.bitsPerPixel, 4);
    EXPECT_EQ(hosttest::hexRows(&record), kRows4);
    RGBQUAD palette[16] = {};
    // The count is asserted before the entries are compared, so a short table is reported once as
    // a wrong count instead of as a series of wrong colours.
    ASSERT_EQ(qvBitmapPalette(&record, palette, 16), 16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(palette[i].rgbBlue, 16 * i) << i;
        EXPECT_EQ(palette[i].rgbGreen, 255 - i) << i;
        EXPECT_EQ(palette[i].rgbRed, 3 * i) << i;
    }
    // The release comes before the kernel check, which is meant to find nothing left over from
    // this test.
    hostFreeBitmap(&record);
    EXPECT_TRUE(clptest::kernelIsClean());
}

TEST_P(HeaderLayout, ColourPicture) {
    const LayoutCase& c = GetParam();
    BmpPlan plan;
    plan.headerSize = c.headerSize;
    plan.width = 2;
    plan.height = c.topDown ? -2 : 2;
    plan.bitCount = 24;
    // Stored blue, green, red; rows of 6 bytes padded to 8.
    const Bytes top = {1, 2, 3, 4, 5, 6, 0, 0};
    // The values run on from the top row, so the twelve channel bytes all differ and a swapped
    // row, pixel or channel cannot go unnoticed.
    const Bytes bottom = {7, 8, 9, 10, 11, 12, 0, 0};
    plan.data = rowsInOrder(top, bottom, c.topDown);
    BitmapDescriptor record{};
    ASSERT_EQ(hosttest::decodeBytes(hosttest::layoutBmp(plan), &record), DECODE_OK);
    EXPECT_EQ(record.bitsPerPixel, 24);
    // topDownPixels returns red, green, blue without the row padding: stored 1, 2, 3 comes back as
    // 3, 2, 1, and the two zero bytes of each row are gone.
    EXPECT_EQ(hosttest::topDownPixels(&record), (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
    hostFreeBitmap(&record);
    EXPECT_TRUE(clptest::kernelIsClean());
}

// Short OS/2 headers (16, 20) lack biClrUsed, 36 holds it; 42 and 48 end after 16-bit
// fields; 64 is the whole OS/2 header.
INSTANTIATE_TEST_SUITE_P(
    Sizes, HeaderLayout,
    ::testing::Values(LayoutCase{12, false}, LayoutCase{16, false}, LayoutCase{16, true},
                      LayoutCase{20, false}, LayoutCase{36, false}, LayoutCase{42, false},
                      LayoutCase{48, true}, LayoutCase{60, false}, LayoutCase{64, false}, LayoutCase{64, true},
                      LayoutCase{40, false}, LayoutCase{40, true}, LayoutCase{52, false},
                      LayoutCase{56, true}, LayoutCase{108, false}, LayoutCase{108, true},
                      LayoutCase{124, false}, LayoutCase{124, true}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return clptest::caseName(layoutName(info.param)); });

// A core header's height is unsigned: 0xFFFE rows, not -2 (and too many for the data).
TEST(CoreHeader, HeightIsUnsigned) {
    BmpPlan plan;
    plan.headerSize = 12;
    plan.width = 5;
    // Read as signed, this would be a top-down picture of two rows, whose 8 bytes are there, and
    // decoding would succeed. Read as unsigned it needs 65534 rows of 4 bytes, 262136 in all. Its
    // 327670 pixels stay below the 2 to 28 limit, so the result is a truncated file and not bad
    // dimensions.
    plan.height = 0xFFFE;
    plan.bitCount = 4;
    plan.palette = sixteenColours();
    plan.data = rowsInOrder(kTopRow4, kBottomRow4, false);
    BitmapDescriptor record{};
    EXPECT_EQ(hosttest::decodeBytes(hosttest::layoutBmp(plan), &record), DECODE_TRUNCATED);
    EXPECT_TRUE(clptest::kernelIsClean());
}

// A core header's width takes both bytes of its 16-bit field.
TEST(CoreHeader, Width256) {
    BmpPlan plan;
    plan.headerSize = 12;
    // 256 is 0x0100, so a reader that took only the low byte would see a width of 0.
    plan.width = 256;
    plan.height = 2;
    plan.bitCount = 8;
    Bytes top, bottom;
    for (int i = 0; i < 256; ++i) {
        plan.palette.insert(plan.palette.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
        top.push_back(uint8_t(i));
        // The bottom row runs backwards, from 255 to 0, so the two rows differ in every column and
        // an exchange of rows would show.
        bottom.push_back(uint8_t(255 - i));
    }
    // Rows of 256 bytes are already a multiple of 4, so they need no padding, and the same two
    // rows in top-down order serve as the expected indices.
    plan.data = rowsInOrder(top, bottom, false);
    const Bytes expected = rowsInOrder(top, bottom, true);
    BitmapDescriptor record{};
    ASSERT_EQ(hosttest::decodeBytes(hosttest::layoutBmp(plan), &record), DECODE_OK);
    EXPECT_EQ(record.width, 256);
    EXPECT_EQ(record.height, 2);
    EXPECT_EQ(hosttest::topDownPixels(&record), expected);
    hostFreeBitmap(&record);
    EXPECT_TRUE(clptest::kernelIsClean());
}

// Rows of 1 to 6 pixels at 1 bit are each one 4-byte stored row; the padding holds ones.
class NarrowOneBitPicture : public ::testing::TestWithParam<int32_t> {};

TEST_P(NarrowOneBitPicture, TakesItsPixelsFromTheFirstByteOfEachRow) {
    const int32_t width = GetParam();
    BmpPlan plan;
    plan.width = width;
    plan.height = 2;
    plan.bitCount = 1;
    plan.palette = {0, 0, 0, 255, 255, 255};
    // 0x4B is 01001011 and 0xB4 is 10110100, each the complement of the other, so the rows differ
    // at every pixel. The 0xFF bytes would show up as ones if a pixel were taken from beyond the
    // first byte.
    plan.data = {0x4B, 0xFF, 0xFF, 0xFF, 0xB4, 0xFF, 0xFF, 0xFF};  // bottom row first
    BitmapDescriptor record{};
    ASSERT_EQ(hosttest::decodeBytes(hosttest::layoutBmp(plan), &record), DECODE_OK);
    EXPECT_EQ(record.width, width);
    EXPECT_EQ(record.bitsPerPixel, 1);
    // The leftmost pixel is the highest bit, so a narrower picture keeps the front of the string:
    // width 3 expects "101" above "010".
    const std::vector<std::string> expected = {std::string("10110100").substr(0, size_t(width)),
                                               std::string("01001011").substr(0, size_t(width))};
    EXPECT_EQ(hosttest::hexRows(&record), expected);
    hostFreeBitmap(&record);
    EXPECT_TRUE(clptest::kernelIsClean());
}

// Range leaves out its end, so the widths are 1 to 6.
INSTANTIATE_TEST_SUITE_P(Widths, NarrowOneBitPicture, ::testing::Range(1, 7),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return "Width" + std::to_string(info.param);
                         });

// The palette holds the entries the header declares, as far as the depth can index and
// as far as the file stores them before the pixel data.
struct ColourCountCase {
    const char* name;
    uint32_t headerSize;
    uint32_t stored;    // entries between the header and bfOffBits
    uint32_t declared;  // biClrUsed
    // The smallest of the stored count, the declared count and the 16 a 4-bit pixel can index, a
    // declared 0 standing for 16. With 20 stored and 300 declared it is 16; with 5 stored and 16
    // declared it is 5. A core header declares nothing, so there only the other two count.
    int32_t expected;
};

void PrintTo(const ColourCountCase& c, std::ostream* out) { *out << c.name; }

class ColourCount : public ::testing::TestWithParam<ColourCountCase> {};

TEST_P(ColourCount, PaletteHoldsTheEntriesThatAreDeclaredAndStored) {
    const ColourCountCase& c = GetParam();
    BmpPlan plan;
    plan.headerSize = c.headerSize;
    plan.width = 8;
    plan.bitCount = 4;
    plan.palette = sixteenColours();
    // Three bytes an entry: 5 stored entries cut the table to 15 bytes, and 20 stretch it to 60,
    // the last 12 being filler that must not reach the palette.
    plan.palette.resize(3 * c.stored, 0xEE);  // beyond 16: entries the depth cannot index
    plan.data = {0x01, 0x23, 0x45, 0x67};
    Bytes file = hosttest::layoutBmp(plan);
    // The count is patched into the finished file so that it can disagree with the number of
    // entries laid out. A core header has no such field; at this offset its file already holds
    // colours or pixels, which the write would damage.
    if (c.headerSize != 12) clptest::writeLe32(file, kBiClrUsed, c.declared);
    BitmapDescriptor record{};
    ASSERT_EQ(hosttest::decodeBytes(file, &record), DECODE_OK);
    EXPECT_EQ(hosttest::hexRows(&record), (std::vector<std::string>{"01234567"}));
    // There is room for 256 entries so that a table that is too long shows in the returned count
    // and is not hidden by a small buffer.
    RGBQUAD palette[256] = {};
    ASSERT_EQ(qvBitmapPalette(&record, palette, 256), c.expected);
    for (int i = 0; i < c.expected; ++i) {
        EXPECT_EQ(palette[i].rgbBlue, 16 * i) << i;
        EXPECT_EQ(palette[i].rgbGreen, 255 - i) << i;
        EXPECT_EQ(palette[i].rgbRed, 3 * i) << i;
    }
    hostFreeBitmap(&record);
    EXPECT_TRUE(clptest::kernelIsClean());
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ColourCount,
    ::testing::Values(ColourCountCase{"fewer_declared_than_stored", 40, 16, 3, 3},
                      ColourCountCase{"table_cut_short_by_the_pixel_offset", 40, 5, 16, 5},
                      ColourCountCase{"more_declared_than_the_depth_indexes", 40, 20, 300, 16},
                      ColourCountCase{"none_declared_means_all_the_depth_indexes", 40, 16, 0, 16},
                      ColourCountCase{"core_table_cut_short_by_the_pixel_offset", 12, 7, 0, 7},
                      // The 36-byte OS/2 header ends with biClrUsed.
                      ColourCountCase{"os2_header_ending_with_the_count", 36, 16, 3, 3}),
    clptest::CaseNamed());

class RunLengthBehindHeader : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RunLengthBehindHeader, DecodesFromBfOffBits) {
    BmpPlan plan;
    plan.headerSize = GetParam();
    plan.width = 5;
    plan.height = 2;
    plan.palette = sixteenColours();
    // Bottom row: two 1s, an absolute run 1 2 3; top row: a delta right 2, then two 7s.
    plan.bitCount = 8;
    plan.compression = RLE8;
    // 2 1 writes 11; 0 3 copies 1 2 3 and is followed by a pad byte, as its length is odd; 0 0
    // ends the row. Then 0 2 2 0 moves two pixels right, 2 7 writes 77 and 0 1 ends the bitmap.
    // Pixels that no code writes stay 0, which gives 00770.
    plan.data = {2, 1, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 2, 0, 2, 7, 0, 1};
    BitmapDescriptor record{};
    ASSERT_EQ(hosttest::decodeBytes(hosttest::layoutBmp(plan), &record), DECODE_OK);
    EXPECT_EQ(hosttest::hexRows(&record), (std::vector<std::string>{"00770", "11123"}));
    // The record is used again for the second stream, so it must be emptied first, or the kernel
    // would refuse it.
    hostFreeBitmap(&record);

    plan.bitCount = 4;
    plan.compression = RLE4;
    // 3 0x12 alternates its two nibbles to 1 2 1 and leaves the last two pixels of the bottom row
    // at 0. The absolute run of five nibbles takes three bytes, so a pad byte comes before the end
    // code 0 1.
    plan.data = {3, 0x12, 0, 0, 0, 5, 0x9A, 0xBC, 0xD0, 0, 0, 1};
    ASSERT_EQ(hosttest::decodeBytes(hosttest::layoutBmp(plan), &record), DECODE_OK);
    EXPECT_EQ(hosttest::hexRows(&record), (std::vector<std::string>{"9ABCD", "12100"}));
    hostFreeBitmap(&record);
    EXPECT_TRUE(clptest::kernelIsClean());
}

// The u suffix makes the values uint32_t, the same type as the fixture's parameter.
INSTANTIATE_TEST_SUITE_P(Sizes, RunLengthBehindHeader, ::testing::Values(40u, 64u, 108u, 124u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "Header" + std::to_string(info.param);
                         });

// --- bit fields ---------------------------------------------------------------------------

using Rgba = std::array<uint8_t, 4>;

// One bit-field picture, given as whole pixel values and not as bytes; the test turns them into
// stored rows. The masks are listed red, green, blue and, where there is a fourth, alpha. The
// direction changes only the order in the file, never the order of the pixel values or the
// expected pixels.
struct MaskCase {
    const char* name;
    uint32_t headerSize;
    uint16_t bitCount;
    uint32_t compression;
    std::vector<uint32_t> masks;
    std::vector<std::vector<uint32_t>> rows;  // pixel values, top row first
    bool topDown;
    std::vector<Rgba> expected;  // red, green, blue, alpha; top row first
};

void PrintTo(const MaskCase& c, std::ostream* out) { *out << c.name; }

// Writes each pixel with its low byte first, as BMP stores it, then fills the row with zeros to a
// multiple of 4. Three 16-bit pixels take 6 bytes, and (6 + 3) / 4 * 4 makes that 8.
Bytes storedRow(const std::vector<uint32_t>& pixels, uint16_t bitCount) {
    Bytes row;
    for (uint32_t pixel : pixels)
        for (int i = 0; i < bitCount / 8; ++i) row.push_back(uint8_t(pixel >> (8 * i)));
    row.resize((row.size() + 3) / 4 * 4, 0);
    return row;
}

class BitFieldPicture : public ::testing::TestWithParam<MaskCase> {};

TEST_P(BitFieldPicture, BecomesBlueGreenRedAlphaByItsMasks) {
    const MaskCase& c = GetParam();
    BmpPlan plan;
    plan.headerSize = c.headerSize;
    // The first row sets the width, so a case needs at least one row and the same number of pixels
    // in each.
    plan.width = int32_t(c.rows[0].size());
    // The cast comes before the minus because size() is unsigned, and negating it directly would
    // wrap around.
    plan.height = c.topDown ? -int32_t(c.rows.size()) : int32_t(c.rows.size());
    plan.bitCount = c.bitCount;
    plan.compression = c.compression;
    plan.masks = c.masks;
    for (size_t i = 0; i < c.rows.size(); ++i) {
        // A bottom-up file starts with the last row: with two rows, i = 0 takes row 1 and i = 1
        // takes row 0.
        const Bytes row = storedRow(c.rows[c.topDown ? i : c.rows.size() - 1 - i], c.bitCount);
        plan.data.insert(plan.data.end(), row.begin(), row.end());
    }
    BitmapDescriptor record{};
    ASSERT_EQ(hosttest::decodeBytes(hosttest::layoutBmp(plan), &record), DECODE_OK);
    // 16-bit input is widened too: whatever the depth of the file, a bit-field picture is held at
    // 32 bits.
    EXPECT_EQ(record.bitsPerPixel, 32);
    EXPECT_EQ(record.colourOrder, COLOUR_ORDER_BGR);
    Bytes expected;
    for (const Rgba& pixel : c.expected) expected.insert(expected.end(), pixel.begin(), pixel.end());
    EXPECT_EQ(hosttest::topDownPixels(&record), expected);
    hostFreeBitmap(&record);
    EXPECT_TRUE(clptest::kernelIsClean());
}

// 5 bits scale as v * 255 / 31 and 6 bits as v * 255 / 63, rounded: 16 -> 132, 32 -> 130.
INSTANTIATE_TEST_SUITE_P(
    Masks, BitFieldPicture,
    ::testing::Values(
        MaskCase{"rgb565_behind_40", 40, 16, BITFIELDS, {0xF800, 0x07E0, 0x001F},
                 {{0xF800, 0x07E0, 0x001F, 0x8410}}, false,
                 {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {132, 130, 132, 255}}},
        MaskCase{"rgb555_in_v4", 108, 16, BITFIELDS, {0x7C00, 0x03E0, 0x001F, 0},
                 {{0x7FFF, 0x4210, 0x8000}}, false, {{255, 255, 255, 255}, {132, 132, 132, 255}, {0, 0, 0, 255}}},
        MaskCase{"argb4444_alpha_bit_fields_behind_40", 40, 16, ALPHABITFIELDS, {0x0F00, 0x00F0, 0x000F, 0xF000},
                 {{0x8F40, 0x0000}}, false, {{255, 68, 0, 136}, {0, 0, 0, 0}}},
        MaskCase{"argb8888_in_v5", 124, 32, BITFIELDS, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
                 {{0x80112233, 0x00FFFFFF}}, false, {{0x11, 0x22, 0x33, 0x80}, {255, 255, 255, 0}}},
        // 10-10-10 with 2 bits of alpha: 512 of 1023 -> 128, 1 of 3 -> 85.
        MaskCase{"rgb10_a2_in_56", 56, 32, BITFIELDS, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
                 {{(1u << 30) | (1023u << 20) | (512u << 10)}}, false, {{255, 128, 0, 85}}},
        // Blue in the high bits, red in the low: the masks say where, not the habit.
        MaskCase{"bgr_swapped_behind_40", 40, 32, BITFIELDS, {0x000000FF, 0x0000FF00, 0x00FF0000},
                 {{0x00112233}}, false, {{0x33, 0x22, 0x11, 255}}},
        MaskCase{"zero_red_mask_in_52", 52, 16, BITFIELDS, {0, 0x07E0, 0x001F},
                 {{0xFFFF}}, false, {{0, 255, 255, 255}}},
        MaskCase{"top_down_565", 40, 16, BITFIELDS, {0xF800, 0x07E0, 0x001F},
                 {{0xF800, 0xF800}, {0x001F, 0x001F}}, true,
                 {{255, 0, 0, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}}}),
    clptest::CaseNamed());

// A 32-bit BI_RGB picture's fourth byte is unused: it comes out opaque, masks or not.
TEST(PlainPicture, ThirtyTwoBitsIsOpaqueBlueGreenRed) {
    BmpPlan plan;
    plan.headerSize = 124;
    plan.width = 2;
    plan.bitCount = 32;
    // Red and blue are exchanged here compared with the plain byte order, so applying the masks by
    // mistake would turn the first pixel into 0x33, 0x22, 0x11 with alpha 0.
    plan.masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};  // not used without bit fields
    // The fourth bytes are 0 and 0x7F, so neither could pass for the expected 255 if it were taken
    // over as alpha.
    plan.data = {0x33, 0x22, 0x11, 0x00, 0x01, 0x02, 0x03, 0x7F};
    BitmapDescriptor record{};
    ASSERT_EQ(hosttest::decodeBytes(hosttest::layoutBmp(plan), &record), DECODE_OK);
    EXPECT_EQ(hosttest::topDownPixels(&record), (Bytes{0x11, 0x22, 0x33, 255, 0x03, 0x02, 0x01, 255}));
    hostFreeBitmap(&record);
    EXPECT_TRUE(clptest::kernelIsClean());
}

TEST(PlainPicture, SixteenBitsStaysAsStored) {
    BmpPlan plan;
    plan.headerSize = 40;
    plan.width = 2;
    plan.bitCount = 16;
    // Low byte first, these are 0x7C1F, full red and blue in 5-5-5, and 0x03E0, full green. Unlike
    // a bit-field picture they are not widened to 32 bits.
    plan.data = {0x1F, 0x7C, 0xE0, 0x03};
    BitmapDescriptor record{};
    ASSERT_EQ(hosttest::decodeBytes(hosttest::layoutBmp(plan), &record), DECODE_OK);
    EXPECT_EQ(record.bitsPerPixel, 16);
    const uint8_t* row = qvBitmapRow(&record, 0);
    ASSERT_NE(row, nullptr);
    // Two 16-bit pixels fill the 4 bytes exactly, so this compares the whole stored row with the
    // file's data.
    EXPECT_EQ(Bytes(row, row + 4), plan.data);
    hostFreeBitmap(&record);
    EXPECT_TRUE(clptest::kernelIsClean());
}

struct RefusedCase {
    const char* name;
    BmpPlan plan;
    int32_t code;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

BmpPlan withMasks(uint32_t headerSize, uint16_t bitCount, uint32_t compression, std::vector<uint32_t> masks,
                  int32_t height = 1) {
    BmpPlan plan;
    plan.headerSize = headerSize;
    plan.width = 2;
    plan.height = height;
    plan.bitCount = bitCount;
    plan.compression = compression;
    plan.masks = std::move(masks);
    // Eight bytes are enough for one row of two pixels at 16, 24 or 32 bits, so with the default
    // height a refusal comes from the header and not from missing rows. At 32 bits and height 2
    // the rows need 16 bytes, which makes the truncated case.
    plan.data = Bytes(8, 0x55);
    return plan;
}

BmpPlan topDownRle(uint32_t headerSize) {
    BmpPlan plan;
    plan.headerSize = headerSize;
    plan.width = 4;
    plan.height = -1;
    plan.compression = RLE8;
    plan.palette = sixteenColours();
    // A sound stream, a run of four 1s that fills the row and then the end of the bitmap, so the
    // negative height is the one reason to refuse it.
    plan.data = {4, 1, 0, 1};
    return plan;
}

// A 16-bit bit-field picture becomes 32 bits a pixel: its stored rows fit the byte limit,
// the bitmap's do not.
BmpPlan bitFieldsBeyondTheByteLimit() {
    BmpPlan plan = withMasks(40, 16, BITFIELDS, {0xF800, 0x07E0, 0x001F});
    // 16384 x 8192 is 2 to 27 pixels: 2 to 28 bytes as stored, which is just allowed, but 2 to 29
    // at 32 bits. The plan still carries only 8 bytes of data, so the expected code also shows
    // that the size is checked before the rows are missed.
    plan.width = 16384;
    plan.height = 8192;
    return plan;
}

class RefusedLayout : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedLayout, FailsWithItsCodeAndHoldsNothing) {
    const RefusedCase& c = GetParam();
    BitmapDescriptor record{};
    const int32_t result = hosttest::decodeBytes(hosttest::layoutBmp(c.plan), &record);
    EXPECT_EQ(result, c.code) << describeResult(result);
    // A record without an image has no row 0. As the failed decode holds nothing, the test goes on
    // to the kernel check without releasing anything.
    EXPECT_EQ(qvBitmapRow(&record, 0), nullptr);
    EXPECT_TRUE(clptest::kernelIsClean());
}

// Behind a 40-byte header, which ends at byte 54 of the file, BITFIELDS needs three masks, up to
// byte 66, and ALPHABITFIELDS four, up to byte 70. Pixel data that starts earlier is reported as a
// bad offset.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedLayout,
    ::testing::Values(
        RefusedCase{"top_down_rle8_in_v5", topDownRle(124), DECODE_TOP_DOWN_RUN_LENGTH},
        RefusedCase{"top_down_rle8_in_os2", topDownRle(64), DECODE_TOP_DOWN_RUN_LENGTH},
        // OS/2 headers hold no masks; there compression 3 is Huffman coding.
        RefusedCase{"bit_fields_in_os2_64", withMasks(64, 16, BITFIELDS, {0xF800, 0x07E0, 0x001F}),
                    DECODE_BAD_COMPRESSION},
        RefusedCase{"bit_fields_at_24_bits", withMasks(40, 24, BITFIELDS, {0xFF0000, 0xFF00, 0xFF}),
                    DECODE_BAD_BIT_COUNT},
        // Masks that should be behind the header are missing: the data starts inside them.
        RefusedCase{"masks_missing_behind_40", withMasks(40, 16, BITFIELDS, {}), DECODE_BAD_OFFSET},
        RefusedCase{"alpha_mask_missing_behind_40", withMasks(40, 16, ALPHABITFIELDS, {0xF800, 0x07E0, 0x001F}),
                    DECODE_BAD_OFFSET},
        RefusedCase{"bit_fields_whose_bitmap_exceeds_2_to_28_bytes", bitFieldsBeyondTheByteLimit(),
                    DECODE_BAD_DIMENSIONS},
        RefusedCase{"bit_field_rows_cut_short", withMasks(124, 32, BITFIELDS, {0xFF0000, 0xFF00, 0xFF, 0}, 2),
                    DECODE_TRUNCATED}),
    clptest::CaseNamed());

}  // namespace
