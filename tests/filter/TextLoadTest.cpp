// Text entries drawn black on white: lines one tmHeight apart from the top, clipped at the
// image's edges, the whole text of any length, and the failures of each drawing step.
#include <gtest/gtest.h>

#include "hostside/Decoder.h"
#include "quorvel/Quorvel.h"
#include "tests/filter/FilterTestSupport.h"
#include "tests/support/KernelCheck.h"
#include "tests/support/BytesAndPixels.h"
#include "tests/support/CaseName.h"

namespace clptest {
namespace {

// A 1-bit picture as the host received it, looked at from the top.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Bytes> rows;  // as delivered: row 0 is the bottom row

    // Rows arrive bottom first, so the index is flipped: with height 3, yFromTop 0 reads rows[2].
    // There is no bounds check, so the picture must hold height rows, and x and yFromTop must lie
    // inside it.
    bool black(int32_t x, int32_t yFromTop) const {
        const Bytes& row = rows[static_cast<size_t>(height - 1 - yFromTop)];
        return pixelAt(row.data(), 1, static_cast<size_t>(x)) != 0;
    }
    // Counts the half-open band from top up to but not including bottom. Both ends are clamped to
    // the image, so a band wholly outside it counts 0.
    int32_t blackInBand(int32_t top, int32_t bottom) const {
        int32_t count = 0;
        for (int32_t y = std::max(top, 0); y < bottom && y < height; ++y)
            for (int32_t x = 0; x < width; ++x) count += black(x, y);
        return count;
    }
    // Pixels of one band, for comparing a line with the same line drawn on its own.
    std::vector<bool> band(int32_t top, int32_t lineHeight) const {
        // Pixels go in row by row with no width stored, so two bands compare meaningfully only if
        // both pictures have the same width. A band cut off by the bottom edge comes out shorter
        // and so differs from a full one.
        std::vector<bool> pixels;
        for (int32_t y = top; y < top + lineHeight && y < height; ++y)
            for (int32_t x = 0; x < width; ++x) pixels.push_back(black(x, y));
        return pixels;
    }
    // Bits past the last pixel of each row: never black.
    bool nothingOutsideTheImage() const {
        for (const Bytes& row : rows)
            for (size_t bit = static_cast<size_t>(width); bit < row.size() * 8; ++bit)
                if ((row[bit / 8] >> (7 - bit % 8)) & 1) return false;
        return true;
    }
};

struct TextLoad {
    int32_t result;
    Picture picture;
    std::vector<uint32_t> flags;
    std::vector<uint32_t> palette;
};

// The image size comes from the caller, not from measuring, so a test can make the image larger or
// smaller than its text. The result is returned unchecked; callers assert it before looking at the
// pixels.
TextLoad loadText(const std::string& text, int32_t width, int32_t height) {
    const TempFile file(ClpFileBuilder().other(2).text(text).bytes());
    HostBitmap bitmap(width, height, 1);
    RowRecorder recorder;
    TextLoad load{};
    load.result = loadFile(file, bitmap.record(), &recorder, decodeFromMemory);
    load.picture.width = width;
    load.picture.height = height;
    for (const DeliveredRow& row : recorder.rows) load.picture.rows.push_back(row.bytes);
    load.flags = recorder.flags();
    load.palette = bitmap.palette();
    // Checked while the HostBitmap still exists, as in the other tests that pass (0, 1); the test
    // with a plain BitmapDescriptor passes no arguments.
    EXPECT_TRUE(kernelIsClean(0, 1));
    return load;
}

class TextLoadTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so tests may rely on line_ being
    // positive.
    void SetUp() override {
        metrics_ = referenceTextMetrics();
        ASSERT_GT(metrics_.tmHeight, 0);
        line_ = metrics_.tmHeight;
    }
    TEXTMETRICA metrics_{};
    int32_t line_ = 0;
};

