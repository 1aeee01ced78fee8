/*
 * Checks the device contexts the kernel hands out: one made for a bitmap, whose drawing lands in
 * that bitmap's rows, and the reference context used for measuring text. The BitmapDc fixture owns
 * one bitmap; tests create it, make a context on it, draw, and compare the stored rows with a
 * snapshot taken before. A context has to be deleted before a new one can be made for the same
 * bitmap, and freeing the bitmap ends its context too. The last test measures from several threads
 * at once.
 */
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/Gdi.h"
#include "quorvel/Quorvel.h"
#include "tests/support/CaseName.h"

namespace {

constexpr RGBQUAD kWhite{255, 255, 255, 0};
constexpr RGBQUAD kBlack{0, 0, 0, 0};

class BitmapDc : public ::testing::Test {
protected:
    // Also ends a context that a failed test left behind, since freeing the bitmap deletes it.
    void TearDown() override { hostFreeBitmap(&bitmap); }

    void create(int32_t width, int32_t height, int32_t bpp, int32_t rowOrder, const RGBQUAD* palette) {
        ASSERT_EQ(hostCreateBitmap(&bitmap, BITMAP_DESCRIPTOR_SIZE, 1, width, height, bpp,
                                   COLOUR_ORDER_BGR, palette, rowOrder, 0, 0), 1);
    }

    // Copies whole strides in storage order, so the snapshot stays fixed while later drawing
    // changes the bitmap.
    std::vector<std::vector<uint8_t>> storedRows() {
        std::vector<std::vector<uint8_t>> rows;
        for (int32_t y = 0; y < bitmap.height; ++y) {
            std::vector<uint8_t> row(size_t(bitmap.bytesPerRow));
            hostGetBitmapRow(&bitmap, row.data(), y, uint32_t(row.size()));
            rows.push_back(row);
        }
        return rows;
    }

    // Rows (numbered as stored) that differ from `before`.
    std::set<int32_t> rowsChangedSince(const std::vector<std::vector<uint8_t>>& before) {
        std::set<int32_t> changed;
        const auto now = storedRows();
        for (size_t y = 0; y < now.size(); ++y)
            if (now[y] != before[y]) changed.insert(int32_t(y));
        return changed;
    }

