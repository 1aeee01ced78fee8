// TextOutA into surfaces: where ink lands, what value it has, and that nothing outside the
// picture is ever written.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "GdiTestSupport.h"
#include "tests/support/CaseName.h"

namespace {

using gditest::TestSurface;
using gditest::inkOf;
using gditest::whiteBlackPalette;

// Each test draws with TextOutA into a guarded TestSurface, reads back a mask of changed pixels,
// one byte per pixel with the top row first, and holds it against a bounding box or against the
// mask inkOf gives for the same text. The reference masks come from the same renderer, so what is
// tested is placement, clipping, depth and row order rather than glyph shapes. A surface keeps its
// changes from call to call, so one mask taken at the end covers the calls before it.
struct Box {
    // The starting values lose to any real pixel in min and max, and right stays at -1 when no
    // pixel was found, which is what empty() looks at.
    int32_t left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;  // inclusive
    bool empty() const { return right < 0; }
};

// The width must be the row length the mask was made with, since column and row come from dividing
// by it: index 85 at width 40 is column 5, row 2.
Box boxOf(const std::vector<uint8_t>& mask, int32_t width) {
    Box box;
    for (size_t i = 0; i < mask.size(); ++i) {
        if (!mask[i]) continue;
        const int32_t c = static_cast<int32_t>(i % width), r = static_cast<int32_t>(i / width);
        box = {std::min(box.left, c), std::min(box.top, r), std::max(box.right, c), std::max(box.bottom, r)};
    }
    return box;
}

bool anyInk(const std::vector<uint8_t>& mask) {
    for (const uint8_t m : mask)
        if (m) return true;
    return false;
}

TEXTMETRICA defaultMetrics() {
    const HDC dc = gdiCreateReferenceDC();
    const TEXTMETRICA tm = gditest::metricsOf(dc);
    gdiDeleteDC(dc);
    return tm;
}

TEST(GdiDraw, HelloLandsInItsCellOnABottomUpSurface) {
    const TEXTMETRICA tm = defaultMetrics();
    TestSurface surface(80, 40, 1, true, whiteBlackPalette(), 0);
    ASSERT_EQ(TextOutA(surface.dc(), 5, 10, "Hello", 5), 1);
    const Box box = boxOf(surface.changed(), surface.width());
    ASSERT_FALSE(box.empty());
    EXPECT_GE(box.left, 5);
    // With the default 9-pixel cells the five letters must end before column 5 + 45 = 50.
    EXPECT_LT(box.right, 5 + 5 * tm.tmMaxCharWidth);
    EXPECT_GE(box.top, 10);
    EXPECT_LT(box.bottom, 10 + tm.tmAscent) << "Hello has no descender: ink stays above the baseline";
    // The lowest row above the baseline is 10 + tmAscent - 1, so this leaves one row of slack.
    EXPECT_GE(box.bottom, 10 + tm.tmAscent - 2) << "and reaches down to it";
    for (int32_t r = box.top; r <= box.bottom; ++r)
        for (int32_t c = 0; c < surface.width(); ++c)
            if (surface.pixel(c, r) != 0) {
                EXPECT_EQ(surface.pixel(c, r), 1u) << "black is index 1";
            }

    // The picture's top row is the last stored row.
    const uint8_t* storedTop = surface.surface().pixels + (surface.height() - 1 - box.top) * surface.surface().bytesPerRow;
    // Raw bytes are read here instead of pixel(), so the row order is checked without that
    // helper's own flip. With height 40 and box.top 14, the stored row is 40 - 1 - 14 = 25. The
    // fill is 0, so a nonzero byte in that row can only be ink.
    bool inkInStoredRow = false;
    for (int32_t i = 0; i < surface.surface().bytesPerRow; ++i) inkInStoredRow |= storedTop[i] != 0;
    EXPECT_TRUE(inkInStoredRow);
    EXPECT_TRUE(surface.outsideUntouched());
}

TEST(GdiDraw, BottomUpIsTopDownMirrored) {
    TestSurface down(60, 20, 1, false, whiteBlackPalette(), 0);
    TestSurface up(60, 20, 1, true, whiteBlackPalette(), 0);
    TextOutA(down.dc(), 2, 1, "Hjgly", 5);
    TextOutA(up.dc(), 2, 1, "Hjgly", 5);
    EXPECT_EQ(up.changed(), down.changed());
    // Without this, two blank surfaces would pass as mirrored.
    EXPECT_TRUE(anyInk(up.changed()));
}

// A zero count succeeds even with a null pointer, while a negative count, or a null pointer with a
// positive count, returns 0.
TEST(GdiDraw, NothingIsDrawnForNoCharacters) {
    TestSurface surface(40, 20, 1, true, whiteBlackPalette(), 0);
    EXPECT_EQ(TextOutA(surface.dc(), 0, 0, "Hello", 0), 1);
    EXPECT_EQ(TextOutA(surface.dc(), 0, 0, nullptr, 0), 1);
    EXPECT_EQ(TextOutA(surface.dc(), 0, 0, "Hello", -1), 0) << "a negative count is an error";
    EXPECT_EQ(TextOutA(surface.dc(), 0, 0, nullptr, 3), 0);
    EXPECT_FALSE(anyInk(surface.changed()));
}

TEST(GdiDraw, ReferenceContextMeasuresButDrawsNothing) {
    const HDC dc = gdiCreateReferenceDC();
    EXPECT_EQ(TextOutA(dc, 0, 0, "Hello", 5), 1);
    EXPECT_GT(gditest::metricsOf(dc).tmHeight, 0);
    gdiDeleteDC(dc);
}

TEST(GdiDraw, TextWithoutFixedEndStopsAtTheCount) {
    EXPECT_EQ(inkOf(60, 20, 0, 0, "Hel"), inkOf(60, 20, 0, 0, std::string("Hello", 3)));
    // Five 9-pixel cells take 45 of the 60 columns, so the last two letters would be visible if
    // they were drawn.
    EXPECT_NE(inkOf(60, 20, 0, 0, "Hel"), inkOf(60, 20, 0, 0, "Hello"));
}

// A byte with no character (NUL, controls, cp1252's undefined bytes) draws the font's
// .notdef box, which takes room like any character.
TEST(GdiDraw, BytesWithoutCharactersDrawTheNotdefBox) {
    // The length is passed explicitly because a string built from the bare literal would end at
    // the NUL and be empty.
    const auto nul = inkOf(40, 20, 0, 0, std::string("\0", 1));
    EXPECT_TRUE(anyInk(nul));
    for (const char* other : {"\x01", "\x1f", "\x7f", "\x81", "\x8d", "\x8f", "\x90", "\x9d"})
        EXPECT_EQ(inkOf(40, 20, 0, 0, other), nul) << int(static_cast<uint8_t>(other[0]));
    // The NUL in the middle takes a cell of its own, so B stands one cell further right than in
    // AB.
    EXPECT_NE(inkOf(40, 20, 0, 0, std::string("A\0B", 3)), inkOf(40, 20, 0, 0, "AB"));
}

// The same text drawn into a large surface and, shifted, into a small one: the small one
// must hold exactly its window of the large one and never write past its own pixels.
struct ClipCase {
    const char* what;
    // x and y are the text origin inside the small surface; negative values start the text beyond
    // its left or top edge.
    int32_t width, height, x, y;
};

void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.what; }

