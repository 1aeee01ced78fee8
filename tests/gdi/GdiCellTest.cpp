// The default font keeps every glyph inside its cell: text measured as tmAveCharWidth a
// character and tmHeight a line is drawn whole, whichever byte ends a line.
#include <gtest/gtest.h>

#include <string>

#include "GdiTestSupport.h"

namespace {

using gditest::ScopedEnv;
using gditest::TestSurface;
using gditest::whiteBlackPalette;

// Room around the cell, wider than any glyph could stray.
constexpr int32_t kMargin = 24;

class GdiCells : public ::testing::Test {
protected:
    void SetUp() override {
        const HDC dc = gdiCreateReferenceDC();
        ASSERT_NE(dc, nullptr);
        tm_ = gditest::metricsOf(dc);
        gdiDeleteDC(dc);
        ASSERT_GT(tm_.tmAveCharWidth, 0);
        ASSERT_GT(tm_.tmHeight, 0);
    }

    // Ink of `text` drawn at (kMargin, kMargin) in a surface with kMargin all round.
    std::vector<uint8_t> inkOf(const std::string& text, int32_t cells) const {
        return gditest::inkOf(surfaceWidth(cells), surfaceHeight(), kMargin, kMargin, text);
    }
    int32_t surfaceWidth(int32_t cells) const { return 2 * kMargin + cells * tm_.tmAveCharWidth; }
    int32_t surfaceHeight() const { return 2 * kMargin + tm_.tmHeight; }

    ScopedEnv font_{"CLP_GDI_FONT", nullptr};
    ScopedEnv size_{"CLP_GDI_FONT_SIZE", nullptr};
    TEXTMETRICA tm_{};
};

// The blank characters: space and no-break space. Every other byte, the five cp1252
// leaves undefined and the controls among them, draws something (.notdef at worst).
bool blank(int32_t byte) { return byte == 0x20 || byte == 0xA0; }

TEST_F(GdiCells, EveryGlyphInkStaysInsideItsCell) {
    const int32_t width = surfaceWidth(1);
    for (int32_t byte = 0; byte < 256; ++byte) {
        const auto ink = inkOf(std::string(1, static_cast<char>(byte)), 1);
        int32_t inside = 0, outside = 0;
        for (size_t i = 0; i < ink.size(); ++i) {
            if (!ink[i]) continue;
            const int32_t x = static_cast<int32_t>(i) % width - kMargin;
            const int32_t y = static_cast<int32_t>(i) / width - kMargin;
            const bool inCell = x >= 0 && x < tm_.tmAveCharWidth && y >= 0 && y < tm_.tmHeight;
            ++(inCell ? inside : outside);
        }
        EXPECT_EQ(outside, 0) << "byte 0x" << std::hex << byte << " runs out of its cell";
        EXPECT_EQ(inside > 0, !blank(byte)) << "byte 0x" << std::hex << byte;
    }
}

// All 256 bytes on one line draw exactly each glyph alone, moved on by tmAveCharWidth per
// character before it: every character advances by exactly that much.
TEST_F(GdiCells, EveryCharacterAdvancesTheAverageWidth) {
    std::string line;
    for (int32_t byte = 0; byte < 256; ++byte) line += static_cast<char>(byte);
    const auto whole = inkOf(line, 256);
    std::vector<uint8_t> pieced(whole.size(), 0);
    const int32_t width = surfaceWidth(256);
    for (int32_t i = 0; i < 256; ++i) {
        const auto alone = gditest::inkOf(width, surfaceHeight(), kMargin + i * tm_.tmAveCharWidth,
                                          kMargin, std::string(1, line[static_cast<size_t>(i)]));
        for (size_t p = 0; p < alone.size(); ++p) pieced[p] |= alone[p];
    }
    EXPECT_EQ(whole, pieced);
}

}  // namespace
