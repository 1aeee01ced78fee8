/*
 * Checks the kernel's bitmaps through their whole life: creation, row and palette access, filling,
 * counted access and freeing. Tests make an image with createBitmap, change it through the host
 * calls or straight through qvBitmapRow, and compare what rowOf and paletteOf copy out.
 * Parameterised suites run the same checks over pixel depths, fill colours and refused arguments.
 * The counts of live bitmaps and open accesses outlast a single test, so tests note a count first
 * and compare differences, and images have to be freed again.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/Quorvel.h"
#include "tests/support/CaseName.h"

namespace {

using Bytes = std::vector<uint8_t>;

int32_t createBitmap(BitmapDescriptor* record, int32_t width, int32_t height, int32_t bpp,
                     int32_t rowOrder = ROW_ORDER_BOTTOM_UP, const RGBQUAD* palette = nullptr) {
    return hostCreateBitmap(record, BITMAP_DESCRIPTOR_SIZE, 1, width, height, bpp, COLOUR_ORDER_BGR,
                            palette, rowOrder, 0, 0);
}

Bytes rowOf(BitmapDescriptor* bitmap, int32_t row) {
    Bytes out(size_t(bitmap->bytesPerRow));
    // The buffer shrinks to the number of bytes copied, so a row that does not exist comes back as
    // an empty vector, not as zeros.
    out.resize(size_t(hostGetBitmapRow(bitmap, out.data(), row, uint32_t(out.size()))));
    return out;
}

std::vector<RGBQUAD> paletteOf(const BitmapDescriptor* bitmap) {
    std::vector<RGBQUAD> out(256);
    out.resize(size_t(qvBitmapPalette(bitmap, out.data(), 256)));
    return out;
}

bool sameColour(const RGBQUAD& a, const RGBQUAD& b) {
    return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue;
}

// A DIB row is padded to a multiple of 4 bytes: 33 pixels of 1 bit need 5 bytes and take 8, and 5
// pixels of 24 bits need 15 and take 16.
struct Depth {
    int32_t bpp;
    int32_t width;
    int32_t stride;  // DIB stride of `width` pixels
};

void PrintTo(const Depth& d, std::ostream* out) { *out << d.bpp << " bpp, " << d.width << " wide"; }

class EveryDepth : public ::testing::TestWithParam<Depth> {
protected:
    // Runs after a failed ASSERT as well, so the image does not stay in the live count for later
    // tests.
    void TearDown() override { hostFreeBitmap(&bitmap); }
    BitmapDescriptor bitmap{};
};

TEST_P(EveryDepth, RecordDescribesAZeroedImage) {
    const Depth d = GetParam();
    const int32_t before = qvLiveBitmapCount();
    std::memset(&bitmap, 0xEE, sizeof bitmap);  // a reused record: only the kernel's fields change
    ASSERT_EQ(createBitmap(&bitmap, d.width, 5, d.bpp, 0), 1);
    EXPECT_EQ(qvLiveBitmapCount(), before + 1);
    EXPECT_EQ(bitmap.width, d.width);
    EXPECT_EQ(bitmap.height, 5);
    EXPECT_EQ(bitmap.bitsPerPixel, d.bpp);
    EXPECT_EQ(bitmap.bytesPerRow, d.stride);
    EXPECT_EQ(bitmap.rowOrder, 0);
    EXPECT_EQ(bitmap.colourOrder, COLOUR_ORDER_BGR);
    EXPECT_EQ(bitmap.xResolution, 0);
    EXPECT_EQ(bitmap.yResolution, 0);
    // The reserved bytes keep the 0xEE written above, which shows that creation does not clear the
    // record as a whole.
    EXPECT_EQ(bitmap.reserved0[0], 0xEE);
    EXPECT_EQ(bitmap.reserved56[0], 0xEE);
    EXPECT_EQ(bitmap.reserved80[135], 0xEE);
    for (int32_t row = 0; row < 5; ++row) EXPECT_EQ(rowOf(&bitmap, row), Bytes(size_t(d.stride), 0));
    EXPECT_EQ(rowOf(&bitmap, 5), Bytes());
    EXPECT_EQ(rowOf(&bitmap, -1), Bytes());
}

TEST_P(EveryDepth, DefaultPaletteIsAGreyRampOnlyWhenIndexed) {
    const Depth d = GetParam();
    ASSERT_EQ(createBitmap(&bitmap, d.width, 1, d.bpp), 1);
    const auto palette = paletteOf(&bitmap);
    if (d.bpp > 8) {
        EXPECT_TRUE(palette.empty());
        return;
    }
    // One entry for each value a pixel can hold: 2, 16 or 256. Just the two ends of the ramp are
    // checked, black first and white last.
    ASSERT_EQ(palette.size(), size_t(1) << d.bpp);
    EXPECT_TRUE(sameColour(palette.front(), RGBQUAD{0, 0, 0, 0}));
    EXPECT_TRUE(sameColour(palette.back(), RGBQUAD{255, 255, 255, 0}));
}

TEST_P(EveryDepth, RowsCopyAtMostTheStride) {
    const Depth d = GetParam();
    ASSERT_EQ(createBitmap(&bitmap, d.width, 3, d.bpp), 1);
    uint8_t* row1 = qvBitmapRow(&bitmap, 1);
    ASSERT_NE(row1, nullptr);
    EXPECT_EQ(qvBitmapRow(&bitmap, 0) + d.stride, row1);  // row 0 first in memory
    // Byte i holds i + 1, so no byte is zero and a copy from the wrong offset shows.
    for (int32_t i = 0; i < d.stride; ++i) row1[i] = uint8_t(i + 1);

    // The 16 spare bytes stand guard: the copy must stop at the stride although the caller offers
    // more room.
    Bytes big(size_t(d.stride) + 16, 0xAA);
    EXPECT_EQ(hostGetBitmapRow(&bitmap, big.data(), 1, uint32_t(big.size())), d.stride);
    EXPECT_EQ(Bytes(big.begin(), big.begin() + d.stride), Bytes(row1, row1 + d.stride));
    EXPECT_EQ(big[size_t(d.stride)], 0xAA);

    uint8_t two[2] = {0, 0};
    EXPECT_EQ(hostGetBitmapRow(&bitmap, two, 1, 2), 2);
    EXPECT_EQ(two[1], 2);
    EXPECT_EQ(hostGetBitmapRow(&bitmap, nullptr, 1, 2), 0);
    EXPECT_EQ(qvBitmapRow(&bitmap, 3), nullptr);
}

// Widths 33 and 32 at 1 bit, and 5 and 4 at 24 bits, set a row that needs padding beside one that
// fills its last 4 bytes exactly. Depths repeat, so the width goes into the name too: the names
// within a suite must be unique.
INSTANTIATE_TEST_SUITE_P(Bitmaps, EveryDepth,
                         ::testing::Values(Depth{1, 33, 8}, Depth{4, 9, 8}, Depth{8, 5, 8},
                                           Depth{16, 3, 8}, Depth{24, 5, 16}, Depth{32, 3, 12},
                                           Depth{1, 32, 4}, Depth{24, 4, 12}),
                         [](const auto& info) {
                             return "Bits" + std::to_string(info.param.bpp) + "Width" + std::to_string(info.param.width);
                         });

// The colour is 0xRRGGBB, while RGBQUAD lists blue first, so red is 0xFF0000 here and {0, 0, 255,
// 0} in the palette.
struct Fill {
    const char* name;
    int32_t bpp;
    int32_t width;
    uint32_t colour;
    Bytes row;  // the whole stored row, padding included
};

void PrintTo(const Fill& f, std::ostream* out) { *out << f.name; }

class FillColour : public ::testing::TestWithParam<Fill> {};

// A palette where each index is easy to tell apart: a few distinct colours, then grey.
std::vector<RGBQUAD> testPalette() {
    // Indices not set below stay grey, so the first grey is 4 and a search for it has many equal
    // matches to choose from.
    std::vector<RGBQUAD> p(256, RGBQUAD{128, 128, 128, 0});
    p[0] = RGBQUAD{0, 0, 0, 0};
    p[1] = RGBQUAD{255, 255, 255, 0};
    p[2] = RGBQUAD{0, 0, 255, 0};   // red
    p[3] = RGBQUAD{0, 255, 0, 0};   // green
    p[5] = RGBQUAD{255, 0, 0, 0};   // blue
    p[200] = RGBQUAD{10, 20, 250, 0};  // nearly red, only in 8-bit images
    return p;
}

TEST_P(FillColour, EveryRowHoldsTheColourAndZeroPadding) {
    const Fill& f = GetParam();
    const auto palette = testPalette();
    BitmapDescriptor bitmap{};
    ASSERT_EQ(createBitmap(&bitmap, f.width, 3, f.bpp, ROW_ORDER_BOTTOM_UP, palette.data()), 1);
    ASSERT_EQ(hostFillBitmap(&bitmap, f.colour), 1);
    for (int32_t row = 0; row < 3; ++row) EXPECT_EQ(rowOf(&bitmap, row), f.row) << row;
    hostFreeBitmap(&bitmap);
}

// Indexed depths store the nearest palette entry: nearlyRed8 is red 250, green 20, blue 8, only 2
// away in blue from entry 200 and much further from pure red. At 16 bits each channel keeps its
// top 5 bits: 0xFF8040 becomes 31, 16 and 8, packed as 0x7E08 and stored low byte first as 08 7E.
// Padding is part of the expected rows: ten white 1-bit pixels give FF C0 and then two zeros.
INSTANTIATE_TEST_SUITE_P(
    Bitmaps, FillColour,
    ::testing::Values(
        Fill{"white1", 1, 10, 0xFFFFFF, {0xFF, 0xC0, 0, 0}},
        Fill{"black1", 1, 10, 0x000000, {0, 0, 0, 0}},
        Fill{"nearWhite1", 1, 3, 0xF0F0E0, {0xE0, 0, 0, 0}},
        Fill{"red4", 4, 3, 0xFF0000, {0x22, 0x20, 0, 0}},
        Fill{"blue4", 4, 4, 0x0000F0, {0x55, 0x55, 0, 0}},
        Fill{"nearlyRed8", 8, 5, 0xFA1408, {200, 200, 200, 200, 200, 0, 0, 0}},
        Fill{"green8", 8, 1, 0x00FF00, {3, 0, 0, 0}},
        Fill{"grey8", 8, 2, 0x808080, {4, 4, 0, 0}},  // the first of the equal greys
        Fill{"rgb555", 16, 3, 0xFF8040, {0x08, 0x7E, 0x08, 0x7E, 0x08, 0x7E, 0, 0}},
        Fill{"white16", 16, 1, 0xFFFFFF, {0xFF, 0x7F, 0, 0}},
        Fill{"bgr24", 24, 3, 0x123456, {0x56, 0x34, 0x12, 0x56, 0x34, 0x12, 0x56, 0x34, 0x12, 0, 0, 0}},
        Fill{"bgr32", 32, 2, 0xABCDEF, {0xEF, 0xCD, 0xAB, 0, 0xEF, 0xCD, 0xAB, 0}}),
    clptest::CaseNamed());

TEST(Bitmaps, FillUsesThePaletteSetLast) {
    BitmapDescriptor bitmap{};
    ASSERT_EQ(createBitmap(&bitmap, 8, 1, 8), 1);
    // The reverse of the default ramp's ends, so black is index 1 and a fill that still used the
    // old palette would store 0.
    const RGBQUAD two[2] = {{255, 255, 255, 0}, {0, 0, 0, 0}};  // white, black
    ASSERT_EQ(hostSetPalette(&bitmap, two, 2), 1);
    ASSERT_EQ(hostFillBitmap(&bitmap, 0x000000), 1);
    EXPECT_EQ(rowOf(&bitmap, 0), Bytes(8, 1));
    ASSERT_EQ(hostSetPalette(&bitmap, nullptr, 2), 1);  // no palette: index 0
    ASSERT_EQ(hostFillBitmap(&bitmap, 0xFFFFFF), 1);
    EXPECT_EQ(rowOf(&bitmap, 0), Bytes(8, 0));
    hostFreeBitmap(&bitmap);
}

// Entry 16 matches exactly but needs 5 bits, so the search has to stop at 15. Entry 9 is the
// nearest one left, and two pixels a byte make it 0x99.
TEST(Bitmaps, FillPicksOnlyAnIndexThePixelsCanHold) {
    BitmapDescriptor bitmap{};
    ASSERT_EQ(createBitmap(&bitmap, 4, 1, 4), 1);
    std::vector<RGBQUAD> palette(17, RGBQUAD{0, 0, 0, 0});
    palette[16] = RGBQUAD{0, 0, 255, 0};  // the exact colour, out of a 4-bit pixel's reach
    palette[9] = RGBQUAD{0, 0, 200, 0};
    ASSERT_EQ(hostSetPalette(&bitmap, palette.data(), 17), 1);
    ASSERT_EQ(hostFillBitmap(&bitmap, 0xFF0000), 1);
    EXPECT_EQ(rowOf(&bitmap, 0), (Bytes{0x99, 0x99, 0, 0}));
    hostFreeBitmap(&bitmap);
}

TEST(Bitmaps, PaletteIsCopiedAtCreationAndReplacedBySetPalette) {
    const auto given = testPalette();
    BitmapDescriptor bitmap{};
    ASSERT_EQ(createBitmap(&bitmap, 4, 4, 4, ROW_ORDER_BOTTOM_UP, given.data()), 1);
    auto palette = paletteOf(&bitmap);
    ASSERT_EQ(palette.size(), 16u);
    for (size_t i = 0; i < 16; ++i) EXPECT_TRUE(sameColour(palette[i], given[i])) << i;

    ASSERT_EQ(hostSetPalette(&bitmap, given.data() + 1, 3), 1);
    palette = paletteOf(&bitmap);
    ASSERT_EQ(palette.size(), 3u);
    EXPECT_TRUE(sameColour(palette[0], given[1]));
    EXPECT_TRUE(sameColour(palette[2], given[3]));

    // The count alone must lead to the refusal, since `given` holds just 256 entries and a 257th
    // must not be read.
    EXPECT_EQ(hostSetPalette(&bitmap, given.data(), 257), QV_BAD_ARGUMENT);
    EXPECT_EQ(qvBitmapPalette(&bitmap, nullptr, 0), 3);  // unchanged
    ASSERT_EQ(hostSetPalette(&bitmap, given.data(), 256), 1);
    EXPECT_EQ(qvBitmapPalette(&bitmap, nullptr, 0), 256);
    ASSERT_EQ(hostSetPalette(&bitmap, nullptr, 16), 1);
    EXPECT_EQ(qvBitmapPalette(&bitmap, nullptr, 0), 0);
    hostFreeBitmap(&bitmap);
}

struct BadCreate {
    const char* name;
    uint32_t recordSize;
    int32_t width;
    int32_t height;
    int32_t bpp;
    int32_t expected;
};

void PrintTo(const BadCreate& c, std::ostream* out) { *out << c.name; }

class RefusedBitmap : public ::testing::TestWithParam<BadCreate> {};

TEST_P(RefusedBitmap, LeavesTheRecordEmpty) {
    const BadCreate& c = GetParam();
    const int32_t before = qvLiveBitmapCount();
    BitmapDescriptor bitmap{};
    EXPECT_EQ(hostCreateBitmap(&bitmap, c.recordSize, 1, c.width, c.height, c.bpp, 1, nullptr, 4, 0, 0),
              c.expected);
    EXPECT_EQ(qvLiveBitmapCount(), before);
    EXPECT_EQ(qvBitmapRow(&bitmap, 0), nullptr);
    EXPECT_EQ(bitmap.width, 0);
}

// The last three ask for too much memory in different ways. 0x7FFFFFFF pixels of 4 bytes make a
// stride beyond 32 bits; 0x10000 rows of 0x10000 bytes come to exactly 2^32, which would wrap to
// 0; 0x8000 rows of 98304 bytes are 3 GiB, which fits in 32 bits but is still refused.
INSTANTIATE_TEST_SUITE_P(
    Bitmaps, RefusedBitmap,
    ::testing::Values(BadCreate{"zeroWidth", 216, 0, 5, 8, QV_BAD_ARGUMENT},
                      BadCreate{"negativeHeight", 216, 5, -1, 8, QV_BAD_ARGUMENT},
                      BadCreate{"depth2", 216, 5, 5, 2, QV_BAD_ARGUMENT},
                      BadCreate{"depth0", 216, 5, 5, 0, QV_BAD_ARGUMENT},
                      BadCreate{"smallRecord", 215, 5, 5, 8, QV_BAD_ARGUMENT},
                      BadCreate{"strideOverflows32Bits", 216, 0x7FFFFFFF, 1, 32, QV_OUT_OF_MEMORY},
                      BadCreate{"sizeOverflows32Bits", 216, 0x10000, 0x10000, 8, QV_OUT_OF_MEMORY},
                      BadCreate{"beyondMemory", 216, 0x8000, 0x8000, 24, QV_OUT_OF_MEMORY}),
    clptest::CaseNamed());

TEST(Bitmaps, NullRecordIsRefused) {
    EXPECT_EQ(hostCreateBitmap(nullptr, 216, 1, 5, 5, 8, 1, nullptr, 4, 0, 0), QV_BAD_ARGUMENT);
}

TEST(Bitmaps, RecordHoldingAnImageIsNotOverwritten) {
    BitmapDescriptor bitmap{};
    ASSERT_EQ(createBitmap(&bitmap, 4, 4, 8), 1);
    const int32_t before = qvLiveBitmapCount();
    EXPECT_EQ(createBitmap(&bitmap, 9, 9, 24), QV_BAD_ARGUMENT);
    EXPECT_EQ(qvLiveBitmapCount(), before);
    EXPECT_EQ(bitmap.width, 4);
    EXPECT_EQ(bitmap.bitsPerPixel, 8);
    EXPECT_EQ(hostFreeBitmap(&bitmap), 1);
    EXPECT_EQ(createBitmap(&bitmap, 9, 9, 24), 1);  // emptied, it takes a new image
    hostFreeBitmap(&bitmap);
}

TEST(Bitmaps, RecordsWithoutAnImageAreRecognised) {
    BitmapDescriptor zeroed{};
    BitmapDescriptor garbage;
    std::memset(&garbage, 0x5A, sizeof garbage);
    BitmapDescriptor made{};
    ASSERT_EQ(createBitmap(&made, 4, 4, 8), 1);
    BitmapDescriptor copy;
    std::memcpy(&copy, &made, sizeof made);  // magic and all: still not the record made
    BitmapDescriptor freed{};
    ASSERT_EQ(createBitmap(&freed, 4, 4, 8), 1);
    ASSERT_EQ(hostFreeBitmap(&freed), 1);

    const int32_t live = qvLiveBitmapCount();
    uint8_t row[16];
    // Four records without an image of their own: one never used, one filled with a pattern, a
    // byte-for-byte copy at another address and one already freed. Calls that return a status
    // answer QV_NO_IMAGE; those that return a row, a handle or a count answer null or 0, and so
    // does hostFreeBitmap.
    for (BitmapDescriptor* b : {&zeroed, &garbage, &copy, &freed}) {
        EXPECT_EQ(qvBitmapRow(b, 0), nullptr);
        EXPECT_EQ(hostGetBitmapRow(b, row, 0, 16), 0);
        EXPECT_EQ(hostSetPalette(b, nullptr, 0), QV_NO_IMAGE);
        EXPECT_EQ(hostFillBitmap(b, 0), QV_NO_IMAGE);
        EXPECT_EQ(hostAccessBitmap(b, 0), QV_NO_IMAGE);
        EXPECT_EQ(hostReleaseBitmap(b, 1, 1), QV_NO_IMAGE);
        EXPECT_EQ(hostCreateBitmapDC(b), nullptr);
        EXPECT_EQ(qvBitmapPalette(b, nullptr, 0), 0);
        EXPECT_EQ(hostFreeBitmap(b), 0);
    }
    EXPECT_EQ(hostFreeBitmap(nullptr), 0);
    EXPECT_EQ(qvLiveBitmapCount(), live);
    EXPECT_NE(qvBitmapRow(&made, 0), nullptr);  // the copy's free did not touch it
    hostFreeBitmap(&made);
}

TEST(Bitmaps, RowOrderOnlyLabelsTheRows) {
    // Row 0 is first in memory either way; for order 4 it is the picture's bottom row.
    for (const int32_t order : {int32_t(ROW_ORDER_BOTTOM_UP), int32_t(1)}) {
        BitmapDescriptor bitmap{};
        ASSERT_EQ(createBitmap(&bitmap, 8, 2, 8, order), 1);
        EXPECT_EQ(bitmap.rowOrder, order);
        qvBitmapRow(&bitmap, 0)[0] = 7;
        uint8_t first = 0;
        EXPECT_EQ(hostGetBitmapRow(&bitmap, &first, 0, 1), 1);
        EXPECT_EQ(first, 7);
        hostFreeBitmap(&bitmap);
    }
}

// Opening access is bookkeeping: rows can be copied before it and during it. A release without a
// matching open is refused and leaves the count as it was, so the count cannot drop below where it
// started.
TEST(Bitmaps, AccessIsCountedAndRowsWorkEitherWay) {
    BitmapDescriptor bitmap{};
    ASSERT_EQ(createBitmap(&bitmap, 8, 2, 8), 1);
    const int32_t before = qvOpenRowAccessCount();
    uint8_t row[8];
    EXPECT_EQ(hostGetBitmapRow(&bitmap, row, 1, 8), 8);  // without access
    EXPECT_EQ(hostAccessBitmap(&bitmap, 0), 1);
    EXPECT_EQ(qvOpenRowAccessCount(), before + 1);
    EXPECT_EQ(hostGetBitmapRow(&bitmap, row, 1, 8), 8);
    EXPECT_EQ(hostReleaseBitmap(&bitmap, 1, 1), 1);
    EXPECT_EQ(qvOpenRowAccessCount(), before);
    EXPECT_EQ(hostReleaseBitmap(&bitmap, 1, 1), QV_BAD_ARGUMENT);  // not open
    EXPECT_EQ(qvOpenRowAccessCount(), before);
    hostFreeBitmap(&bitmap);
}

// Leaves the count one higher for the rest of the process, so a test that expected an absolute 0
// would depend on the order in which tests run.
TEST(Bitmaps, AccessLeftOpenAtFreeStaysCounted) {
    BitmapDescriptor bitmap{};
    ASSERT_EQ(createBitmap(&bitmap, 8, 2, 8), 1);
    const int32_t before = qvOpenRowAccessCount();
    ASSERT_EQ(hostAccessBitmap(&bitmap, 0), 1);
    ASSERT_EQ(hostFreeBitmap(&bitmap), 1);
    EXPECT_EQ(qvOpenRowAccessCount(), before + 1);  // a leak the caller's tests should see
}

// The record keeps its width after the free, so a nonzero field does not mean there is an image.
// The second free returns 0.
TEST(Bitmaps, FreeReleasesTheImageOnce) {
    const int32_t before = qvLiveBitmapCount();
    BitmapDescriptor bitmap{};
    ASSERT_EQ(createBitmap(&bitmap, 100, 100, 24), 1);
    EXPECT_EQ(qvLiveBitmapCount(), before + 1);
    EXPECT_EQ(hostFreeBitmap(&bitmap), 1);
    EXPECT_EQ(qvLiveBitmapCount(), before);
    EXPECT_EQ(hostFreeBitmap(&bitmap), 0);
    EXPECT_EQ(bitmap.width, 100);  // the record is the caller's
}

}  // namespace