class GdiClip : public ::testing::TestWithParam<ClipCase> {};

TEST_P(GdiClip, KeepsTheWindowAndWritesNothingOutside) {
    const ClipCase c = GetParam();
    const std::string text = "Wjgy Hello";
    constexpr int32_t margin = 200;
    // The text starts at (210, 205) here, and the margin is wide enough that the large surface
    // itself cuts nothing off.
    const auto whole = inkOf(2 * margin + c.width, 2 * margin + c.height, margin + 10, margin + 5, text);
    for (const bool bottomUp : {false, true}) {
        // The 3 spare bytes per row catch a run that goes past the right edge, which could
        // otherwise land unnoticed in the next row's pixels.
        TestSurface surface(c.width, c.height, 1, bottomUp, whiteBlackPalette(), 0, 3);
        ASSERT_EQ(TextOutA(surface.dc(), c.x, c.y, text.data(), static_cast<int>(text.size())), 1);
        const auto mask = surface.changed();
        for (int32_t r = 0; r < c.height; ++r)
            for (int32_t col = 0; col < c.width; ++col) {
                // Both surfaces are lined up on the text origin. In the "left" case, with origin
                // (-7, 2), pixel (0, 0) corresponds to (217, 203) in the large one.
                const int32_t wc = margin + 10 + col - c.x, wr = margin + 5 + r - c.y;
                const bool inWhole = wc >= 0 && wr >= 0 && wc < 2 * margin + c.width && wr < 2 * margin + c.height &&
                                     whole[static_cast<size_t>(wr) * (2 * margin + c.width) + wc];
                ASSERT_EQ(mask[static_cast<size_t>(r) * c.width + col] != 0, inWhole)
                    << c.what << " at " << col << "," << r << (bottomUp ? " bottom-up" : " top-down");
            }
        EXPECT_TRUE(surface.outsideUntouched()) << c.what;
    }
}

