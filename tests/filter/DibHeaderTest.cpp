// Bitmap entries with every header size the format has, and top-down entries: what fltInfo
// reports, where fltLoad finds the colour table and the rows, and the order and the reads
// in which a top-down entry's rows go out.
#include <gtest/gtest.h>

#include "Common/DibEntry.h"
#include "hostside/Decoder.h"
#include "quorvel/Quorvel.h"
#include "tests/filter/FilterTestSupport.h"
#include "tests/support/KernelCheck.h"
#include "tests/support/CaseName.h"

namespace clptest {
namespace {

constexpr int32_t kWidth = 5;
constexpr int32_t kRows = 3;
const std::vector<uint32_t> kMasks565{0xF800, 0x07E0, 0x001F};
const Bytes kMasks565Behind{0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};

// The stored rows in the order fltLoad delivers them: the picture's bottom row first.
std::vector<Bytes> deliveryOrder(const Bytes& stored, uint32_t stride, bool topDown) {
    std::vector<Bytes> rows;
    const size_t count = stored.size() / stride;
    for (size_t i = 0; i < count; ++i) {
        const size_t row = topDown ? count - 1 - i : i;
        rows.emplace_back(stored.begin() + row * stride, stored.begin() + (row + 1) * stride);
    }
    return rows;
}

std::vector<Bytes> bytesOf(const RowRecorder& recorder) {
    std::vector<Bytes> rows;
    for (const DeliveredRow& row : recorder.rows) rows.push_back(row.bytes);
    return rows;
}

std::vector<uint32_t> flagSequence(size_t rows) {
    std::vector<uint32_t> flags;
    for (size_t i = 0; i < rows; ++i)
        flags.push_back(0x23u | (i == 0 ? 4u : 0u) | (i + 1 == rows ? 8u : 0u));
    return flags;
}

// ---- every header size

enum Masks { NoMasks, MasksBehind, MasksInHeader };

struct HeaderCase {
    const char* name;
    uint32_t headerSize;  // biSize
    uint16_t bits;
    uint32_t compression;  // as written: a field the header does not hold whole is not read
    uint32_t clrUsed;      // as written, likewise
    int32_t height;        // as written: negative is top-down
    std::optional<uint32_t> storedColours;
    Masks masks;
    uint32_t rowsAt;  // from the payload's start, by the published layout
    uint32_t installed;
    const char16_t* compressionName;
};

void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

DibFields fieldsOf(const HeaderCase& c) {
    DibFields fields = dibFields(kWidth, c.height, c.bits, c.compression);
    fields.clrUsed = c.clrUsed;
    fields.headerSize = c.headerSize;
    fields.paletteEntries = c.storedColours;
    if (c.masks == MasksBehind) fields.masks = kMasks565Behind;
    if (c.masks == MasksInHeader) fields.headerMasks = kMasks565;
    fields.pixels = patternRows(kWidth, kRows, c.bits, 17);
    return fields;
}

class HeaderLayoutTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderLayoutTest, DescribedAndLoadedByTheHeaderAsStored) {
    const HeaderCase& c = GetParam();
    const DibFields fields = fieldsOf(c);
    ASSERT_EQ(dibPixelsOffset(fields), c.rowsAt) << "the test's own layout";
    Bytes payload = makeDib(fields);
    payload.resize(payload.size() + 1100, 0xEE);  // room for a full colour-table read
    const TempFile file(ClpFileBuilder().other(2).dib(payload).bytes());

    const InspectOutcome outcome = inspectFile(file);
    ASSERT_EQ(outcome.result, RC_OK);
    EXPECT_EQ(outcome.info.width, kWidth);
    EXPECT_EQ(outcome.info.height, kRows);
    EXPECT_EQ(outcome.info.bitsPerPixel, c.bits);
    EXPECT_EQ(outcome.info.imageSize, uint64_t{dibStride(kWidth, c.bits)} * kRows);
    EXPECT_EQ(compressionNameOf(outcome.info), std::u16string(c.compressionName));
    EXPECT_TRUE(outcome.kernelClean) << outcome.kernelReport;

