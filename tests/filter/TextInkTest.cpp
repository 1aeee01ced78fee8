// Text that fltInfo measures is drawn whole by fltLoad: every printable Windows-1252 byte
// (0x20 to 0xFF, the undefined ones drawn as the font draws them), alone, in long lines and
// at the end of lines of every length, leaves its ink inside its own line's measured cells
// and nowhere else. The host bitmap is larger than measured, so ink past the edges shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hostside/Decoder.h"
#include "tests/filter/FilterTestSupport.h"
#include "tests/support/KernelCheck.h"
#include "tests/support/BytesAndPixels.h"
#include "tests/support/CaseName.h"

namespace clptest {
namespace {

// White columns right of and rows below the measured image.
constexpr int32_t kMargin = 16;

// Space and no-break space draw nothing; every other byte draws some ink.
bool blank(uint8_t byte) { return byte == 0x20 || byte == 0xA0; }

std::string printableBytes() {
    std::string bytes;
    for (int32_t b = 0x20; b <= 0xFF; ++b) bytes += static_cast<char>(b);
    return bytes;
}

struct InkLayout {
    const char* name;
    std::vector<std::string> lines;
};

void PrintTo(const InkLayout& layout, std::ostream* out) { *out << layout.name; }

std::vector<std::string> eachAlone() {
    std::vector<std::string> lines;
    for (const char c : printableBytes()) lines.emplace_back(1, c);
    return lines;
}

// Each byte behind a space and under an empty line: ink that strays left, right, up or
// down lands in a blank cell or beyond its line, where none may be.
std::vector<std::string> eachAmidBlanks() {
    std::vector<std::string> lines;
    for (const char c : printableBytes()) {
        lines.emplace_back();
        lines.push_back(std::string(" ") + c);
    }
    return lines;
}

// Line k ends with byte k and holds 1 to 11 bytes, so every byte ends a line, and lines
// of every length end with most bytes.
std::vector<std::string> endingEachLine() {
    const std::string bytes = printableBytes();
    std::vector<std::string> lines;
    for (size_t k = 0; k < bytes.size(); ++k) {
        const size_t length = std::min(k + 1, 1 + k % 11);
        lines.push_back(bytes.substr(k + 1 - length, length));
    }
    return lines;
}

std::vector<std::string> numberedList() {
    std::vector<std::string> lines;
    for (int32_t n = 1; n <= 12; ++n) lines.push_back(std::to_string(n) + ". item " + std::to_string(n * 7));
    return lines;
}

const InkLayout kLayouts[] = {
    {"OneLine", {printableBytes()}},
    {"EachAloneAtTheRightEdge", eachAlone()},
    {"EachAmidBlanks", eachAmidBlanks()},
    {"EndingEachLine", endingEachLine()},
    {"EllipsisAndHalfRuns", {"\x85", "\xBD", "\x85\xBD", "\xBD\x85\xBD\x85\xBD", "1\xBD \x85", "\x85\x85\x85"}},
    {"NumberedList", numberedList()},
    {"NoTerminator", {"no terminator"}},
};

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i == 0 ? "" : "\r\n") + lines[i];
    return text;
}

// The delivered 1-bit rows (row 0 the bottom one) looked at from the top.
struct Picture {
    int32_t width;
    int32_t height;
    std::vector<Bytes> rows;

    bool black(int32_t x, int32_t yFromTop) const {
        const Bytes& row = rows[static_cast<size_t>(height - 1 - yFromTop)];
        return pixelAt(row.data(), 1, static_cast<size_t>(x)) != 0;
    }
};

class TextInk : public ::testing::TestWithParam<InkLayout> {};

TEST_P(TextInk, AllInkLiesInTheMeasuredCells) {
    const InkLayout& layout = GetParam();
    const TEXTMETRICA metrics = referenceTextMetrics();
    const int32_t cellWidth = metrics.tmAveCharWidth, lineHeight = metrics.tmHeight;
    ASSERT_GT(cellWidth, 0);
    ASSERT_GT(lineHeight, 0);
    size_t longest = 0;
    for (const std::string& line : layout.lines) longest = std::max(longest, line.size());

    const TempFile file(ClpFileBuilder().text(joined(layout.lines)).bytes());
    const InspectOutcome measured = inspectFile(file);
    ASSERT_EQ(measured.result, RC_OK);
    ASSERT_EQ(measured.info.width, static_cast<int32_t>(longest) * cellWidth);
    ASSERT_EQ(measured.info.height, static_cast<int32_t>(layout.lines.size()) * lineHeight);

    Picture picture{measured.info.width + kMargin, measured.info.height + kMargin, {}};
    {
        HostBitmap bitmap(picture.width, picture.height, 1);
        RowRecorder recorder;
        ASSERT_EQ(loadFile(file, bitmap.record(), &recorder, decodeFromMemory), RC_OK);
        for (const DeliveredRow& row : recorder.rows) picture.rows.push_back(row.bytes);
        EXPECT_TRUE(kernelIsClean(0, 1));
    }
    ASSERT_EQ(picture.rows.size(), static_cast<size_t>(picture.height));

    // Ink per cell of each line; ink in a blank character's cell or in no character's cell
    // is stray.
    size_t strayInk = 0;
    std::vector<std::vector<int32_t>> cellInk(layout.lines.size());
    for (size_t i = 0; i < layout.lines.size(); ++i) cellInk[i].assign(layout.lines[i].size(), 0);
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) {
            if (!picture.black(x, y)) continue;
            const size_t line = static_cast<size_t>(y / lineHeight), cell = static_cast<size_t>(x / cellWidth);
            const bool inCell = line < layout.lines.size() && cell < layout.lines[line].size();
            if (inCell && !blank(static_cast<uint8_t>(layout.lines[line][cell]))) ++cellInk[line][cell];
            else ++strayInk;
        }
    EXPECT_EQ(strayInk, 0u) << "ink in blank cells, beyond a line's end or outside the measured image";
    for (size_t i = 0; i < layout.lines.size(); ++i)
        for (size_t j = 0; j < layout.lines[i].size(); ++j) {
            const auto byte = static_cast<uint8_t>(layout.lines[i][j]);
            if (blank(byte)) continue;
            EXPECT_GT(cellInk[i][j], 0)
                << "line " << i << ", character " << j << " (byte 0x" << std::hex << int(byte) << ")";
        }
}

INSTANTIATE_TEST_SUITE_P(Layouts, TextInk, ::testing::ValuesIn(kLayouts),
                         clptest::CaseNamed());

}  // namespace
}  // namespace clptest
