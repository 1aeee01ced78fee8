// fltLoad through the real export: request checks, the main path of each entry kind, the
// flag words, stops asked for by the callback, and every allocation and read failing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "hostside/Decoder.h"
#include "quorvel/Quorvel.h"
#include "tests/filter/FilterTestSupport.h"
#include "tests/support/KernelCheck.h"
#include "tests/support/CaseName.h"

namespace clptest {
namespace {

// ---- request checks

struct RequestCheck {
    const char* name;
    int32_t bitsPerPixel;
    // When false, the request carries a null file name while the file itself still exists, so a
    // refusal can only come from the name check.
    bool withName;
    // When false, the name is a path at which no file was created, which leaves the open itself to
    // fail.
    bool fileExists;
    int32_t expected;
};

void PrintTo(const RequestCheck& c, std::ostream* out) { *out << c.name; }

class LoadRequestCheckTest : public ::testing::TestWithParam<RequestCheck> {};

// The request goes straight to callLoad with a bare descriptor holding just a depth and a row
// size, since a refusal must come before anything else in it matters. An empty recorder and a
// clean kernel show that the refusal left no rows, blocks or handles behind.
TEST_P(LoadRequestCheckTest, RefusesBeforeOpeningAnything) {
    const RequestCheck& c = GetParam();
    DibFields fields = dibFields(4, 2);
    const TempFile file = c.fileExists ? TempFile(ClpFileBuilder().dib(makeDib(fields)).bytes())
                                       : TempFile::unused("missing");
    BitmapDescriptor bitmap{};
    bitmap.bitsPerPixel = c.bitsPerPixel;
    bitmap.bytesPerRow = 4;
    RowRecorder recorder;
    LoadRequest request = makeLoadRequest(c.withName ? file.name() : nullptr, &bitmap, &recorder,
                                          decodeFromMemory);
    EXPECT_EQ(callLoad(&request), c.expected);
    EXPECT_TRUE(recorder.rows.empty());
    EXPECT_TRUE(kernelIsClean());
}

// The order of the checks is part of the contract. DepthBeforeName has both a bad depth and no
// name and must give RC_UNSUPPORTED_DEPTH, so depth is judged first. NoSuchFile passes both checks
// and gets as far as the open. Depth 2 is refused just as 0 and 32 are.
const RequestCheck kRequestChecks[] = {
    {"Depth32", 32, true, true, RC_UNSUPPORTED_DEPTH},
    {"Depth2", 2, true, true, RC_UNSUPPORTED_DEPTH},
    {"Depth0", 0, true, true, RC_UNSUPPORTED_DEPTH},
    {"DepthBeforeName", 32, false, true, RC_UNSUPPORTED_DEPTH},
    {"NoName", 8, false, true, RC_NO_FILE_NAME},
    {"NoSuchFile", 8, true, false, RC_OPEN_FAILED},
};

INSTANTIATE_TEST_SUITE_P(Table, LoadRequestCheckTest, ::testing::ValuesIn(kRequestChecks),
                         clptest::CaseNamed());

// Here the file exists and the fault armed by the lambda makes the open fail, whereas NoSuchFile
// fails on a missing path. Both have to end in the same result code.
TEST(LoadRequest, OpenRefusedByTheKernel) {
    DibFields fields;
    const TempFile file(ClpFileBuilder().dib(makeDib(fields)).bytes());
    HostBitmap bitmap(1, 1, 8);
    RowRecorder recorder;
    EXPECT_EQ(loadFile(file, bitmap.record(), &recorder, decodeFromMemory, [] { qvFailNextOpen(); }),
              RC_OPEN_FAILED);
    EXPECT_TRUE(kernelIsClean(0, 1));
}

// ---- main paths

enum class Kind { Stored, BitFields, Rle8, Rle4, Text };

// Both the payload and the expected rows are worked out from these fields, so a case needs no
// stored bytes. The host's bitmap is given the same size and depth as the entry.
struct EntryCase {
    const char* name;
    Kind kind;
    int32_t width;
    int32_t height;
    uint16_t bits;
};

void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.name; }

// The rows an entry holds, bottom row first, as the host should receive them.
Bytes expectedRows(const EntryCase& c) {
    // The final argument fixes the pattern, so entryPayload and the test can call this separately
    // and get identical bytes.
    Bytes rows = patternRows(c.width, c.height, c.bits, 3);
    // A run-length stream holds pixels and no padding, so what the pattern put in the padding is
    // lost on the way. At 13 pixels of 8 bits a row has 16 bytes, and the last 3 must be expected
    // as zero. Stored rows keep their padding bytes as they are.
    if (c.kind == Kind::Rle8 || c.kind == Kind::Rle4) clearRowPadding(rows, c.width, c.height, c.bits);
    return rows;
}

// Packs the rows of expectedRows into a DIB in the form that the kind asks for. Kind::Text would
// give a DIB without chosen pixels; LoadStopTest therefore turns it into Kind::Stored before
// calling this.
Bytes entryPayload(const EntryCase& c) {
    DibFields fields = dibFields(c.width, c.height, c.bits);
    const Bytes rows = expectedRows(c);
    switch (c.kind) {
    case Kind::Stored:
        fields.pixels = rows;
        break;
    case Kind::BitFields:
        fields.compression = 3;
        // Bit-field bitmaps carry three 32-bit colour masks, 12 bytes, between header and pixels.
        // The rows are still expected unchanged, so the loader must step over the masks without
        // applying them to the pixels.
        fields.masks = Bytes{0x00, 0x7C, 0, 0, 0xE0, 0x03, 0, 0, 0x1F, 0, 0, 0};
        fields.pixels = rows;
        break;
    case Kind::Rle8:
        fields.compression = 1;
        fields.pixels = encodeRle8Simple(rows, c.width, c.height);
        break;
    case Kind::Rle4:
        fields.compression = 2;
        fields.pixels = encodeRle4Simple(rows, c.width, c.height);
        break;
    case Kind::Text:
        break;
    }
    return makeDib(fields);
}

class LoadEntryTest : public ::testing::TestWithParam<EntryCase> {};

// The bitmap sits between two entries of other formats, so the loader has to skip one to find it
// and pass over another after it without delivering further rows.
TEST_P(LoadEntryTest, DeliversTheRowsAsStoredWithCodesAndPalette) {
    const EntryCase& c = GetParam();
    const TempFile file(ClpFileBuilder().other(2).dib(entryPayload(c)).other(7).bytes());
    HostBitmap bitmap(c.width, c.height, c.bits);
    // Both orders start at 0, so the 4 and 1 checked at the end can only have been written by the
    // load.
    bitmap.record()->rowOrder = 0;
    bitmap.record()->colourOrder = 0;
    RowRecorder recorder;
    ASSERT_EQ(loadFile(file, bitmap.record(), &recorder, decodeFromMemory), RC_OK);
    EXPECT_TRUE(recorder.argumentsPassedOn);
    ASSERT_EQ(recorder.rows.size(), static_cast<size_t>(c.height));
    const Bytes rows = expectedRows(c);
    // Rows are padded to 4 bytes: 33 pixels of 1 bit need 5 bytes and take 8, and 10 pixels of 24
    // bits need 30 and take 32. Whole strides are compared, padding included.
    const uint32_t stride = dibStride(c.width, c.bits);
    for (int32_t i = 0; i < c.height; ++i) {
        const Bytes expected(rows.begin() + i * stride, rows.begin() + (i + 1) * stride);
        EXPECT_EQ(recorder.rows[i].bytes, expected) << "row " << i;
        // Rows are numbered in delivery order from 0, which is the bottom row, and go out one per
        // call.
        EXPECT_EQ(recorder.rows[i].index, i);
        EXPECT_EQ(recorder.rows[i].count, 1);
    }
    EXPECT_EQ(bitmap.record()->rowOrder, 4);
    EXPECT_EQ(bitmap.record()->colourOrder, 1);
    // Deeper bitmaps have no colour table to compare. Below that the whole table is expected, for
    // example 1 << 4 = 16 colours for a 4-bit entry.
    if (c.bits <= 8) {
        std::vector<uint32_t> palette;
        for (uint32_t i = 0; i < (1u << c.bits); ++i) palette.push_back(paletteColour(i));
        EXPECT_EQ(bitmap.palette(), palette);
    }
    EXPECT_TRUE(kernelIsClean(0, 1));
}

// The widths leave padding or a partly used byte at the end of a row. Rle8Wide has 300 pixels,
// more than the 255 that one run can count, so no single run covers a row of it.
const EntryCase kEntryCases[] = {
    {"Stored1Bit", Kind::Stored, 33, 5, 1},    {"Stored4Bit", Kind::Stored, 9, 4, 4},
    {"Stored8Bit", Kind::Stored, 13, 6, 8},    {"Stored24Bit", Kind::Stored, 10, 3, 24},
    {"BitFields16Bit", Kind::BitFields, 7, 4, 16}, {"Rle8", Kind::Rle8, 13, 6, 8},
    {"Rle8Wide", Kind::Rle8, 300, 3, 8},       {"Rle4", Kind::Rle4, 9, 4, 4},
};

INSTANTIATE_TEST_SUITE_P(Table, LoadEntryTest, ::testing::ValuesIn(kEntryCases),
                         clptest::CaseNamed());

// ---- flag words

std::vector<uint32_t> flagSequence(int32_t rows) {
    // First and last are decided separately, so a single row gets both flags and the rows in
    // between get neither.
    std::vector<uint32_t> flags;
    for (int32_t i = 0; i < rows; ++i)
        flags.push_back(ROW_FLAGS_EVERY | (i == 0 ? ROW_FLAG_FIRST : 0u) |
                        (i == rows - 1 ? ROW_FLAG_LAST : 0u));
    return flags;
}

// The literals pin the values of the constants, which flagSequence alone could not do because it
// is built from them. A middle row is 0x23, the first adds 0x04 for 0x27, the last adds 0x08 for
// 0x2B, and a lone row has both for 0x2F. Ten rows leave eight in the middle.
TEST(LoadFlags, OneRowAndTenRows) {
    EXPECT_EQ(flagSequence(1), std::vector<uint32_t>{0x2F});
    const std::vector<uint32_t> ten = flagSequence(10);
    EXPECT_EQ(ten.front(), 0x27u);
    EXPECT_EQ(std::count(ten.begin(), ten.end(), 0x23u), 8);
    EXPECT_EQ(ten.back(), 0x2Bu);

    for (int32_t height : {1, 10}) {
        const EntryCase c{"", Kind::Stored, 5, height, 8};
        const TempFile file(ClpFileBuilder().dib(entryPayload(c)).bytes());
        HostBitmap bitmap(5, height, 8);
        RowRecorder recorder;
        ASSERT_EQ(loadFile(file, bitmap.record(), &recorder, decodeFromMemory), RC_OK);
        EXPECT_EQ(recorder.flags(), flagSequence(height)) << height << " rows";
    }
}

TEST(LoadFlags, EachEntrySendsItsOwnSequenceInDirectoryOrder) {
    // A bitmap of 3 rows, then a text drawn into the host's 5 rows, then a 1-bit bitmap.
    const EntryCase small{"", Kind::Stored, 40, 3, 1};
    const EntryCase one{"", Kind::Stored, 40, 1, 1};
    const TempFile file(ClpFileBuilder()
                            .dib(entryPayload(small))
                            .other(3)
                            .text("hi")
                            .dib(entryPayload(one))
                            .bytes());
    // The first bitmap has 3 rows although the host's has 5: a bitmap entry sends its own number
    // of rows, while the text takes its height from the host.
    HostBitmap bitmap(40, 5, 1);
    RowRecorder recorder;
    ASSERT_EQ(loadFile(file, bitmap.record(), &recorder, decodeFromMemory), RC_OK);
    std::vector<uint32_t> expected = flagSequence(3);
    const std::vector<uint32_t> text = flagSequence(5);
    expected.insert(expected.end(), text.begin(), text.end());
    // The closing entry has one row, which is both its first and its last.
    expected.push_back(0x2F);
    EXPECT_EQ(recorder.flags(), expected);
    std::vector<int32_t> indices;
    for (const DeliveredRow& row : recorder.rows) indices.push_back(row.index);
    // Row numbers start again at 0 with every entry: 3 rows, then 5, then 1, nine in all.
    EXPECT_EQ(indices, (std::vector<int32_t>{0, 1, 2, 0, 1, 2, 3, 4, 0}));
    EXPECT_TRUE(kernelIsClean(0, 1));
}

// Having nothing to load counts as success. The first file holds other formats only; the second
// does store a bitmap entry, but its directory count of 0 hides it, so the count decides what is
// looked at.
TEST(LoadFlags, NoUsableEntryLoadsNothing) {
    for (const Bytes& bytes : {ClpFileBuilder().other(2).other(7).bytes(),
                               ClpFileBuilder().formatCount(0).dib(Bytes(60)).bytes()}) {
        const TempFile file(bytes);
        HostBitmap bitmap(4, 4, 8);
        RowRecorder recorder;
        EXPECT_EQ(loadFile(file, bitmap.record(), &recorder, decodeFromMemory), RC_OK);
        EXPECT_TRUE(recorder.rows.empty());
        EXPECT_TRUE(kernelIsClean(0, 1));
    }
}

// ---- stops

struct StopCase {
    const char* name;
    Kind kind;
    // What the callback returns at the stop. The value 1 lets a load go on, so no case uses it; 0
    // and negative values stop it just as 7 does.
    int32_t value;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class LoadStopTest : public ::testing::TestWithParam<StopCase> {};

// The callback's value must come back from the load untouched, even when it equals one of the
// filter's own codes, as in TextReadFailedCode.
TEST_P(LoadStopTest, CallbackValuePassesThroughAfterRowFive) {
    const StopCase& c = GetParam();
    // entryPayload needs a bitmap kind, so a text case uses a stored bitmap for the entry that
    // follows the text. With a height of 10, a bitmap and a text drawn into the host's bitmap both
    // have ten rows to send.
    const EntryCase entry{"", c.kind == Kind::Text ? Kind::Stored : c.kind, 24, 10, 8};
    ClpFileBuilder builder;
    if (c.kind == Kind::Text)
        builder.text("one\r\ntwo");
    else
        builder.dib(entryPayload(entry));
    builder.dib(entryPayload(entry));  // never reached
    const TempFile file(builder.bytes());
    HostBitmap bitmap(24, 10, 8);
    RowRecorder recorder;
    recorder.stopAtCall = 5;
    recorder.stopValue = c.value;
    EXPECT_EQ(loadFile(file, bitmap.record(), &recorder, decodeFromMemory), c.value);
    // Calls are counted from 0, so stopping at call 5 leaves rows 0 to 5 recorded. A load that
    // went on to the second entry would record more. The last-row flag belongs to row 9 and must
    // not be moved to the row where the load stopped.
    ASSERT_EQ(recorder.rows.size(), 6u);
    for (const DeliveredRow& row : recorder.rows) EXPECT_EQ(row.flags & ROW_FLAG_LAST, 0u);
    EXPECT_TRUE(kernelIsClean(0, 1));
}

const StopCase kStopCases[] = {
    {"StoredZero", Kind::Stored, 0},   {"StoredSeven", Kind::Stored, 7},
    {"StoredMinus100", Kind::Stored, -100}, {"Rle8Zero", Kind::Rle8, 0},
    {"Rle8Seven", Kind::Rle8, 7},      {"Rle8Minus100", Kind::Rle8, -100},
    {"TextZero", Kind::Text, 0},       {"TextSeven", Kind::Text, 7},
    {"TextMinus100", Kind::Text, -100}, {"TextReadFailedCode", Kind::Text, RC_READ_FAILED},
};

INSTANTIATE_TEST_SUITE_P(Table, LoadStopTest, ::testing::ValuesIn(kStopCases),
                         clptest::CaseNamed());

// ---- every allocation and every read failing in turn

struct SweepCase {
    const char* name;
    // A function, so the file's bytes are built when the test runs and not while the table is
    // being initialised.
    std::function<Bytes()> file;
    int32_t width;
    int32_t height;
    int32_t bits;
    int32_t allocations;             // in a clean load
    // The length of this list is also the number of reads expected in a clean load, so leaving one
    // out makes the count check fail.
    std::vector<int32_t> readResult;  // the load's result when read n (from 1) comes back short
};

void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.name; }

class LoadFaultSweepTest : public ::testing::TestWithParam<SweepCase> {};

// The exact number of allocations is established first and then each is made to fail in turn. A
// new allocation in the filter breaks the count check, so it cannot slip past the loop untested.
TEST_P(LoadFaultSweepTest, EachAllocationFailingGivesOutOfMemoryAndReleasesAll) {
    const SweepCase& c = GetParam();
    const TempFile file(c.file());
    HostBitmap bitmap(c.width, c.height, c.bits);
    {
        RowRecorder recorder;
        ASSERT_EQ(loadFile(file, bitmap.record(), &recorder, decodeFromMemory, [] {}), RC_OK);
    }
    // The counts below must belong to the second load alone, so what the first one left is cleared
    // in between.
    qvClearFaults();
    {
        RowRecorder recorder;
        LoadRequest request = makeLoadRequest(file.name(), bitmap.record(), &recorder, decodeFromMemory);
        ASSERT_EQ(callLoad(&request), RC_OK);
        EXPECT_EQ(qvAllocationCalls(), c.allocations);
        EXPECT_EQ(qvReadCalls(), static_cast<int32_t>(c.readResult.size()));
        qvClearFaults();
    }
    // Allocations are numbered from 1. A fresh recorder and a fresh load for every n keep one
    // failure from affecting the next, and the clean kernel shows that whatever was obtained
    // before allocation n was given back.
    for (int32_t n = 1; n <= c.allocations; ++n) {
        RowRecorder recorder;
        EXPECT_EQ(loadFile(file, bitmap.record(), &recorder, decodeFromMemory,
                           [n] { qvFailAllocation(n); }),
                  RC_OUT_OF_MEMORY)
            << "allocation " << n;
        EXPECT_TRUE(kernelIsClean(0, 1)) << "allocation " << n;
    }
}

// Works like the allocation sweep, but the expected result depends on which read is cut short.
// Reads count from 1 and the list from 0, hence n - 1.
TEST_P(LoadFaultSweepTest, EachShortReadGivesItsResultAndReleasesAll) {
    const SweepCase& c = GetParam();
    const TempFile file(c.file());
    HostBitmap bitmap(c.width, c.height, c.bits);
    for (size_t n = 1; n <= c.readResult.size(); ++n) {
        RowRecorder recorder;
        EXPECT_EQ(loadFile(file, bitmap.record(), &recorder, decodeFromMemory,
                           [n] { qvShortRead(static_cast<int32_t>(n)); }),
                  c.readResult[n - 1])
            << "read " << n;
        EXPECT_TRUE(kernelIsClean(0, 1)) << "read " << n;
    }
}

constexpr int32_t R = RC_READ_FAILED;

Bytes storedEntry(int32_t width, int32_t height, uint16_t bits) {
    return entryPayload(EntryCase{"", Kind::Stored, width, height, bits});
}

// Directory entries are read one by one. Stored8Bit has two, which gives 1 header + 2 entries + 2
// header parts + 1 palette + 3 rows = 9 reads. TextThenStored1Bit also reaches 9: 1 + 2, the text,
// 2 header parts, the palette and 2 rows. Its 7 allocations are the five of a text plus a palette
// and a second row buffer, with the directory shared.
const SweepCase kSweepCases[] = {
    // directory, palette, row buffer; header, entries, bitmap header (its size, then the
    // rest), palette, 3 rows
    {"Stored8Bit", [] { return ClpFileBuilder().other(2).dib(storedEntry(6, 3, 8)).bytes(); }, 6, 3,
     8, 3, {R, R, R, R, R, R, R, R, R}},
    // no palette at 24 bits
    {"Stored24Bit", [] { return ClpFileBuilder().dib(storedEntry(6, 2, 24)).bytes(); }, 6, 2, 24, 2,
     {R, R, R, R, R, R}},
    // directory, palette, record, in-memory file, row buffer; the payload's count is not
    // looked at: its last byte missing ends the stream early, which the decoder accepts
    {"Rle8", [] { return ClpFileBuilder().dib(entryPayload({"", Kind::Rle8, 6, 3, 8})).bytes(); }, 6,
     3, 8, 5, {R, R, R, R, R, RC_OK}},
    // directory, text, record, line buffer, row buffer; header, entry, payload
    {"Text", [] { return ClpFileBuilder().text("ab\r\ncd").bytes(); }, 16, 20, 1, 5, {R, R, R}},
    {"TextThenStored1Bit",
     [] { return ClpFileBuilder().text("x").dib(storedEntry(16, 2, 1)).bytes(); }, 16, 2, 1, 7,
     {R, R, R, R, R, R, R, R, R}},
};

INSTANTIATE_TEST_SUITE_P(Table, LoadFaultSweepTest, ::testing::ValuesIn(kSweepCases),
                         clptest::CaseNamed());

// ---- file and directory failures

struct FileFailure {
    const char* name;
    std::function<Bytes()> file;
    int32_t expected;
    // Rows that reached the host before the failure; they are not taken back.
    size_t rowsDelivered;
};

void PrintTo(const FileFailure& c, std::ostream* out) { *out << c.name; }

class LoadFileFailureTest : public ::testing::TestWithParam<FileFailure> {};

TEST_P(LoadFileFailureTest, ReturnsItsCodeWithTheFileClosed) {
    const FileFailure& c = GetParam();
    const TempFile file(c.file());
    HostBitmap bitmap(6, 5, 8);
    RowRecorder recorder;
    EXPECT_EQ(loadFile(file, bitmap.record(), &recorder, decodeFromMemory), c.expected);
    EXPECT_EQ(recorder.rows.size(), c.rowsDelivered);
    EXPECT_TRUE(kernelIsClean(0, 1));
}

Bytes withCompression(uint32_t compression) {
    // The entry is built as a plain stored bitmap and its compression field, at byte 16 of the
    // 40-byte header, is patched afterwards. Table and pixels thus keep their full size, and no
    // short read can hide the verdict on the compression.
    Bytes dib = storedEntry(6, 5, 8);
    writeLe32(dib, 16, compression);
    return ClpFileBuilder().dib(dib).bytes();
}

// An 8-bit entry stored last whose colour table is cut short: 1024 bytes are read anyway.
Bytes shortColourTable() {
    DibFields fields = dibFields(6, 5);
    // Four colours are 16 bytes, and 5 rows of 8 bytes add 40, so the file ends long before the
    // 1024 bytes are complete.
    fields.clrUsed = 4;
    fields.paletteEntries = 4;
    return ClpFileBuilder().dib(makeDib(fields)).bytes();
}

// The payload is left out and the entry points to the given offset. A complete bitmap is stored
// behind the directory under another format, so a loader that ignored a failed seek would find
// good data there and wrongly succeed.
Bytes farDib(uint32_t offset) {
    ClpEntry entry;
    entry.payload = storedEntry(6, 5, 8);
    entry.dataOffset = offset;
    entry.storePayload = false;
    return ClpFileBuilder().add(entry).other(2, storedEntry(6, 5, 8)).bytes();
}

// File positions add up from a 4-byte header and 89 bytes per entry. DirectoryCutShort ends 60
// bytes into the second entry. FileEndsInRow3 ends after header, entry, bitmap header, palette and
// three rows of 8, plus 5 bytes of row 3, so three rows get out. In
// LaterEntriesNotVisitedAfterFailure the first entry's 2 rows are delivered and the second fails;
// visiting the third would make it 4.
const FileFailure kFileFailures[] = {
    {"ThreeByteFile", [] { return Bytes{0x50, 0xC3, 0}; }, RC_READ_FAILED, 0},
    {"WrongId", [] { return ClpFileBuilder().fileId(0x50C3).dib(storedEntry(6, 5, 8)).bytes(); },
     RC_NOT_THIS_FORMAT, 0},
    {"DirectoryCutShort",
     [] { return ClpFileBuilder().formatCount(2).dib(storedEntry(6, 5, 8)).cutAt(4 + 89 + 60).bytes(); },
     RC_READ_FAILED, 0},
    {"DibOffsetBeyondEnd", [] { return farDib(1u << 20); }, RC_READ_FAILED, 0},
    {"DibOffsetAt2Pow31", [] { return farDib(0x80000000u); }, RC_READ_FAILED, 0},
    {"DibOffsetAtTop", [] { return farDib(0xFFFFFFFFu); }, RC_READ_FAILED, 0},
    {"Compression4", [] { return withCompression(4); }, RC_BAD_COMPRESSION, 0},
    {"Compression5", [] { return withCompression(5); }, RC_BAD_COMPRESSION, 0},
    {"ColourTableReadBeforeCompressionJudged",
     [] {
         DibFields fields = dibFields(6, 5, 8, 4);
         fields.paletteEntries = 4;
         fields.pixels = Bytes(8);
         return ClpFileBuilder().dib(makeDib(fields)).bytes();
     },
     RC_READ_FAILED, 0},
    {"ShortColourTableStoredLast", shortColourTable, RC_READ_FAILED, 0},
    {"BitFieldsMeet8BitBitmap",
     [] {
         Bytes dib = storedEntry(6, 5, 8);
         writeLe32(dib, 16, 3);
         return ClpFileBuilder().dib(dib).bytes();
     },
     RC_UNSUPPORTED_DEPTH, 0},
    {"FileEndsInRow3",
     [] {
         const Bytes dib = storedEntry(6, 5, 8);
         return ClpFileBuilder().dib(dib).cutAt(4 + 89 + 40 + 1024 + 8 * 3 + 5).bytes();
     },
     RC_READ_FAILED, 3},
    {"LaterEntriesNotVisitedAfterFailure",
     [] { return ClpFileBuilder().dib(storedEntry(6, 2, 8)).add(ClpEntry{8, Bytes(10), {}, 1u << 30, false, ""}).dib(storedEntry(6, 2, 8)).bytes(); },
     RC_READ_FAILED, 2},
};

INSTANTIATE_TEST_SUITE_P(Table, LoadFileFailureTest, ::testing::ValuesIn(kFileFailures),
                         clptest::CaseNamed());

}  // namespace
}  // namespace clptest