TEST_F(TextLoadTest, LinesGoOneTmHeightApartFromTheTop) {
    const int32_t width = 12 * metrics_.tmAveCharWidth;
    // The explicit length carries the text past the embedded NUL; 18 counts the literal's own
    // terminator too. World, the NUL and junk would take 10 of the 12 cells, so anything drawn
    // after the NUL would fit in the image and break the comparison with World alone.
    const TextLoad load = loadText(std::string("Hello\r\nWorld\0junk", 18), width, 3 * line_);
    ASSERT_EQ(load.result, RC_OK);
    ASSERT_EQ(load.picture.rows.size(), static_cast<size_t>(3 * line_));
    EXPECT_GT(load.picture.blackInBand(0, line_), 0);
    EXPECT_GT(load.picture.blackInBand(line_, 2 * line_), 0);
    EXPECT_EQ(load.picture.blackInBand(2 * line_, 3 * line_), 0);
    EXPECT_TRUE(load.picture.nothingOutsideTheImage());
    EXPECT_EQ(load.flags.front(), 0x27u);
    EXPECT_EQ(load.flags.back(), 0x2Bu);
    EXPECT_EQ(load.palette, (std::vector<uint32_t>{0xFFFFFF, 0x000000}));
    // Line 1 is the same picture as the same text drawn alone on line 0.
    const TextLoad alone = loadText("World", width, 3 * line_);
    EXPECT_EQ(load.picture.band(line_, line_), alone.picture.band(0, line_));
}

TEST_F(TextLoadTest, EachLineShowsOnlyItsOwnCharacters) {
    const int32_t width = 8 * metrics_.tmAveCharWidth;
    // The final line break starts a third, empty line, whose band must stay white.
    const TextLoad load = loadText("abcd\r\nef\r\n", width, 3 * line_);
    ASSERT_EQ(load.result, RC_OK);
    EXPECT_EQ(load.picture.band(0, line_), loadText("abcd", width, line_).picture.band(0, line_));
    EXPECT_EQ(load.picture.band(line_, line_), loadText("ef", width, line_).picture.band(0, line_));
    EXPECT_EQ(load.picture.blackInBand(2 * line_, 3 * line_), 0);
}

// Texts that draw exactly what another text draws.
struct SameDrawing {
    const char* name;
    std::string text;
    std::string same;
};

void PrintTo(const SameDrawing& c, std::ostream* out) { *out << c.name; }

class TextSameDrawingTest : public ::testing::TestWithParam<SameDrawing> {};

// Whole rows are compared as delivered, including any bits past the width. Two blank pictures
// would also be equal, so the last check demands some ink.
TEST_P(TextSameDrawingTest, DrawsTheSamePicture) {
    const SameDrawing& c = GetParam();
    const TEXTMETRICA metrics = referenceTextMetrics();
    const int32_t width = 10 * metrics.tmAveCharWidth;
    const int32_t height = 2 * metrics.tmHeight;
    const TextLoad load = loadText(c.text, width, height);
    const TextLoad same = loadText(c.same, width, height);
    ASSERT_EQ(load.result, RC_OK);
    EXPECT_EQ(load.picture.rows, same.picture.rows);
    EXPECT_GT(load.picture.blackInBand(0, height), 0);
}

// The lengths 11 and 8 keep the bytes after the NUL, which a plain literal would lose. The picture
// is two lines high, so a line wrongly started by a carriage return or drawn after the NUL has
// room to show.
const SameDrawing kSameDrawings[] = {
    {"CarriageReturnAtTheEnd", "abc\r", "abc"},
    {"CarriageReturnsAddNothing", "a\rb\r\rc", "abc"},
    {"NulInTheMiddleEndsTheText", std::string("abc\0def\nghi", 11), "abc"},
    {"NulAfterLineFeed", std::string("abc\n\0def", 8), "abc"},
};

INSTANTIATE_TEST_SUITE_P(Table, TextSameDrawingTest, ::testing::ValuesIn(kSameDrawings),
                         clptest::CaseNamed());

TEST_F(TextLoadTest, EmptyPayloadDeliversEveryRowWhite) {
    const TextLoad load = loadText("", 40, 5);
    ASSERT_EQ(load.result, RC_OK);
    // The row count must hold before blackInBand, which indexes rows by height.
    ASSERT_EQ(load.picture.rows.size(), 5u);
    EXPECT_EQ(load.picture.blackInBand(0, 5), 0);
}

TEST_F(TextLoadTest, ClippedAtTheRightAndBottomEdges) {
    // A width of 21 is no multiple of 8, so each row has spare bits where clipped ink could land.
    // The height leaves three pixel rows of the second line, and the last two lines fall wholly
    // below the image.
    const TextLoad load = loadText("WWWWWWWWWWWWWWWWWWWW\nMMMMMMMMMMMMMMMM\nthird\nfourth", 21, line_ + 3);
    ASSERT_EQ(load.result, RC_OK);
    EXPECT_EQ(load.picture.rows.size(), static_cast<size_t>(line_ + 3));
    EXPECT_GT(load.picture.blackInBand(0, line_), 0);
    EXPECT_TRUE(load.picture.nothingOutsideTheImage());
}