    BitmapDescriptor bitmap{};
};

TEST_F(BitmapDc, OneContextPerBitmapAtATime) {
    create(16, 16, 8, ROW_ORDER_BOTTOM_UP, nullptr);
    const int32_t before = qvLiveBitmapDcCount();
    HDC dc = hostCreateBitmapDC(&bitmap);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(qvLiveBitmapDcCount(), before + 1);
    EXPECT_EQ(hostCreateBitmapDC(&bitmap), nullptr);
    EXPECT_EQ(hostDeleteBitmapDC(dc), 1);
    EXPECT_EQ(qvLiveBitmapDcCount(), before);
    EXPECT_EQ(hostDeleteBitmapDC(dc), 0);  // already gone

    // Deleting the first context makes room for another; a bitmap that stayed marked as in use
    // would give null here.
    HDC again = hostCreateBitmapDC(&bitmap);
    EXPECT_NE(again, nullptr);
    hostDeleteBitmapDC(again);
}

TEST_F(BitmapDc, FreeingTheBitmapDeletesItsContext) {
    create(16, 16, 24, ROW_ORDER_BOTTOM_UP, nullptr);
    const int32_t before = qvLiveBitmapDcCount();
    ASSERT_NE(hostCreateBitmapDC(&bitmap), nullptr);
    ASSERT_EQ(hostFreeBitmap(&bitmap), 1);
    // No delete call is made: the count drops by the free alone.
    EXPECT_EQ(qvLiveBitmapDcCount(), before);
}

// Text is measured on the reference context and drawn on a bitmap's: both use one
// fixed-pitch font, so every character advances the tmAveCharWidth it was measured with.
TEST_F(BitmapDc, BitmapAndReferenceContextsShareOneFixedPitchFont) {
    const RGBQUAD palette[2] = {kWhite, kBlack};
    create(32, 32, 1, ROW_ORDER_BOTTOM_UP, palette);
    TEXTMETRICA reference{};
    ASSERT_NE(GetTextMetricsA(hostGetScreenDC(0, __LINE__, u"Common\\clptools"), &reference), 0);
    for (int round = 0; round < 3; ++round) {  // a context made after one was deleted too
        HDC dc = hostCreateBitmapDC(&bitmap);
        ASSERT_NE(dc, nullptr);
        TEXTMETRICA drawing{};
        ASSERT_NE(GetTextMetricsA(dc, &drawing), 0);
#if defined(_WIN32)
        // Under Wine the one fixed-pitch face that covers Windows-1252 is DejaVu Sans Mono,
        // found through fontconfig, the Linux stand-in's font.
        char face[LF_FACESIZE] = {};
        GetTextFaceA(dc, LF_FACESIZE, face);
        EXPECT_EQ(std::string(face), "DejaVu Sans Mono");
        INT widths[256] = {};
        ASSERT_NE(GetCharWidth32A(dc, 0, 255, widths), 0);
        for (int byte = 0x20; byte < 256; ++byte)
            EXPECT_EQ(widths[byte], drawing.tmAveCharWidth) << "byte " << byte;
#endif
        hostDeleteBitmapDC(dc);
        // Every field must match, not just the height and width, so the whole structure is
        // compared with the reference. The metrics were copied out earlier, so the context may
        // already be gone.
        EXPECT_EQ(std::memcmp(&drawing, &reference, sizeof drawing), 0) << "round " << round;
    }
    EXPECT_EQ(reference.tmPitchAndFamily & 0x01, 0) << "TMPF_FIXED_PITCH clear means fixed pitch";
    EXPECT_EQ(reference.tmCharSet, 0) << "ANSI_CHARSET";
    EXPECT_EQ(reference.tmHeight, 18);
    EXPECT_EQ(reference.tmAveCharWidth, 9);
}

TEST(DeviceContexts, UnknownContextIsNotDeleted) {
    EXPECT_EQ(hostDeleteBitmapDC(nullptr), 0);
    // The handle is a made-up number that no create call returned, so it must be recognised as
    // unknown.
    EXPECT_EQ(hostDeleteBitmapDC(reinterpret_cast<HDC>(uintptr_t(0x1234))), 0);
}

struct Drawing {
    const char* name;
    int32_t bpp;
    int32_t rowOrder;
};

void PrintTo(const Drawing& d, std::ostream* out) { *out << d.name; }

class TextDrawing : public BitmapDc, public ::testing::WithParamInterface<Drawing> {};

// Text at the top of the picture lands in the last stored rows of a bottom-up bitmap and
// in the first ones otherwise: the context and the rows agree on the order.
TEST_P(TextDrawing, LandsInTheRowsOfThePicturesTop) {
    const Drawing& d = GetParam();
    const RGBQUAD palette[2] = {kWhite, kBlack};
    create(64, 40, d.bpp, d.rowOrder, palette);
    ASSERT_EQ(hostFillBitmap(&bitmap, 0xFFFFFF), 1);
    HDC dc = hostCreateBitmapDC(&bitmap);
    ASSERT_NE(dc, nullptr);
    TEXTMETRICA metrics{};
    ASSERT_NE(GetTextMetricsA(dc, &metrics), 0);
    ASSERT_GT(metrics.tmHeight, 0);
    // The bitmap is 40 rows high and the text must be under 20, so text at the top and text at the
    // bottom cannot share a row. With the wrong order the changed rows would fall in the other
    // half and fail the check below.
    ASSERT_LT(metrics.tmHeight, 20);
    // Taken after the fill, so the differences come from the text alone.
    const auto filled = storedRows();
    ASSERT_NE(TextOutA(dc, 0, 0, "Hi", 2), 0);
    const std::set<int32_t> rows = rowsChangedSince(filled);
    hostDeleteBitmapDC(dc);
    ASSERT_FALSE(rows.empty());
    const bool bottomUp = d.rowOrder == ROW_ORDER_BOTTOM_UP;
    for (int32_t row : rows) {
        // A bottom-up bitmap stores the picture's top row last: stored row 39 of 40 is 0 from the
        // top, and row 22 is 17, the last one allowed for a height of 18.
        const int32_t fromTop = bottomUp ? bitmap.height - 1 - row : row;
        EXPECT_LT(fromTop, metrics.tmHeight) << "row " << row;
    }
}

INSTANTIATE_TEST_SUITE_P(DeviceContexts, TextDrawing,
                         ::testing::Values(Drawing{"bottomUp1", 1, ROW_ORDER_BOTTOM_UP},
                                           Drawing{"topDown1", 1, 0},
                                           Drawing{"bottomUp24", 24, ROW_ORDER_BOTTOM_UP},
                                           Drawing{"topDown32", 32, 0}),
                         clptest::CaseNamed());

TEST_F(BitmapDc, PaletteSetAfterTheContextIsUsedForDrawing) {
    create(64, 20, 1, ROW_ORDER_BOTTOM_UP, nullptr);  // grey ramp: 0 black, 1 white
    HDC dc = hostCreateBitmapDC(&bitmap);
    ASSERT_NE(dc, nullptr);
    const RGBQUAD swapped[2] = {kWhite, kBlack};
    ASSERT_EQ(hostSetPalette(&bitmap, swapped, 2), 1);
    // White is index 1 in the ramp but index 0 in the new palette, so zero bytes show that the
    // fill follows the palette set while the context was open.
    ASSERT_EQ(hostFillBitmap(&bitmap, 0xFFFFFF), 1);  // index 0 now
    const auto filled = storedRows();
    EXPECT_EQ(filled[0][0], 0x00);
    ASSERT_NE(TextOutA(dc, 0, 0, "Hi", 2), 0);
    EXPECT_FALSE(rowsChangedSince(filled).empty());  // black is index 1 under the new palette
    hostDeleteBitmapDC(dc);
}

// One per process on Linux. Real GDI lets one thread at a time use a context, so on
// Windows each thread has its own, and measuring on all of them at once works.
TEST(DeviceContexts, OneReferenceContextNotOnePerCall) {
    HDC first = hostGetScreenDC(0, __LINE__, u"Common\\clptools");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(hostGetScreenDC(0, __LINE__, u"Common\\clptools"), first);
    constexpr size_t kThreads = 4;
    std::vector<HDC> seen(kThreads), again(kThreads);
    std::vector<int32_t> heights(kThreads, 0), widths(kThreads, 0);
    std::vector<std::thread> threads;
    // Each thread writes just its own elements of the vectors, which are sized beforehand, so no
    // lock is needed. The checks wait until the join, when the results can be read.
    for (size_t i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            seen[i] = hostGetScreenDC(0, 1, nullptr);
            for (int round = 0; round < 200; ++round) {
                TEXTMETRICA metrics{};
                // A failed measurement ends the thread before again[i] is set; it stays null and
                // differs from seen[i], so the checks after the join report it.
                if (GetTextMetricsA(hostGetScreenDC(0, 1, nullptr), &metrics) == 0) return;
                heights[i] = metrics.tmHeight;
                widths[i] = metrics.tmAveCharWidth;
            }
            again[i] = hostGetScreenDC(0, 1, nullptr);
        });
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < kThreads; ++i) {
        EXPECT_NE(seen[i], nullptr);
        // After 200 rounds the thread must still get the context it got first, not a new one for
        // each call.
        EXPECT_EQ(again[i], seen[i]);
        EXPECT_GT(heights[i], 0) << "thread " << i << " could not measure";
#if !defined(_WIN32)
        EXPECT_EQ(seen[i], first);
#endif
    }

    TEXTMETRICA metrics{};
    ASSERT_NE(GetTextMetricsA(first, &metrics), 0);
    EXPECT_GT(metrics.tmHeight, 0);
    EXPECT_GT(metrics.tmAveCharWidth, 0);
    for (size_t i = 0; i < kThreads; ++i) {
        EXPECT_EQ(heights[i], metrics.tmHeight) << "every thread measures with the same font";
        EXPECT_EQ(widths[i], metrics.tmAveCharWidth);
    }
}

}  // namespace