// The far cases put the text wholly outside: ten 9-pixel cells from -150 end at -60. The labels
// contain spaces, which gtest does not accept in test names, so they go through caseName.
INSTANTIATE_TEST_SUITE_P(
    Edges, GdiClip,
    ::testing::Values(ClipCase{"left", 40, 20, -7, 2}, ClipCase{"top", 40, 20, 1, -6},
                      ClipCase{"right", 30, 20, 10, 2}, ClipCase{"bottom", 40, 12, 1, 4},
                      ClipCase{"all four", 20, 8, -5, -5}, ClipCase{"one pixel", 1, 1, -1, -3},
                      ClipCase{"one column", 1, 20, -2, 0}, ClipCase{"one row", 40, 1, 0, -10},
                      ClipCase{"far left", 40, 20, -150, 0}, ClipCase{"far below", 40, 20, 0, 150}),
    [](const ::testing::TestParamInfo<ClipCase>& info) { return clptest::caseName(info.param.what); });

// Adding even one 9-pixel advance to INT_MAX does not fit in an int, so clipping must not depend
// on such a sum. Text outside the picture is no error, and the call still returns 1.
TEST(GdiClipExtremes, CoordinatesAtTheIntLimitsDrawNothing) {
    const struct {
        int x, y;
    } cases[] = {{INT_MAX, 0}, {0, INT_MAX}, {INT_MIN, 0}, {0, INT_MIN}, {INT_MAX, INT_MAX},
                 {INT_MIN, INT_MIN}, {INT_MAX - 1, INT_MIN + 1}, {INT_MIN + 5, INT_MAX - 20}};
    for (const auto& c : cases) {
        TestSurface surface(16, 16, 1, true, whiteBlackPalette(), 0);
        EXPECT_EQ(TextOutA(surface.dc(), c.x, c.y, "Wjgy", 4), 1);
        EXPECT_FALSE(anyInk(surface.changed())) << c.x << "," << c.y;
        EXPECT_TRUE(surface.outsideUntouched()) << c.x << "," << c.y;
    }
}

TEST(GdiClipExtremes, HugeCountIsClippedAtTheRightEdge) {
    const std::string text(1 << 20, 'W');
    TestSurface surface(33, 20, 1, true, whiteBlackPalette(), 0, 1);
    EXPECT_EQ(TextOutA(surface.dc(), -3, 0, text.data(), static_cast<int>(text.size())), 1);
    // From -3, four 9-pixel cells already reach column 32, the last one, so ten letters give the
    // same picture as a million.
    EXPECT_EQ(surface.changed(), inkOf(33, 20, -3, 0, std::string(10, 'W')));
    EXPECT_TRUE(surface.outsideUntouched());
}

