// The one host-side reader of bitmap header layouts, under both readings: where the masks,
// the colour table and the pixels lie, and which headers each reading refuses. Headers are
// laid out by hand from the published layouts; the expected offsets are counted by hand.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostside/DibLayout.h"
#include "tests/support/BytesAndPixels.h"
#include "tests/support/CaseName.h"

namespace {

using hostside::DibLayout;
using hostside::DibReading;
using hostside::MaskPlace;

// Values for the compression field, which layOut stores at byte 16. A core header has no such
// field, so the RGB in its row is never written.
enum : uint32_t { RGB = 0, BITFIELDS = 3, ALPHABITFIELDS = 6 };

struct HeaderBytes {
    // Both the size stored in the first four bytes and the choice of field layout: 12 selects the
    // core fields, any other value the 40-byte ones.
    uint32_t headerSize;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t clrUsed;
    // A cut header is made by this length alone, since the laid-out vector keeps its full size. It
    // must not exceed max(headerSize, 40) + 16.
    size_t available;  // of the bytes laid out, those the reader is handed
};

// A header of `headerSize` bytes and 16 bytes of masks (or anything) behind it; a core
// header has 16-bit fields, any other the 40-byte layout's as far as it reaches.
std::vector<uint8_t> layOut(const HeaderBytes& h) {
    // At least 40 bytes are reserved whatever the stated size, so that the writes up to byte 55
    // stay in bounds even for a header that calls itself 8 bytes long.
    std::vector<uint8_t> bytes(std::max<size_t>(h.headerSize, 40) + 16, 0);
    clptest::putLe32(bytes.data(), h.headerSize);
    if (h.headerSize == 12) {
        clptest::putLe16(bytes.data() + 4, 3);
        clptest::putLe16(bytes.data() + 6, 2);
        clptest::putLe16(bytes.data() + 10, h.bitCount);
        return bytes;
    }
    clptest::putLe32(bytes.data() + 4, 3);
    clptest::putLe32(bytes.data() + 8, 2);
    clptest::putLe16(bytes.data() + 14, h.bitCount);
    clptest::putLe32(bytes.data() + 16, h.compression);
    clptest::putLe32(bytes.data() + 32, h.clrUsed);
    // The masks are 0x11111111, 0x22222222, 0x44444444 and 0x88888888, which share no bit, so a
    // mask read from the wrong slot shows. Offset 40 lies behind a 40-byte header but inside one
    // of 56 bytes or more.
    for (uint32_t i = 0; i < 4; ++i) clptest::putLe32(bytes.data() + 40 + 4 * i, 0x11111111u << i);
    return bytes;
}

// On a refusal only result and headerSize are compared; the remaining values in such a row are
// fillers.
struct Expected {
    int32_t result;
    uint32_t headerSize;  // as the reading takes it
    // With clrUsed 0, depths of 1, 4 and 8 bits count 2, 16 and 256 colours. A clrUsed of 300 at 8
    // bits is capped to 256 by the published reading and refused by the filter's; a 5 at 24 bits
    // counts as 0 and 5 respectively.
    uint32_t colourCount;
    // Header size, plus masks stored behind it, plus the colour table: 40 + 4 * 3 = 52 for three
    // colours. It is computed without requiring the table to be present, so 40 + 4 * 256 = 1064 is
    // expected from 56 available bytes.
    uint64_t pixelOffset;  // of a packed DIB
    // Only Behind moves the pixels, by 12 bytes for three masks or 16 for four; Inside and Missing
    // add nothing.
    MaskPlace masks;
};

struct LayoutCase {
    std::string name;
    HeaderBytes header;
    Expected published;
    Expected asTheFilter;
};

constexpr int32_t OK = DIB_LAYOUT_OK;

// Each row is one header under both readings; rows where they agree pin the rule both share.
const LayoutCase kCases[] = {
    {"8 bits, all 256 colours", {40, 8, RGB, 0, 56},
     {OK, 40, 256, 40 + 4 * 256, MaskPlace::None}, {OK, 40, 256, 40 + 4 * 256, MaskPlace::None}},
    {"8 bits, 3 colours", {40, 8, RGB, 3, 56},
     {OK, 40, 3, 52, MaskPlace::None}, {OK, 40, 3, 52, MaskPlace::None}},
    {"8 bits, more colours than it indexes", {40, 8, RGB, 300, 56},
     {OK, 40, 256, 40 + 4 * 256, MaskPlace::None}, {DIB_LAYOUT_TOO_MANY_COLOURS, 40, 0, 0, MaskPlace::None}},
    {"24 bits with a colour count", {40, 24, RGB, 5, 56},
     {OK, 40, 0, 40, MaskPlace::None}, {OK, 40, 5, 60, MaskPlace::None}},
    {"24 bits, negative low 16 bits of the count", {40, 24, RGB, 0x18000, 56},
     {OK, 40, 0, 40, MaskPlace::None}, {OK, 40, 0, 40, MaskPlace::None}},
    {"core 4 bits: 3-byte colours", {12, 4, RGB, 0, 12},
     {OK, 12, 16, 12 + 3 * 16, MaskPlace::None}, {OK, 12, 16, 12 + 3 * 16, MaskPlace::None}},
    {"size below 16 is 40 bytes to the filter", {8, 1, RGB, 0, 56},
     {DIB_LAYOUT_UNKNOWN_HEADER, 8, 0, 0, MaskPlace::None}, {OK, 40, 2, 48, MaskPlace::None}},
    {"size inside a field", {39, 4, RGB, 0, 56},
     {DIB_LAYOUT_UNKNOWN_HEADER, 39, 0, 0, MaskPlace::None}, {OK, 39, 16, 39 + 64, MaskPlace::None}},
    {"bit fields behind 40 bytes", {40, 16, BITFIELDS, 0, 56},
     {OK, 40, 0, 52, MaskPlace::Behind}, {OK, 40, 0, 52, MaskPlace::Behind}},
    {"alpha bit fields behind 40 bytes", {40, 32, ALPHABITFIELDS, 0, 56},
     {OK, 40, 0, 56, MaskPlace::Behind}, {OK, 40, 0, 56, MaskPlace::Behind}},
    {"bit fields inside V5", {124, 32, BITFIELDS, 0, 124},
     {OK, 124, 0, 124, MaskPlace::Inside}, {OK, 124, 0, 124, MaskPlace::Inside}},
    {"bit fields in a 64-byte OS/2 header", {64, 16, BITFIELDS, 0, 64},
     {OK, 64, 0, 64, MaskPlace::Missing}, {OK, 64, 0, 64, MaskPlace::Inside}},
    {"OS/2 Huffman coding at 1 bit", {24, 1, BITFIELDS, 0, 56},
     {OK, 24, 2, 32, MaskPlace::Missing}, {OK, 24, 2, 32, MaskPlace::None}},
    {"bit fields in a 20-byte header", {20, 16, BITFIELDS, 0, 56},
     {OK, 20, 0, 20, MaskPlace::Missing}, {OK, 20, 0, 20, MaskPlace::Missing}},
    {"V4 header cut after 40 bytes", {108, 24, RGB, 0, 60},
     {DIB_LAYOUT_HEADER_CUT, 108, 0, 0, MaskPlace::None}, {OK, 108, 0, 108, MaskPlace::None}},
    {"40-byte header cut", {40, 24, RGB, 0, 39},
     {DIB_LAYOUT_HEADER_CUT, 40, 0, 0, MaskPlace::None}, {DIB_LAYOUT_HEADER_CUT, 40, 0, 0, MaskPlace::None}},
    {"no header size", {40, 24, RGB, 0, 3},
     {DIB_LAYOUT_NO_HEADER, 0, 0, 0, MaskPlace::None}, {DIB_LAYOUT_NO_HEADER, 0, 0, 0, MaskPlace::None}},
};

class DibLayoutReading : public ::testing::TestWithParam<LayoutCase> {};

// A fatal assertion here leaves only this function, so the caller still checks the other reading
// of the same header.
void expectLayout(const LayoutCase& c, DibReading reading, const Expected& expected) {
    const std::vector<uint8_t> bytes = layOut(c.header);
    DibLayout layout;
    const int32_t result = hostside::readDibLayout(bytes.data(), c.header.available, reading, &layout);
    SCOPED_TRACE(reading == DibReading::Published ? "published" : "as the filter");
    ASSERT_EQ(result, expected.result);
    // Compared before the early return because refusals report a size too: 8 for the unknown
    // 8-byte header, 0 when fewer than four bytes are available.
    EXPECT_EQ(layout.headerSize, expected.headerSize);
    if (result != DIB_LAYOUT_OK) return;
    // Width and height differ so that swapped fields would fail.
    EXPECT_EQ(layout.width, 3);
    EXPECT_EQ(layout.height, 2);
    EXPECT_EQ(layout.bitCount, c.header.bitCount);
    EXPECT_EQ(layout.colourCount, expected.colourCount);
    EXPECT_EQ(layout.pixelOffset, expected.pixelOffset);
    EXPECT_EQ(layout.masks, expected.masks);
}

TEST_P(DibLayoutReading, PlacesTheTableAndPixelsOrRefuses) {
    expectLayout(GetParam(), DibReading::Published, GetParam().published);
    expectLayout(GetParam(), DibReading::AsTheFilter, GetParam().asTheFilter);
}

INSTANTIATE_TEST_SUITE_P(Headers, DibLayoutReading, ::testing::ValuesIn(kCases), clptest::CaseNamed());

// Here result is the answer of readDibMasks; the layout itself must be accepted first, under the
// filter's reading.
struct MaskCase {
    std::string name;
    HeaderBytes header;
    int32_t result;
    // Expected after a refusal as well: the defaults of the depth, with no partly read set. With
    // 51 bytes the third mask, at 48 to 51, lacks its last byte, and all three fall back to k555.
    ChannelMasks masks;
};

// Five bits each for red (10 to 14), green (5 to 9) and blue (0 to 4), with bit 15 unused and no
// alpha.
constexpr ChannelMasks k555 = {0x7C00, 0x03E0, 0x001F, 0};

const MaskCase kMaskCases[] = {
    {"three behind 40 bytes", {40, 16, BITFIELDS, 0, 52}, OK, {0x11111111, 0x22222222, 0x44444444, 0}},
    {"four behind 40 bytes", {40, 32, ALPHABITFIELDS, 0, 56}, OK,
     {0x11111111, 0x22222222, 0x44444444, 0x88888888}},
    {"alpha inside 56 bytes", {56, 32, BITFIELDS, 0, 56}, OK, {0x11111111, 0x22222222, 0x44444444, 0x88888888}},
    {"three inside 52 bytes", {52, 16, BITFIELDS, 0, 52}, OK, {0x11111111, 0x22222222, 0x44444444, 0}},
    {"cut inside the third", {40, 16, BITFIELDS, 0, 51}, DIB_LAYOUT_MASKS_CUT, k555},
    {"cut before the alpha mask", {40, 32, ALPHABITFIELDS, 0, 55}, DIB_LAYOUT_MASKS_CUT,
     {0x00FF0000, 0x0000FF00, 0x000000FF, 0}},
    {"none in a 20-byte header", {20, 16, BITFIELDS, 0, 56}, DIB_LAYOUT_NO_MASKS, k555},
    {"none stored: the depth's defaults", {40, 16, RGB, 0, 40}, OK, k555},
};

class DibMasks : public ::testing::TestWithParam<MaskCase> {};

TEST_P(DibMasks, AreReadWhereTheHeaderPutsThemOrRefused) {
    const MaskCase& c = GetParam();
    const std::vector<uint8_t> bytes = layOut(c.header);
    DibLayout layout;
    // Masks that are cut or missing do not make the layout fail; they are reported only by
    // readDibMasks, which needs this layout to find them.
    ASSERT_EQ(hostside::readDibLayout(bytes.data(), c.header.available, DibReading::AsTheFilter, &layout), OK);
    // Zeroed first, so that a call which left the masks untouched would not match the nonzero
    // colour masks each row expects.
    ChannelMasks masks{};
    // A non-fatal check, so that the masks are still compared when the code is wrong.
    EXPECT_EQ(hostside::readDibMasks(bytes.data(), c.header.available, layout, &masks), c.result);
    EXPECT_EQ(masks.red, c.masks.red);
    EXPECT_EQ(masks.green, c.masks.green);
    EXPECT_EQ(masks.blue, c.masks.blue);
    EXPECT_EQ(masks.alpha, c.masks.alpha);
}

INSTANTIATE_TEST_SUITE_P(Masks, DibMasks, ::testing::ValuesIn(kMaskCases), clptest::CaseNamed());

}  // namespace