TEST_F(TextLoadTest, ALineStartingPastByte32767IsDrawn) {
    const std::string text = std::string(32766, ' ') + "\r\n" + "XXXX";
    ASSERT_EQ(text.find('X'), 32768u);
    const int32_t width = 8 * metrics_.tmAveCharWidth;
    const TextLoad load = loadText(text, width, 2 * line_);
    ASSERT_EQ(load.result, RC_OK);
    EXPECT_EQ(load.picture.blackInBand(0, line_), 0);
    EXPECT_EQ(load.picture.band(line_, line_), loadText("XXXX", width, line_).picture.band(0, line_));
    EXPECT_GT(load.picture.blackInBand(line_, 2 * line_), 0);
}

TEST_F(TextLoadTest, LengthOfAlmost4GiBIsRefusedBeforeAnyRead) {
    ClpEntry entry;
    entry.formatId = FORMAT_TEXT;
    entry.payload = Bytes(16, 'a');
    // The entry claims 4294967295 bytes but holds 16, so the refusal has to come from the length
    // alone.
    entry.dataLength = 0xFFFFFFFFu;
    const TempFile file(ClpFileBuilder().add(entry).bytes());
    HostBitmap bitmap(32, 32, 1);
    RowRecorder recorder;
    LoadRequest request = makeLoadRequest(file.name(), bitmap.record(), &recorder, decodeFromMemory);
    // Cleared just before the call so that the counts cover this load only; they are copied out
    // before the next clear.
    qvClearFaults();
    EXPECT_EQ(callLoad(&request), RC_OUT_OF_MEMORY);
    const int32_t reads = qvReadCalls();
    const int32_t allocations = qvAllocationCalls();
    qvClearFaults();
    EXPECT_EQ(reads, 2);        // file header and entry: not the payload
    EXPECT_EQ(allocations, 1);  // the directory only
    EXPECT_EQ(bitmap.palette(), (std::vector<uint32_t>{0xFFFFFF, 0x000000}));  // set first
    EXPECT_TRUE(recorder.rows.empty());
    EXPECT_TRUE(kernelIsClean(0, 1));
}

TEST_F(TextLoadTest, KernelRefusingTheImagePassesItsValueThrough) {
    // A host record of no width: the kernel makes no image of that size.
    const TempFile file(ClpFileBuilder().text("abc").bytes());
    BitmapDescriptor bitmap{};
    // Width is the only zero here; the other fields describe a 1-bit image of four rows.
    bitmap.width = 0;
    bitmap.height = 4;
    bitmap.bitsPerPixel = 1;
    bitmap.bytesPerRow = 4;
    RowRecorder recorder;
    EXPECT_EQ(loadFile(file, &bitmap, &recorder, decodeFromMemory), QV_BAD_ARGUMENT);
    EXPECT_TRUE(recorder.rows.empty());
    EXPECT_TRUE(kernelIsClean());
}

TEST_F(TextLoadTest, PayloadBeyondTheEndIsAShortRead) {
    ClpEntry entry;
    entry.formatId = FORMAT_TEXT;
    entry.payload = Bytes(16, 'a');
    // The offset is 1048576 and the payload is left out of the file, so the entry itself can be
    // read but its text lies past the end.
    entry.dataOffset = 1u << 20;
    entry.storePayload = false;
    const TempFile file(ClpFileBuilder().add(entry).bytes());
    HostBitmap bitmap(32, 32, 1);
    RowRecorder recorder;
    EXPECT_EQ(loadFile(file, bitmap.record(), &recorder, decodeFromMemory), RC_READ_FAILED);
    EXPECT_TRUE(kernelIsClean(0, 1));
}

TEST_F(TextLoadTest, MeasuredSizeHoldsEveryLine) {
    const std::string text = "first\r\nsecond line\r\nthird\r\n";
    const TempFile file(ClpFileBuilder().text(text).bytes());
    const InspectOutcome info = inspectFile(file);
    ASSERT_EQ(info.result, RC_OK);
    // Three line breaks make four lines, because the empty one after the last break is measured
    // too. It gets a band of its own, which stays white.
    ASSERT_EQ(info.info.height, 4 * line_);
    const TextLoad load = loadText(text, info.info.width, info.info.height);
    ASSERT_EQ(load.result, RC_OK);
    for (int32_t k = 0; k < 3; ++k) EXPECT_GT(load.picture.blackInBand(k * line_, (k + 1) * line_), 0) << k;
    EXPECT_EQ(load.picture.blackInBand(3 * line_, 4 * line_), 0);
}

}  // namespace
}  // namespace clptest