// The same ink at every depth, in the value black has there.
struct DepthCase {
    const char* what;
    int32_t bitsPerPixel;
    std::vector<RGBQUAD> palette;
    // The starting content must differ from the black value, or changed() would miss the ink: 0x33
    // gives 4-bit pixels of 3 where black is 9.
    uint8_t fill;
    uint32_t black;
};

// Entries run from 40 to 239 and the chosen one is 3, so it is the single darkest though no entry
// is pure black. greys(3, 2) gives 40, 47, 3.
std::vector<RGBQUAD> greys(int32_t count, int32_t darkest) {
    std::vector<RGBQUAD> palette;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t level = static_cast<uint8_t>(i == darkest ? 3 : 40 + (i * 7) % 200);
        palette.push_back({level, level, level, 0});
    }
    return palette;
}

void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.what; }

class GdiDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(GdiDepth, InkIsBlackAtEveryDepth) {
    const DepthCase& c = GetParam();
    // The width of 45 makes rows end inside a byte at 1 and 4 bits per pixel, so the bits after
    // the last pixel are tested too.
    const auto reference = inkOf(45, 18, 2, 1, "Hello");
    TestSurface surface(45, 18, c.bitsPerPixel, true, c.palette, c.fill, 2);
    ASSERT_NE(surface.dc(), nullptr);
    EXPECT_EQ(TextOutA(surface.dc(), 2, 1, "Hello", 5), 1);
    EXPECT_EQ(surface.changed(), reference);
    for (int32_t r = 0; r < surface.height(); ++r)
        for (int32_t col = 0; col < surface.width(); ++col)
            if (reference[static_cast<size_t>(r) * surface.width() + col]) {
                ASSERT_EQ(surface.pixel(col, r), c.black) << c.what << " at " << col << "," << r;
            }
    EXPECT_TRUE(surface.outsideUntouched());
}

INSTANTIATE_TEST_SUITE_P(
    Depths, GdiDepth,
    ::testing::Values(
        DepthCase{"1 bit, black first", 1, {{0, 0, 0, 0}, {255, 255, 255, 0}}, 0xFF, 0},
        DepthCase{"1 bit, no palette", 1, {}, 0xFF, 0},
        DepthCase{"4 bits, black at 9", 4, greys(16, 9), 0x33, 9},
        DepthCase{"4 bits, short palette", 4, greys(3, 2), 0x00, 2},
        DepthCase{"8 bits, black at 200", 8, greys(256, 200), 0x07, 200},
        DepthCase{"8 bits, no palette", 8, {}, 0x07, 0},
        DepthCase{"16 bits", 16, {}, 0xFF, 0}, DepthCase{"24 bits", 24, {}, 0xFF, 0},
        DepthCase{"32 bits", 32, {}, 0xFF, 0}),
    [](const ::testing::TestParamInfo<DepthCase>& info) { return clptest::caseName(info.param.what); });

// The context reads its surface as it draws: a palette changed afterwards is the one used.
TEST(GdiDepthChanges, PaletteChangedAfterTheContextIsMade) {
    TestSurface surface(45, 18, 8, true, greys(256, 200), 0x05);
    // The context was made while index 200 was darkest, so a 7 in the picture shows that the
    // palette was looked up at drawing time.
    surface.setPalette(greys(256, 7), 256);
    TextOutA(surface.dc(), 2, 1, "H", 1);
    const Box box = boxOf(surface.changed(), surface.width());
    ASSERT_FALSE(box.empty());
    // The corner of the box is certain to hold ink because the left stem of H fills it; a round
    // letter would leave it blank.
    EXPECT_EQ(surface.pixel(box.left, box.top), 7u);

    // The darkest entry, 200, lies beyond the count of 16, so it must not be considered.
    surface.setPalette(greys(256, 200), 16);
    TextOutA(surface.dc(), 20, 1, "H", 1);
    const uint32_t darkestOfSixteen = 0;  // greys(): 40 at index 0, lighter up to 15
    // The second H starts at 20 instead of 2, so the same corner lies 18 columns further right.
    EXPECT_EQ(surface.pixel(box.left + 18, box.top), darkestOfSixteen);
}

}  // namespace