    HostBitmap bitmap(kWidth, kRows, c.bits);
    RowRecorder recorder;
    ASSERT_EQ(loadFile(file, bitmap.record(), &recorder, decodeFromMemory), RC_OK);
    EXPECT_EQ(bytesOf(recorder), deliveryOrder(fields.pixels, dibStride(kWidth, c.bits), c.height < 0));
    EXPECT_EQ(recorder.flags(), flagSequence(kRows));
    if (c.bits <= 8) {
        std::vector<uint32_t> palette;
        for (uint32_t i = 0; i < c.installed; ++i) palette.push_back(paletteColour(i));
        EXPECT_EQ(bitmap.palette(), palette);
        RGBQUAD quads[256];
        const int32_t count = qvBitmapPalette(bitmap.record(), quads, 256);
        for (int32_t i = 0; i < count && i < 256; ++i) EXPECT_EQ(quads[i].rgbReserved, 0) << i;
    }
    EXPECT_TRUE(kernelIsClean(0, 1));
}

const HeaderCase kHeaderCases[] = {
    // 12-byte core header: 3-byte colour entries, 2^bits of them
    {"Core1Bit", 12, 1, 0, 0, kRows, {}, NoMasks, 12 + 2 * 3, 2, u"None"},
    {"Core4Bit", 12, 4, 0, 0, kRows, {}, NoMasks, 12 + 16 * 3, 16, u"None"},
    {"Core8Bit", 12, 8, 0, 0, kRows, {}, NoMasks, 12 + 256 * 3, 256, u"None"},
    {"Core24Bit", 12, 24, 0, 0, kRows, {}, NoMasks, 12, 0, u"None"},
    // short OS/2 2.x headers: a field not held whole counts as 0
    {"Os2Of16", 16, 8, 0, 0, kRows, {}, NoMasks, 16 + 1024, 256, u"None"},
    {"Os2Of18CompressionCut", 18, 8, BI_RLE8, 0, kRows, {}, NoMasks, 18 + 1024, 256, u"None"},
    {"Os2Of34ColoursUsedCut", 34, 8, 0, 16, kRows, {}, NoMasks, 34 + 1024, 256, u"None"},
    {"Os2Of36ColoursUsedHeld", 36, 8, 0, 16, kRows, 16, NoMasks, 36 + 64, 16, u"None"},
    {"Os2Of64", 64, 4, 0, 0, kRows, {}, NoMasks, 64 + 64, 16, u"None"},
    {"Os2Of16TopDown", 16, 4, 0, 0, -kRows, {}, NoMasks, 16 + 64, 16, u"None"},
    // 40 bytes and longer: the colour table right behind the header
    {"Info40", 40, 8, 0, 0, kRows, {}, NoMasks, 40 + 1024, 256, u"None"},
    {"Info40TopDown", 40, 8, 0, 0, -kRows, {}, NoMasks, 40 + 1024, 256, u"None"},
    {"Info40BitFieldsTopDown", 40, 16, BI_BITFIELDS, 0, -kRows, {}, MasksBehind, 52, 0, u"None"},
    {"Header52BitFields", 52, 16, BI_BITFIELDS, 0, kRows, {}, MasksInHeader, 52, 0, u"None"},
    {"Header56BitFields", 56, 16, BI_BITFIELDS, 0, kRows, {}, MasksInHeader, 56, 0, u"None"},
    {"V4Header8Bit", 108, 8, 0, 0, kRows, {}, NoMasks, 108 + 1024, 256, u"None"},
    {"V4HeaderBitFieldsTopDown", 108, 16, BI_BITFIELDS, 0, -kRows, {}, MasksInHeader, 108, 0, u"None"},
    {"V5Header8BitUses16", 124, 8, 0, 16, kRows, 16, NoMasks, 124 + 64, 16, u"None"},
    {"V5Header24BitTopDown", 124, 24, 0, 0, -kRows, {}, NoMasks, 124, 0, u"None"},
    {"V5HeaderBitFields", 124, 16, BI_BITFIELDS, 0, kRows, {}, MasksInHeader, 124, 0, u"None"},
    // sizes with no layout of their own are read as 40; only biSize 40 has masks behind it
    {"Size0ReadAs40", 0, 8, 0, 0, kRows, {}, NoMasks, 40 + 1024, 256, u"None"},
    {"Size13ReadAs40TopDown", 13, 4, 0, 0, -kRows, {}, NoMasks, 40 + 64, 16, u"None"},
    {"Size15BitFieldsNoMasksSkipped", 15, 16, BI_BITFIELDS, 0, kRows, {}, NoMasks, 40, 0, u"None"},
};

INSTANTIATE_TEST_SUITE_P(Table, HeaderLayoutTest, ::testing::ValuesIn(kHeaderCases),
                         clptest::CaseNamed());

// Headers shorter than 40 bytes, stored last with nothing behind their one row: the
// filter reads no more than the header that biSize names.
TEST(ShortHeaders, ASmallEntryAtTheFilesEndIsRead) {
    for (const uint32_t headerSize : {12u, 16u}) {
        DibFields fields;
        fields.headerSize = headerSize;
        fields.bitCount = 24;
        fields.pixels = Bytes{1, 2, 3, 0};
        const Bytes payload = makeDib(fields);
        ASSERT_EQ(payload.size(), headerSize + 4);
        const TempFile file(ClpFileBuilder().dib(payload).bytes());
        const InspectOutcome outcome = inspectFile(file);
        EXPECT_EQ(outcome.result, RC_OK) << headerSize;
        EXPECT_EQ(outcome.info.width, 1);
        EXPECT_EQ(outcome.info.height, 1);
        HostBitmap bitmap(1, 1, 24);
        RowRecorder recorder;
        ASSERT_EQ(loadFile(file, bitmap.record(), &recorder, decodeFromMemory), RC_OK) << headerSize;
        ASSERT_EQ(recorder.rows.size(), 1u);
        EXPECT_EQ(recorder.rows[0].bytes, fields.pixels);
        EXPECT_TRUE(kernelIsClean(0, 1));
    }
}

// A header cut by the file's end before the bytes its own size names is a short read.
TEST(ShortHeaders, AHeaderCutBeforeItsSizeFails) {
    for (const uint32_t headerSize : {12u, 16u, 36u, 40u, 124u}) {
        DibFields fields;
        fields.headerSize = headerSize;
        fields.bitCount = 24;
        const uint32_t kept = std::min(headerSize, 40u) - 1;
        const TempFile file(ClpFileBuilder().dib(makeDib(fields)).cutAt(4 + 89 + kept).bytes());
        EXPECT_EQ(inspectFile(file).result, RC_READ_FAILED) << headerSize;
        HostBitmap bitmap(1, 1, 24);
        RowRecorder recorder;
        EXPECT_EQ(loadFile(file, bitmap.record(), &recorder, decodeFromMemory), RC_READ_FAILED);
        EXPECT_TRUE(recorder.rows.empty());
        EXPECT_TRUE(kernelIsClean(0, 1));
    }
}

// biSize near 2^32 puts the colour table and rows past the 32-bit offset range: a short
// read, where a 32-bit sum would wrap to bytes before the header and read them as rows.
TEST(HugeHeaderSize, ColourTableAndRowsPastTheOffsetRangeAreAShortRead) {
    for (const uint16_t bits : {8, 24}) {
        DibFields fields = dibFields(kWidth, 1, bits);
        fields.headerSize = 0xFFFFFFF0u;
        fields.writtenHeaderSize = 40;
        // The payload before it ends where a wrapped position would land, 16 bytes before
        // the header.
        const TempFile file(ClpFileBuilder().other(2, Bytes(64, 0x33)).dib(makeDib(fields)).bytes());
        EXPECT_EQ(inspectFile(file).result, RC_OK) << bits;  // the 40 bytes it reads are there
        HostBitmap bitmap(kWidth, 1, bits);
        RowRecorder recorder;
        EXPECT_EQ(loadFile(file, bitmap.record(), &recorder, decodeFromMemory), RC_READ_FAILED) << bits;
        EXPECT_TRUE(recorder.rows.empty()) << bits;
        EXPECT_TRUE(kernelIsClean(0, 1));
    }
}

// ---- top-down delivery in blocks of rows

struct TopDownCase {
    const char* name;
    int32_t width;  // of 8-bit pixels
    int32_t rows;
    int32_t blocks;  // reads of rows: one per block of DIB_ROW_BLOCK_BYTES, or per longer row
};

void PrintTo(const TopDownCase& c, std::ostream* out) { *out << c.name; }

Bytes topDownEntry(int32_t width, int32_t rows) {
    DibFields fields = dibFields(width, -rows);
    fields.pixels = patternRows(width, rows, 8, 5);
    return makeDib(fields);
}

class TopDownTest : public ::testing::TestWithParam<TopDownCase> {};

TEST_P(TopDownTest, DeliversTheBottomRowFirstOneReadPerBlock) {
    const TopDownCase& c = GetParam();
    const Bytes stored = patternRows(c.width, c.rows, 8, 5);
    const TempFile file(ClpFileBuilder().dib(topDownEntry(c.width, c.rows)).bytes());
    HostBitmap bitmap(c.width, c.rows, 8);
    RowRecorder recorder;
    LoadRequest request = makeLoadRequest(file.name(), bitmap.record(), &recorder, decodeFromMemory);
    qvClearFaults();
    ASSERT_EQ(callLoad(&request), RC_OK);
    const int32_t reads = qvReadCalls();
    qvClearFaults();
    // file header, directory entry, bitmap header (its size, then the rest), colour table
    EXPECT_EQ(reads, 5 + c.blocks);
    EXPECT_EQ(bytesOf(recorder), deliveryOrder(stored, dibStride(c.width, 8), true));
    EXPECT_EQ(recorder.flags(), flagSequence(static_cast<size_t>(c.rows)));
    for (size_t i = 0; i < recorder.rows.size(); ++i) EXPECT_EQ(recorder.rows[i].index, static_cast<int32_t>(i));
    EXPECT_TRUE(recorder.argumentsPassedOn);
    EXPECT_TRUE(kernelIsClean(0, 1));
}

constexpr int32_t kWideRow = 16384;  // four rows to a block of 64 KiB
static_assert(DIB_ROW_BLOCK_BYTES == 4 * kWideRow, "the cases below count blocks of 64 KiB");

const TopDownCase kTopDownCases[] = {
    {"OneRow", kWideRow, 1, 1},
    {"FewerRowsThanABlock", kWideRow, 3, 1},
    {"ExactlyOneBlock", kWideRow, 4, 1},
    {"BlocksAndAnOddRemainder", kWideRow, 4 + 4 + 3, 3},
    {"NarrowRowsInOneBlock", 6, 50, 1},
    {"RowsLongerThanABlock", DIB_ROW_BLOCK_BYTES + 3, 3, 3},
};

INSTANTIATE_TEST_SUITE_P(Table, TopDownTest, ::testing::ValuesIn(kTopDownCases),
                         clptest::CaseNamed());

TEST(TopDown, CallbackStopInTheSecondBlockPassesThrough) {
    const int32_t rows = 11;
    const TempFile file(ClpFileBuilder().dib(topDownEntry(kWideRow, rows)).dib(topDownEntry(kWideRow, rows)).bytes());
    HostBitmap bitmap(kWideRow, rows, 8);
    RowRecorder recorder;
    recorder.stopAtCall = 5;
    recorder.stopValue = -100;
    EXPECT_EQ(loadFile(file, bitmap.record(), &recorder, decodeFromMemory), -100);
    const Bytes stored = patternRows(kWideRow, rows, 8, 5);
    std::vector<Bytes> expected = deliveryOrder(stored, kWideRow, true);
    expected.resize(6);
    EXPECT_EQ(bytesOf(recorder), expected);
    for (const DeliveredRow& row : recorder.rows) EXPECT_EQ(row.flags & ROW_FLAG_LAST, 0u);
    EXPECT_TRUE(kernelIsClean(0, 1));
}

// The picture's bottom rows, which go out first, are the last stored: an entry cut short
// anywhere in its rows fails at its first block, before any row is delivered.
TEST(TopDown, AnEntryCutShortFailsBeforeAnyRow) {
    const int32_t rows = 11;  // blocks of stored rows 7-10, 3-6, 0-2
    for (const int32_t cutRow : {10, 5, 0}) {
        const size_t end = 4 + 89 + 40 + 1024 + static_cast<size_t>(cutRow) * kWideRow + 100;
        const TempFile file(ClpFileBuilder().dib(topDownEntry(kWideRow, rows)).cutAt(end).bytes());
        HostBitmap bitmap(kWideRow, rows, 8);
        RowRecorder recorder;
        EXPECT_EQ(loadFile(file, bitmap.record(), &recorder, decodeFromMemory), RC_READ_FAILED)
            << "cut in stored row " << cutRow;
        EXPECT_TRUE(recorder.rows.empty()) << "cut in stored row " << cutRow;
        EXPECT_TRUE(kernelIsClean(0, 1));
    }
}

// 2^31 rows: the first block to read, the last of the stored rows, lies far past the file
// and past the 32-bit offset range.
TEST(TopDown, TwoToThe31RowsAreAShortRead) {
    DibFields fields = dibFields(8, INT32_MIN);
    fields.pixels = Bytes(64, 7);
    const TempFile file(ClpFileBuilder().dib(makeDib(fields)).bytes());
    HostBitmap bitmap(8, 4, 8);
    RowRecorder recorder;
    EXPECT_EQ(loadFile(file, bitmap.record(), &recorder, decodeFromMemory), RC_READ_FAILED);
    EXPECT_TRUE(recorder.rows.empty());
    EXPECT_TRUE(kernelIsClean(0, 1));
}

// The whole top-down load holds one block, never the picture.
TEST(TopDown, HoldsOneBlockOfRowsAtMost) {
    const int32_t rows = 40;
    const TempFile file(ClpFileBuilder().dib(topDownEntry(kWideRow, rows)).bytes());
    HostBitmap bitmap(kWideRow, rows, 8);
    RowRecorder recorder;
    qvResetPeakLiveBytes();
    ASSERT_EQ(loadFile(file, bitmap.record(), &recorder, decodeFromMemory), RC_OK);
    const uint64_t peak = qvPeakLiveBytes();
    EXPECT_GE(peak, uint64_t{DIB_ROW_BLOCK_BYTES});
    EXPECT_LT(peak, uint64_t{DIB_ROW_BLOCK_BYTES} + 89 + 1024 + 256);
    EXPECT_EQ(recorder.rows.size(), static_cast<size_t>(rows));
}

}  // namespace
}  // namespace clptest
