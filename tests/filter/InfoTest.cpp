// fltInfo through the real export: the header check, the walk, the description of bitmap
// entries and the measurement of text entries, and every failure with ImageInfo untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "quorvel/Quorvel.h"
#include "tests/filter/FilterTestSupport.h"
#include "tests/support/CaseName.h"

namespace clptest {
namespace {

// The header may promise any size while only eight pixel bytes follow, which keeps the 65536 x
// 65536 case tiny. The expected image sizes can therefore come only from the header fields.
Bytes dib(int32_t width, int32_t height, uint16_t bits, uint32_t compression = 0) {
    DibFields fields = dibFields(width, height, bits, compression);
    fields.pixels = Bytes(8, 0x11);  // inspection never reads pixels
    return makeDib(fields);
}

Bytes smallDib() { return dib(4, 2, 8); }

// ---- failures

struct InfoFailure {
    const char* name;
    // A function rather than the bytes themselves, so each file is built when its test runs and
    // not while the table is initialised.
    std::function<Bytes()> file;
    // Left empty where the file alone causes the failure; inspectFile then arms nothing.
    std::function<void()> arm;
    int32_t expected;
};

// googletest finds this by argument lookup and prints the case's name instead of a dump of the
// struct's bytes.
void PrintTo(const InfoFailure& c, std::ostream* out) { *out << c.name; }

class InfoFailureTest : public ::testing::TestWithParam<InfoFailure> {};

TEST_P(InfoFailureTest, ReturnsItsCodeAndLeavesInfoAndHandleAlone) {
    const InfoFailure& c = GetParam();
    const TempFile file(c.file());
    // The faults are gone again when this returns, so the checks below see only what the filter
    // left behind.
    const InspectOutcome outcome = inspectFile(file, c.arm);
    EXPECT_EQ(outcome.result, c.expected);
    EXPECT_TRUE(outcome.infoUntouched);
    EXPECT_TRUE(outcome.handleStillOpen);
    EXPECT_TRUE(outcome.kernelClean) << outcome.kernelReport;
}

// The fault cases count on this file's order of reads: 1 is the file header, 2 the other entry, 3
// the bitmap entry, 4 the bitmap header's size and 5 its rest. Changing the layout shifts the
// numbers given to qvShortRead.
Bytes otherThenDib() { return ClpFileBuilder().other(2).dib(smallDib()).bytes(); }
// Here the text entry comes first, so read 3 is the text itself, and allocation 2 is its block,
// after the directory's table.
Bytes textThenDib() { return ClpFileBuilder().text("hello\r\nworld").dib(smallDib()).bytes(); }

// Bytes follow the directory, so a read from where the walk stopped would succeed.
Bytes dibAtHugeOffset(uint32_t offset) {
    ClpEntry distant;
    distant.payload = smallDib();
    // The two offsets used are negative when taken as signed 32-bit numbers: 0x80000000 is -2^31
    // and 0xFFFFFFF0 is -16. Either must end in a failed read, not in bytes from somewhere else in
    // the file.
    distant.dataOffset = offset;
    distant.storePayload = false;
    return ClpFileBuilder().add(distant).other(2, smallDib()).bytes();
}

Bytes textBeyondEnd() {
    ClpEntry text;
    text.formatId = FORMAT_TEXT;
    text.payload = Bytes(10, 'a');
    // Far past the end of this small file. The intact bitmap behind it must not rescue the result:
    // the first usable entry decides, even when it fails.
    text.dataOffset = 100000;
    text.storePayload = false;
    return ClpFileBuilder().add(text).dib(smallDib()).bytes();
}

// Cuts are counted from a 4-byte file header and 89 bytes per directory entry. 4 + 89 + 50 ends
// the file 50 bytes into the second entry, and 4 + 2 * 89 ends it right after the second of three
// promised entries. A short file gives RC_READ_FAILED, while a complete header with a wrong id, a
// zero count or no usable entry gives RC_NOT_THIS_FORMAT.
const InfoFailure kInfoFailures[] = {
    {"EmptyFile", [] { return Bytes(); }, {}, RC_READ_FAILED},
    {"ThreeBytes", [] { return Bytes{0x50, 0xC3, 0x01}; }, {}, RC_READ_FAILED},
    {"HeaderReadShort", otherThenDib, [] { qvShortRead(1); }, RC_READ_FAILED},
    {"BigEndianId", [] { return ClpFileBuilder().fileId(0x50C3).dib(smallDib()).bytes(); }, {},
     RC_NOT_THIS_FORMAT},
    {"BmpFile", [] { return makeBmpFile(smallDib(), 256); }, {}, RC_NOT_THIS_FORMAT},
    {"NoBlockForDirectory", otherThenDib, [] { qvFailAllocation(1); }, RC_OUT_OF_MEMORY},
    {"CountZero", [] { return ClpFileBuilder().formatCount(0).dib(smallDib()).bytes(); }, {},
     RC_NOT_THIS_FORMAT},
    {"OnlyOtherFormats",
     [] { return ClpFileBuilder().other(2).other(3).other(7).other(0).other(257).bytes(); }, {},
     RC_NOT_THIS_FORMAT},
    {"DirectoryCutBeforeDib", [] { return ClpFileBuilder().other(2).dib(smallDib()).cutAt(4 + 89 + 50).bytes(); },
     {}, RC_READ_FAILED},
    {"CountBeyondDirectory", [] { return ClpFileBuilder().formatCount(3).other(2).other(3).cutAt(4 + 2 * 89).bytes(); },
     {}, RC_READ_FAILED},
    {"FirstEntryReadShort", otherThenDib, [] { qvShortRead(2); }, RC_READ_FAILED},
    {"DibEntryReadShort", otherThenDib, [] { qvShortRead(3); }, RC_READ_FAILED},
    {"DibHeaderSizeReadShort", otherThenDib, [] { qvShortRead(4); }, RC_READ_FAILED},
    {"DibHeaderRestReadShort", otherThenDib, [] { qvShortRead(5); }, RC_READ_FAILED},
    {"DibHeaderBeyondEnd",
     [] {
         ClpEntry distant;
         distant.payload = smallDib();
         // One mebibyte is past the end yet still positive as a signed number, unlike the offsets
         // given to dibAtHugeOffset.
         distant.dataOffset = 1u << 20;
         distant.storePayload = false;
         return ClpFileBuilder().add(distant).bytes();
     },
     {}, RC_READ_FAILED},
    {"DibOffsetAt2Pow31", [] { return dibAtHugeOffset(0x80000000u); }, {}, RC_READ_FAILED},
    {"DibOffsetNear2Pow32", [] { return dibAtHugeOffset(0xFFFFFFF0u); }, {}, RC_READ_FAILED},
    {"NoBlockForText", textThenDib, [] { qvFailAllocation(2); }, RC_OUT_OF_MEMORY},
    {"TextLengthBeyondAnyBlock",
     [] {
         ClpEntry text;
         text.formatId = FORMAT_TEXT;
         text.payload = Bytes(4, 'a');
         // Only four bytes are stored, yet out of memory is expected rather than a failed read:
         // the block is asked for before the text is read.
         text.dataLength = 0xFFFFFFFFu;
         return ClpFileBuilder().add(text).bytes();
     },
     {}, RC_OUT_OF_MEMORY},
    {"TextReadShort", textThenDib, [] { qvShortRead(3); }, RC_READ_FAILED},
    {"TextBeyondEndBeforeSoundDib", textBeyondEnd, {}, RC_READ_FAILED},
};

INSTANTIATE_TEST_SUITE_P(Table, InfoFailureTest, ::testing::ValuesIn(kInfoFailures),
                         clptest::CaseNamed());

// ---- descriptions

struct InfoDescription {
    const char* name;
    std::function<Bytes()> file;
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    // Bytes of the uncompressed image, each row padded to 32 bits: 100 pixels of 24 bits take 300
    // bytes, times 50 rows is 15000. Run-length entries are sized the same way, so 7 x 2 at 8 bits
    // gives 8 * 2 = 16.
    uint64_t imageSize;
    const char16_t* compression;
};

void PrintTo(const InfoDescription& c, std::ostream* out) { *out << c.name; }

class InfoDescriptionTest : public ::testing::TestWithParam<InfoDescription> {};

// Every byte but the named fields, and the name's units after its NUL, stays the host's.
void expectOnlyNamedFieldsWritten(const ImageInfo& info, size_t nameLength) {
    const ImageInfo before = prefilledInfo();
    // Works by subtraction: the fields the filter may write are set back to the pre-fill in a
    // copy, after which the whole struct must equal the pre-fill. A newly written field has to be
    // added here, or each successful description fails.
    ImageInfo masked = info;
    masked.formatCode = before.formatCode;
    masked.width = before.width;
    masked.height = before.height;
    masked.bitsPerPixel = before.bitsPerPixel;
    masked.imageSize = before.imageSize;
    // The extra unit is the terminating NUL: for "RLE8" five units are restored, and a write to
    // the sixth would still be caught.
    std::memcpy(masked.compressionName, before.compressionName, (nameLength + 1) * sizeof(char16_t));
    masked.rowOrder = before.rowOrder;
    masked.colourOrder = before.colourOrder;
    EXPECT_EQ(std::memcmp(&masked, &before, sizeof before), 0);
}

TEST_P(InfoDescriptionTest, DescribesTheFirstUsableEntry) {
    const InfoDescription& c = GetParam();
    const TempFile file(c.file());
    const InspectOutcome outcome = inspectFile(file);
    // Stops here on failure, since the info would still hold the pre-fill and each later check
    // would only add noise.
    ASSERT_EQ(outcome.result, RC_OK);
    EXPECT_EQ(outcome.info.formatCode, CLP_FORMAT_CODE);
    EXPECT_EQ(outcome.info.width, c.width);
    EXPECT_EQ(outcome.info.height, c.height);
    EXPECT_EQ(outcome.info.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(outcome.info.imageSize, c.imageSize);
    EXPECT_EQ(compressionNameOf(outcome.info), std::u16string(c.compression));
    EXPECT_EQ(outcome.info.rowOrder, 4);
    EXPECT_EQ(outcome.info.colourOrder, 1);
    expectOnlyNamedFieldsWritten(outcome.info, std::u16string(c.compression).size());
    EXPECT_TRUE(outcome.handleStillOpen);
    EXPECT_TRUE(outcome.kernelClean) << outcome.kernelReport;
}

Bytes oneDib(Bytes payload) { return ClpFileBuilder().dib(std::move(payload)).bytes(); }

// A header of `headerSize` bytes, as its size lays it out; `height` negative is top-down.
Bytes dibOf(uint32_t headerSize, int32_t width, int32_t height, uint16_t bits) {
    DibFields fields = dibFields(width, height, bits);
    // Size 5 matches no known header; its case expects the fields to be found where a 40-byte
    // header has them.
    fields.headerSize = headerSize;
    fields.pixels = Bytes(8, 0x11);
    return makeDib(fields);
}

// Heights are given as row counts, so a stored -30 is expected as 30. The exception is INT32_MIN,
// whose negation does not fit the signed field, though its size is still 4 * 2^31 bytes. The
// unsigned core sizes 0xFFFF and 0xFFFD would read as -1 and -3 if taken as signed; 65535 one-bit
// pixels pad to 8192 bytes a row.
const InfoDescription kInfoDescriptions[] = {
    {"Rgb24_100x50", [] { return oneDib(dib(100, 50, 24)); }, 100, 50, 24, 15000, u"None"},
    {"Mono33Wide", [] { return oneDib(dib(33, 3, 1)); }, 33, 3, 1, 8 * 3, u"None"},
    {"HugeNeedsHighHalf", [] { return oneDib(dib(65536, 65536, 32)); }, 65536, 65536, 32,
     17179869184ull, u"None"},
    {"Rle8", [] { return oneDib(dib(7, 2, 8, 1)); }, 7, 2, 8, 16, u"RLE8"},
    {"Rle4", [] { return oneDib(dib(9, 2, 4, 2)); }, 9, 2, 4, 16, u"RLE4"},
    {"BitFields", [] { return oneDib(dib(3, 2, 16, 3)); }, 3, 2, 16, 16, u"None"},
    {"UnknownCompression", [] { return oneDib(dib(3, 2, 8, 9)); }, 3, 2, 8, 8, u"None"},
    // top-down: the row count, and the size from it
    {"TopDown40x30x24", [] { return oneDib(dibOf(40, 40, -30, 24)); }, 40, 30, 24, 3600, u"None"},
    {"TopDownOneRow", [] { return oneDib(dibOf(40, 4, -1, 8)); }, 4, 1, 8, 4, u"None"},
    {"TopDownV5", [] { return oneDib(dibOf(124, 3, -7, 4)); }, 3, 7, 4, 28, u"None"},
    {"TopDownOs2Of16", [] { return oneDib(dibOf(16, 3, -7, 4)); }, 3, 7, 4, 28, u"None"},
    {"TopDownSizeReadAs40", [] { return oneDib(dibOf(5, 3, -7, 4)); }, 3, 7, 4, 28, u"None"},
    // 2^31 rows: the host's signed field gets the bit pattern of 2^31
    {"TopDownMinus2Pow31", [] { return oneDib(dibOf(40, 4, INT32_MIN, 8)); }, 4, INT32_MIN, 8,
     4ull << 31, u"None"},
    // a core header's sizes are unsigned 16-bit, its depth at offset 10
    {"CoreHeader",
     [] {
         // The right answer is 4 bits, so 5 pixels pad to 4 bytes and 3 rows to 12. Reading the
         // longer layout would pick up the planted 24 as depth and the planted 1 as RLE8.
         Bytes payload = dibOf(12, 5, 3, 4);
         payload[14] = 24;  // colour table: where a longer header has its bit count
         payload[16] = 1;   // and its compression
         return oneDib(payload);
     },
     5, 3, 4, 12, u"None"},
    {"CoreHeaderSizesUnsigned", [] { return oneDib(dibOf(12, 0xFFFF, 0xFFFD, 1)); }, 0xFFFF, 0xFFFD,
     1, 8192ull * 0xFFFD, u"None"},
    {"Os2Of16CompressionNotHeld",
     [] {
         // With a 16-byte header, offset 16 is already outside it, so the planted 1 must not turn
         // "None" into "RLE8".
         Bytes payload = dibOf(16, 5, 3, 8);
         payload[16] = 1;  // colour table: where a longer header has its compression
         return oneDib(payload);
     },
     5, 3, 8, 24, u"None"},
    {"V4Rle8", [] {
         DibFields fields = dibFields(7, 2);
         fields.headerSize = 108;
         fields.compression = 1;
         // Two stored bytes against an expected size of 16 show that the size does not come from
         // the stored data.
         fields.pixels = Bytes{0, 1};
         return oneDib(makeDib(fields));
     }, 7, 2, 8, 16, u"RLE8"},
    {"SkipsOtherFormats",
     [] { return ClpFileBuilder().other(2).other(0).other(0x0108).dib(dib(6, 4, 24)).bytes(); }, 6, 4,
     24, 4 * 20, u"None"},
    {"DirectoryCutAfterDib",
     [] { return ClpFileBuilder().formatCount(3).dib(dib(8, 8, 8)).cutAt(4 + 89 + 40).bytes(); }, 8,
     8, 8, 64, u"None"},
};

INSTANTIATE_TEST_SUITE_P(Table, InfoDescriptionTest, ::testing::ValuesIn(kInfoDescriptions),
                         clptest::CaseNamed());

// ---- text measurement

struct TextMeasure {
    const char* name;
    // Cases with an embedded NUL pass an explicit length, because construction from a bare literal
    // would stop at the first NUL.
    std::string text;
    // In characters, with carriage returns and line feeds left out.
    uint32_t longestLine;
    // One more than the line feeds counted, so even an empty text has one line.
    uint32_t lines;
};

void PrintTo(const TextMeasure& c, std::ostream* out) { *out << c.name; }

class TextMeasureTest : public ::testing::TestWithParam<TextMeasure> {};

TEST_P(TextMeasureTest, MeasuresWithThePlatformsReferenceMetrics) {
    const TextMeasure& c = GetParam();
    // Read at run time because the metrics depend on the platform's font; the table therefore
    // holds characters and lines, not pixels.
    const TEXTMETRICA metrics = referenceTextMetrics();
    ASSERT_GT(metrics.tmHeight, 0);
    ASSERT_GT(metrics.tmAveCharWidth, 0);
    // A bitmap entry behind the text is never looked at: its header lies beyond the end.
    ClpEntry distant;
    distant.payload = smallDib();
    distant.dataOffset = 1u << 24;
    distant.storePayload = false;
    const TempFile file(ClpFileBuilder().other(3).text(c.text).add(distant).bytes());
    const InspectOutcome outcome = inspectFile(file);
    ASSERT_EQ(outcome.result, RC_OK);
    const int32_t width = static_cast<int32_t>(c.longestLine) * metrics.tmAveCharWidth;
    const int32_t height = static_cast<int32_t>(c.lines) * metrics.tmHeight;
    EXPECT_EQ(outcome.info.width, width);
    EXPECT_EQ(outcome.info.height, height);
    EXPECT_EQ(outcome.info.bitsPerPixel, 1);
    // Rounds a row of one-bit pixels up to whole 32-bit units. With a character width of 7 and a
    // height of 16, "WorkedExample" is 28 x 48: (28 + 31) >> 3 is 7, masked to 4 bytes, times 48
    // is 192. A width of 0 gives a stride of 0 and so an image size of 0.
    const uint64_t stride = ((static_cast<uint32_t>(width) + 31) >> 3) & ~3u;
    EXPECT_EQ(outcome.info.imageSize, stride * static_cast<uint32_t>(height));
    EXPECT_EQ(compressionNameOf(outcome.info), u"None");
    EXPECT_EQ(outcome.info.formatCode, CLP_FORMAT_CODE);
    expectOnlyNamedFieldsWritten(outcome.info, 4);
    EXPECT_TRUE(outcome.kernelClean) << outcome.kernelReport;
}

// A NUL ends the text only once something has come before it: "abc" stops at its NUL, while a
// leading NUL is passed over and "ab" behind it still counts. A final line feed opens another,
// empty line, which is why "abc\n" has two.
const TextMeasure kTextMeasures[] = {
    {"WorkedExample", std::string("ab\r\ncdef\r\n\0", 11), 4, 3},
    {"Empty", "", 0, 1},
    {"OnlyCarriageReturns", "\r\r\r\r", 0, 1},
    {"NoNulToTheEnd", "x\ny\nlongest", 7, 3},
    {"EndsWithLineFeed", "abc\n", 3, 2},
    {"StopsAtFirstNul", std::string("abc\0defghijkl\n\n\n", 17), 3, 1},
    {"LeadingNulCountsNothing", std::string("\0ab\0cdefgh", 10), 2, 1},
    {"LongestLineNotLast", "a\nbcdefgh\r\nij\r\n", 7, 4},
    {"OnlyNul", std::string("\0", 1), 0, 1},
};

INSTANTIATE_TEST_SUITE_P(Table, TextMeasureTest, ::testing::ValuesIn(kTextMeasures),
                         clptest::CaseNamed());

// The counters of this thread, over one fltInfo call on a handle the test opened.
struct CallCounts {
    int32_t result;
    int32_t allocations;
    int32_t reads;
};

CallCounts countInfoCalls(const TempFile& file) {
    const int32_t handle = hostFileOpen(file.name(), FILE_OPEN_READ_ONLY, FILE_MODE_READABLE);
    ImageInfo info = prefilledInfo();
    InfoRequest request{};
    request.fileHandle = handle;
    request.imageInfo = &info;
    // Cleared after the open, so that the exact counts expected below cover the filter's call
    // alone.
    qvClearFaults();
    const int32_t result = callInfo(&request);
    // Taken before the second clear and the close, either of which could disturb the counters.
    const CallCounts counts{result, qvAllocationCalls(), qvReadCalls()};
    qvClearFaults();
    hostFileClose(handle);
    return counts;
}

TEST(InfoWalk, CountOfZeroAsksForAnEmptyTableAndReadsNoEntry) {
    // A sound bitmap entry does follow, but the walk goes by the header's count and must not find
    // it.
    const TempFile file(ClpFileBuilder().formatCount(0).dib(smallDib()).bytes());
    const CallCounts counts = countInfoCalls(file);
    EXPECT_EQ(counts.result, RC_NOT_THIS_FORMAT);
    EXPECT_EQ(counts.allocations, 1);  // the empty table
    EXPECT_EQ(counts.reads, 1);        // the header only
}

TEST(InfoWalk, OtherFormatsAreAllReadBeforeGivingUp) {
    const TempFile file(ClpFileBuilder().other(2).other(3).other(7).bytes());
    const CallCounts counts = countInfoCalls(file);
    EXPECT_EQ(counts.result, RC_NOT_THIS_FORMAT);
    // The header and one read per entry; a payload of an unusable format is never read.
    EXPECT_EQ(counts.reads, 1 + 3);
}

TEST(InfoWalk, StopsAtTheFirstUsableEntry) {
    // The two entries behind the bitmap are there to be missed: walking on would raise the read
    // count.
    const TempFile file(ClpFileBuilder().other(2).dib(smallDib()).other(3).other(4).bytes());
    const CallCounts counts = countInfoCalls(file);
    EXPECT_EQ(counts.result, RC_OK);
    EXPECT_EQ(counts.reads, 1 + 2 + 2);  // header, two entries, the bitmap header's size and rest
}

TEST(InfoWalk, SeeksToTheStartWhateverTheHandlesPosition) {
    const TempFile file(ClpFileBuilder().dib(dib(3, 3, 8)).bytes());
    const int32_t handle = hostFileOpen(file.name(), FILE_OPEN_READ_ONLY, FILE_MODE_READABLE);
    // Position 77 lies inside the first directory entry, which spans bytes 4 to 92, so reading on
    // from there would not find the file header.
    hostFileSeek(handle, 77, 0, FILE_SEEK_FROM_START);
    ImageInfo info = prefilledInfo();
    InfoRequest request{};
    request.fileHandle = handle;
    request.imageInfo = &info;
    EXPECT_EQ(callInfo(&request), RC_OK);
    // The pre-fill cannot pass for this: 3 must have come from the bitmap's header.
    EXPECT_EQ(info.width, 3);
    hostFileClose(handle);
}

}  // namespace
}  // namespace clptest
