// Bitmap entries in detail: colour counts and where rows begin, the in-memory BMP file the
// host's decoder receives, and what happens when that decoder fails or disagrees.
#include <gtest/gtest.h>

#include <cstring>

#include "hostside/Decoder.h"
#include "quorvel/Quorvel.h"
#include "tests/filter/FilterTestSupport.h"
#include "tests/support/KernelCheck.h"
#include "tests/support/CaseName.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace clptest {
namespace {

constexpr int32_t kWidth = 6;
constexpr int32_t kHeight = 4;

// A 40-byte bitmap header alone (biSize says `headerSize`), no colour table or rows.
Bytes header(uint32_t headerSize, uint16_t bits, uint32_t compression, uint32_t clrUsed,
             int32_t height = kHeight) {
    DibFields fields = dibFields(kWidth, height, bits, compression);
    fields.clrUsed = clrUsed;
    fields.headerSize = headerSize;
    fields.paletteEntries = 0;
    fields.pixels = Bytes(1);
    Bytes dib = makeDib(fields);
    dib.resize(40);
    return dib;
}

// ---- colour counts and row positions

struct ColourCase {
    const char* name;
    uint16_t bits;        // biBitCount at offset 14
    uint32_t compression;
    uint32_t clrUsed;
    int32_t hostBits;
    uint32_t rowsAt;      // from the payload's start
    uint32_t installed;   // palette entries the host bitmap ends up with (indexed hosts only)
};

void PrintTo(const ColourCase& c, std::ostream* out) { *out << c.name; }

// Colour table entries up to where the rows are expected, then the rows, then a tail long
// enough for any palette read. A wrong row position shows as wrong row bytes.
Bytes colourCasePayload(const ColourCase& c) {
    Bytes dib = header(40, c.bits, c.compression, c.clrUsed);
    for (uint32_t i = 0; 40 + 4 * i < c.rowsAt; ++i) {
        dib.resize(dib.size() + 4);
        writeLe32(dib, dib.size() - 4, paletteColour(i));
    }
    const Bytes rows = patternRows(kWidth, kHeight, static_cast<uint16_t>(c.hostBits), 9);
    dib.insert(dib.end(), rows.begin(), rows.end());
    dib.resize(dib.size() + 1100, 0xEE);
    return dib;
}

class ColourCountTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourCountTest, InstallsWhatTheBufferHoldsAndFindsTheRows) {
    const ColourCase& c = GetParam();
    const TempFile file(ClpFileBuilder().dib(colourCasePayload(c)).bytes());
    HostBitmap bitmap(kWidth, kHeight, c.hostBits);
    RowRecorder recorder;
    ASSERT_EQ(loadFile(file, bitmap.record(), &recorder, decodeFromMemory), RC_OK);
    const Bytes rows = patternRows(kWidth, kHeight, static_cast<uint16_t>(c.hostBits), 9);
    const uint32_t stride = dibStride(kWidth, static_cast<uint16_t>(c.hostBits));
    ASSERT_EQ(recorder.rows.size(), static_cast<size_t>(kHeight));
    for (int32_t i = 0; i < kHeight; ++i)
        EXPECT_EQ(recorder.rows[i].bytes, Bytes(rows.begin() + i * stride, rows.begin() + (i + 1) * stride))
            << "row " << i;
    if (c.hostBits <= 8) {
        std::vector<uint32_t> palette;
        for (uint32_t i = 0; i < c.installed; ++i) palette.push_back(paletteColour(i));
        EXPECT_EQ(bitmap.palette(), palette);
    }
    EXPECT_TRUE(kernelIsClean(0, 1));
}

// 40-byte headers; the other sizes are DibHeaderTest's.
const ColourCase kColourCases[] = {
    {"Bits8", 8, 0, 0, 8, 40 + 1024, 256},
    {"Bits8Used16", 8, 0, 16, 8, 104, 16},
    {"Bits4", 4, 0, 0, 4, 104, 16},
    {"Bits1", 1, 0, 0, 1, 48, 2},
    // biClrUsed up to 2^bits: as many colours as it says (above: DamagedColourCountTest)
    {"Bits8Used256", 8, 0, 256, 8, 40 + 1024, 256},
    {"Bits4Used16", 4, 0, 16, 4, 104, 16},
    {"Bits4Used1", 4, 0, 1, 4, 44, 1},
    {"Bits1Used2", 1, 0, 2, 1, 48, 2},
    {"Bits2Used4", 2, 0, 4, 8, 56, 4},
    {"Bits24", 24, 0, 0, 24, 40, 0},
    {"Bits24Used256", 24, 0, 256, 24, 40 + 1024, 0},
    {"Bits16Used3", 16, 0, 3, 16, 52, 0},
    // Bit fields: a 40-byte header has its three masks right behind it.
    {"BitFields", 16, 3, 0, 16, 52, 0},
    {"BitFieldsWithColours", 16, 3, 2, 16, 60, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, ColourCountTest, ::testing::ValuesIn(kColourCases),
                         clptest::CaseNamed());

TEST(BitFields, RefusedUnlessTheBitmapHas16Bits) {
    const TempFile file(ClpFileBuilder().dib(colourCasePayload(kColourCases[12])).bytes());
    HostBitmap bitmap(kWidth, kHeight, 24);
    RowRecorder recorder;
    EXPECT_EQ(loadFile(file, bitmap.record(), &recorder, decodeFromMemory), RC_UNSUPPORTED_DEPTH);
    EXPECT_TRUE(recorder.rows.empty());
    EXPECT_TRUE(kernelIsClean(0, 1));
}

TEST(ColourCount, EachEntryReadsAndInstallsItsOwnPalette) {
    DibFields first = dibFields(kWidth, 2);
    Bytes second = makeDib(first);
    for (size_t i = 40; i < 40 + 1024; ++i) second[i] = static_cast<uint8_t>(~second[i]);
    const TempFile file(ClpFileBuilder().dib(makeDib(first)).dib(second).bytes());
    HostBitmap bitmap(kWidth, 2, 8);
    RowRecorder recorder;
    qvClearFaults();
    ASSERT_EQ(loadFile(file, bitmap.record(), &recorder, decodeFromMemory), RC_OK);
    const std::vector<uint32_t> palette = bitmap.palette();
    ASSERT_EQ(palette.size(), 256u);
    EXPECT_EQ(palette[5], ~paletteColour(5) & 0xFFFFFFu);
    EXPECT_EQ(recorder.rows.size(), 4u);
}

TEST(ColourCount, HeightZeroSendsNoRowButSetsTheCodes) {
    DibFields fields = dibFields(kWidth, 0);
    fields.pixels = Bytes(64, 1);
    const TempFile file(ClpFileBuilder().dib(makeDib(fields)).bytes());
    HostBitmap bitmap(kWidth, 2, 8);
    bitmap.record()->rowOrder = 0;
    bitmap.record()->colourOrder = 0;
    RowRecorder recorder;
    EXPECT_EQ(loadFile(file, bitmap.record(), &recorder, decodeFromMemory), RC_OK);
    EXPECT_TRUE(recorder.rows.empty());
    EXPECT_EQ(bitmap.record()->rowOrder, 4);
    EXPECT_EQ(bitmap.record()->colourOrder, 1);
    EXPECT_EQ(bitmap.palette()[7], paletteColour(7));
    EXPECT_TRUE(kernelIsClean(0, 1));
}

// ---- the host's decoder

// What a decoder of the test's own saw, and what it answers.
struct DecoderProbe {
    int calls = 0;
    Bytes file;
    uint32_t recordSize = 0;
    int32_t firstImage = -1;
    int32_t imageCount = -1;
    uint32_t fileSize = 0;
    bool nullsPassed = false;
    int32_t answer = -3;
    bool makeImage = false;  // fill the record with a kWidth + extraWidth by kHeight image
    int32_t extraWidth = 0;
};

DecoderProbe* probe = nullptr;  // the one a test installs; tests run one at a time

int32_t HOSTAPI probingDecoder(const void* file, BitmapDescriptor* record, uint32_t recordSize,
                               int32_t firstImage, int32_t imageCount, uint32_t fileSize,
                               void* reserved1, void* reserved2) {
    ++probe->calls;
    const auto* bytes = static_cast<const uint8_t*>(file);
    probe->file.assign(bytes, bytes + fileSize);
    probe->recordSize = recordSize;
    probe->firstImage = firstImage;
    probe->imageCount = imageCount;
    probe->fileSize = fileSize;
    probe->nullsPassed = reserved1 == nullptr && reserved2 == nullptr;
    if (probe->makeImage) {
        return hostCreateBitmap(record, recordSize, 1, kWidth + probe->extraWidth, kHeight, 8, 1,
                                nullptr, 4, 0, 0);
    }
    if (probe->answer == 1)
        return decodeFromMemory(file, record, recordSize, firstImage, imageCount, fileSize,
                                reserved1, reserved2);
    return probe->answer;
}

struct ProbeInstall {
    explicit ProbeInstall(DecoderProbe* p) { probe = p; }
    ~ProbeInstall() { probe = nullptr; }
};

Bytes rle4Entry() {
    Bytes rows = patternRows(kWidth + 1, kHeight, 4);
    clearRowPadding(rows, kWidth + 1, kHeight, 4);
    DibFields fields = dibFields(kWidth + 1, kHeight, 4, 2);
    fields.pixels = encodeRle4Simple(rows, kWidth + 1, kHeight);
    return makeDib(fields);
}

// The pattern rows of kWidth x kHeight at 8 bits, as an RLE8 entry.
Bytes rle8Entry(uint32_t clrUsed = 0, uint32_t headerSize = 40, int32_t height = kHeight) {
    DibFields fields = dibFields(kWidth, height, 8, 1);
    fields.clrUsed = clrUsed;
    fields.headerSize = headerSize;
    fields.pixels = encodeRle8Simple(patternRows(kWidth, kHeight, 8), kWidth, kHeight);
    return makeDib(fields);
}

TEST(RunLengthDecoder, ReceivesTheEntryWrappedAsABmpFile) {
    const Bytes payload = rle4Entry();
    const TempFile file(ClpFileBuilder().other(2).dib(payload).bytes());
    HostBitmap bitmap(kWidth + 1, kHeight, 4);
    DecoderProbe seen;
    seen.answer = 1;
    ProbeInstall install(&seen);
    RowRecorder recorder;
    ASSERT_EQ(loadFile(file, bitmap.record(), &recorder, probingDecoder), RC_OK);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.recordSize, 216u);
    EXPECT_EQ(seen.firstImage, 0);
    EXPECT_EQ(seen.imageCount, 1);
    EXPECT_TRUE(seen.nullsPassed);
    ASSERT_EQ(seen.fileSize, payload.size() + 14);
    EXPECT_EQ(seen.file[0], 'B');
    EXPECT_EQ(seen.file[1], 'M');
    EXPECT_EQ(readLe32(seen.file, 2), payload.size() + 14);
    EXPECT_EQ(readLe32(seen.file, 6), 0u);
    EXPECT_EQ(readLe32(seen.file, 10), 118u);
    EXPECT_EQ(Bytes(seen.file.begin() + 14, seen.file.end()), payload);
    EXPECT_EQ(recorder.rows.size(), static_cast<size_t>(kHeight));
    EXPECT_TRUE(kernelIsClean(0, 1));
}

TEST(RunLengthDecoder, AnEntryCutShortIsHandedOnWithItsMissingBytesZero) {
    const Bytes payload = rle4Entry();
    const size_t kept = payload.size() - 7;
    const TempFile file(ClpFileBuilder().dib(payload).cutAt(4 + 89 + kept).bytes());
    HostBitmap bitmap(kWidth + 1, kHeight, 4);
    DecoderProbe seen;
    seen.answer = -3;
    ProbeInstall install(&seen);
    RowRecorder recorder;
    EXPECT_EQ(loadFile(file, bitmap.record(), &recorder, probingDecoder), -3);
    ASSERT_EQ(seen.file.size(), payload.size() + 14);
    Bytes expected(payload.begin(), payload.begin() + kept);
    expected.resize(payload.size(), 0);
    EXPECT_EQ(Bytes(seen.file.begin() + 14, seen.file.end()), expected);
    EXPECT_TRUE(kernelIsClean(0, 1));
}

// The stream begins behind the file header, the bitmap header as long as biSize says
// (40 for a size of no layout of its own) and the colour count's 4-byte entries.
TEST(RunLengthDecoder, BfOffBitsFollowsTheHeaderAndTheColourCount) {
    struct OffBits {
        uint32_t headerSize;
        uint32_t clrUsed;
        uint32_t expected;
    };
    for (const OffBits c : {OffBits{40, 0, 54 + 1024}, OffBits{40, 16, 54 + 64}, OffBits{40, 256, 54 + 1024},
                            OffBits{108, 0, 14 + 108 + 1024},
                            OffBits{124, 16, 14 + 124 + 64}, OffBits{20, 0, 14 + 20 + 1024},
                            OffBits{36, 16, 14 + 36 + 64}, OffBits{64, 0, 14 + 64 + 1024},
                            OffBits{13, 0, 54 + 1024}}) {
        const Bytes payload = rle8Entry(c.clrUsed, c.headerSize);
        const TempFile file(ClpFileBuilder().dib(payload).bytes());
        HostBitmap bitmap(kWidth, kHeight, 8);
        DecoderProbe seen;
        ProbeInstall install(&seen);
        RowRecorder recorder;
        EXPECT_EQ(loadFile(file, bitmap.record(), &recorder, probingDecoder), -3);
        EXPECT_EQ(readLe32(seen.file, 10), c.expected)
            << "biSize " << c.headerSize << ", biClrUsed " << c.clrUsed;
        EXPECT_EQ(Bytes(seen.file.begin() + 14, seen.file.end()), payload) << "biSize " << c.headerSize;
    }
}

// A header longer than any file puts the stream past the in-memory file's end, never at
// a wrapped offset inside it. (At 24 bits no colour table is read that would fail first.)
TEST(RunLengthDecoder, BfOffBitsOfAHugeHeaderStaysPastTheEnd) {
    DibFields fields = dibFields(kWidth, kHeight, 24, 1);
    fields.headerSize = 0xFFFFFFF8u;  // 14 more do not fit 32 bits
    fields.writtenHeaderSize = 40;
    fields.pixels = Bytes{0, 1};
    const TempFile file(ClpFileBuilder().dib(makeDib(fields)).bytes());
    HostBitmap bitmap(kWidth, kHeight, 24);
    DecoderProbe seen;
    ProbeInstall install(&seen);
    RowRecorder recorder;
    EXPECT_EQ(loadFile(file, bitmap.record(), &recorder, probingDecoder), -3);
    EXPECT_EQ(readLe32(seen.file, 10), 0xFFFFFFFFu);
}

// Through the host's own decoder: the rows behind a V4 or V5 header come out as encoded.
TEST(RunLengthDecoder, LongHeadersDecodeToTheirRows) {
    for (const uint32_t headerSize : {108u, 124u}) {
        const TempFile file(ClpFileBuilder().dib(rle8Entry(0, headerSize)).bytes());
        HostBitmap bitmap(kWidth, kHeight, 8);
        RowRecorder recorder;
        ASSERT_EQ(loadFile(file, bitmap.record(), &recorder, decodeFromMemory), RC_OK) << headerSize;
        Bytes rows = patternRows(kWidth, kHeight, 8);
        clearRowPadding(rows, kWidth, kHeight, 8);
        const uint32_t stride = dibStride(kWidth, 8);
        ASSERT_EQ(recorder.rows.size(), static_cast<size_t>(kHeight));
        for (int32_t i = 0; i < kHeight; ++i)
            EXPECT_EQ(recorder.rows[i].bytes, Bytes(rows.begin() + i * stride, rows.begin() + (i + 1) * stride))
                << "biSize " << headerSize << ", row " << i;
        EXPECT_TRUE(kernelIsClean(0, 1));
    }
}

// The BMP format has no top-down run-length bitmaps: the entry goes to the decoder as
// stored and its answer stands. A decoder that takes it anyway gets |biHeight| rows asked.
TEST(RunLengthDecoder, TopDownEntryGoesAsStored) {
    const Bytes payload = rle8Entry(0, 40, -kHeight);
    const TempFile file(ClpFileBuilder().dib(payload).bytes());
    {
        HostBitmap bitmap(kWidth, kHeight, 8);
        DecoderProbe seen;
        seen.answer = -7;
        ProbeInstall install(&seen);
        RowRecorder recorder;
        EXPECT_EQ(loadFile(file, bitmap.record(), &recorder, probingDecoder), -7);
        EXPECT_EQ(Bytes(seen.file.begin() + 14, seen.file.end()), payload);
        EXPECT_TRUE(recorder.rows.empty());
        EXPECT_TRUE(kernelIsClean(0, 1));
    }
    {
        HostBitmap bitmap(kWidth, kHeight, 8);
        DecoderProbe seen;
        seen.makeImage = true;
        ProbeInstall install(&seen);
        RowRecorder recorder;
        EXPECT_EQ(loadFile(file, bitmap.record(), &recorder, probingDecoder), RC_OK);
        EXPECT_EQ(recorder.flags(), (std::vector<uint32_t>{0x27, 0x23, 0x23, 0x2B}));
        EXPECT_TRUE(kernelIsClean(0, 1));
    }
}

TEST(RunLengthDecoder, FailureEndsTheLoadAndLeavesTheBitmapAlone) {
    const TempFile file(ClpFileBuilder().dib(rle8Entry()).dib(rle8Entry()).bytes());
    HostBitmap bitmap(kWidth, kHeight, 8);
    bitmap.record()->rowOrder = 0;
    bitmap.record()->colourOrder = 0;
    const std::vector<uint32_t> paletteBefore = bitmap.palette();
    DecoderProbe seen;
    seen.answer = -3;
    ProbeInstall install(&seen);
    RowRecorder recorder;
    EXPECT_EQ(loadFile(file, bitmap.record(), &recorder, probingDecoder), -3);
    EXPECT_EQ(seen.calls, 1);  // the second entry is not visited
    EXPECT_TRUE(recorder.rows.empty());
    EXPECT_EQ(bitmap.record()->rowOrder, 0);
    EXPECT_EQ(bitmap.record()->colourOrder, 0);
    EXPECT_EQ(bitmap.palette(), paletteBefore);
    EXPECT_TRUE(kernelIsClean(0, 1));
}

TEST(RunLengthDecoder, DecodedRowsOfAnotherSizeFailBeforeAnyRow) {
    const TempFile file(ClpFileBuilder().dib(rle8Entry()).bytes());
    HostBitmap bitmap(kWidth, kHeight, 8);
    DecoderProbe seen;
    seen.makeImage = true;
    seen.extraWidth = 8;
    ProbeInstall install(&seen);
    RowRecorder recorder;
    EXPECT_EQ(loadFile(file, bitmap.record(), &recorder, probingDecoder), RC_READ_FAILED);
    EXPECT_TRUE(recorder.rows.empty());
    EXPECT_TRUE(kernelIsClean(0, 1));  // the decoded image was freed
}

TEST(RunLengthDecoder, HeightZeroIsStillDecoded) {
    DibFields fields = dibFields(kWidth, 0, 8, 1);
    fields.pixels = Bytes{0, 1};
    const TempFile file(ClpFileBuilder().dib(makeDib(fields)).bytes());
    HostBitmap bitmap(kWidth, kHeight, 8);
    DecoderProbe seen;
    seen.answer = 1;
    ProbeInstall install(&seen);
    RowRecorder recorder;
    EXPECT_EQ(loadFile(file, bitmap.record(), &recorder, probingDecoder), RC_OK);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_TRUE(recorder.rows.empty());
    EXPECT_TRUE(kernelIsClean(0, 1));
}

// ---- colour counts beyond the colour table

struct DamagedCountCase {
    const char* name;
    uint16_t bits;
    uint32_t compression;
    uint32_t headerSize;
    uint32_t clrUsed;  // above 2^bits
    int32_t hostBits;
};

void PrintTo(const DamagedCountCase& c, std::ostream* out) { *out << c.name; }

// A whole entry, its full colour table and rows included: only the count is wrong.
Bytes damagedCountPayload(const DamagedCountCase& c) {
    DibFields fields = dibFields(kWidth, kHeight, c.bits, c.compression);
    fields.clrUsed = c.clrUsed;
    fields.headerSize = c.headerSize;
    const Bytes rows = patternRows(kWidth, kHeight, c.bits, 3);
    if (c.compression == 1) fields.pixels = encodeRle8Simple(rows, kWidth, kHeight);
    if (c.compression == 2) fields.pixels = encodeRle4Simple(rows, kWidth, kHeight);
    Bytes dib = makeDib(fields);
    dib.resize(dib.size() + 1100, 0xEE);  // room for any row position the count could give
    return dib;
}

class DamagedColourCountTest : public ::testing::TestWithParam<DamagedCountCase> {};

// Refused once the header is read: only the directory is allocated, the reads are the
// file header, two directory entries and the bitmap header (biSize, then the rest).
TEST_P(DamagedColourCountTest, RefusedAsSoonAsTheHeaderIsRead) {
    const DamagedCountCase& c = GetParam();
    const TempFile file(ClpFileBuilder().other(2).dib(damagedCountPayload(c)).bytes());
    const InspectOutcome outcome = inspectFile(file);
    EXPECT_EQ(outcome.result, RC_READ_FAILED);
    EXPECT_TRUE(outcome.infoUntouched);
    EXPECT_TRUE(outcome.handleStillOpen);
    EXPECT_TRUE(outcome.kernelClean) << outcome.kernelReport;
    EXPECT_EQ(outcome.counts.allocations, 1);
    EXPECT_EQ(outcome.counts.reads, 5);

    HostBitmap bitmap(kWidth, kHeight, c.hostBits);
    bitmap.record()->rowOrder = 0;
    bitmap.record()->colourOrder = 0;
    const std::vector<uint32_t> paletteBefore = bitmap.palette();
    DecoderProbe seen;
    seen.answer = 1;
    ProbeInstall install(&seen);
    RowRecorder recorder;
    CallCounts counts;
    EXPECT_EQ(loadFile(file, bitmap.record(), &recorder, probingDecoder, {}, &counts), RC_READ_FAILED);
    EXPECT_TRUE(recorder.rows.empty());
    EXPECT_EQ(seen.calls, 0);
    EXPECT_EQ(bitmap.record()->rowOrder, 0);
    EXPECT_EQ(bitmap.record()->colourOrder, 0);
    EXPECT_EQ(bitmap.palette(), paletteBefore);
    EXPECT_EQ(counts.allocations, 1);
    EXPECT_EQ(counts.reads, 5);
    EXPECT_TRUE(kernelIsClean(0, 1));
}

// Where it matters, each name says what the low 16 bits would give as a signed count: 0 or
// below would seek the rows where the colour table lies.
const DamagedCountCase kDamagedCountCases[] = {
    {"Bits8Used257", 8, 0, 40, 257, 8},
    {"Bits8Used300", 8, 0, 40, 300, 8},
    {"Bits8Used16384", 8, 0, 40, 16384, 8},
    {"Bits8Used32768Signed16Negative", 8, 0, 40, 0x8000, 8},
    {"Bits8Used65535Signed16Negative", 8, 0, 40, 65535, 8},
    {"Bits8Used65536Signed16Zero", 8, 0, 40, 65536, 8},
    {"Bits8Used65552Signed16Is16", 8, 0, 40, 0x10010, 8},
    {"Bits8Used100000Signed16Negative", 8, 0, 40, 100000, 8},
    {"Bits8Used2Pow30Signed16Zero", 8, 0, 40, 1u << 30, 8},
    {"Bits8Used2Pow32Less1Signed16Negative", 8, 0, 40, 0xFFFFFFFFu, 8},
    {"Bits4Used17", 4, 0, 40, 17, 4},
    {"Bits4Used65536Signed16Zero", 4, 0, 40, 65536, 4},
    {"Bits1Used3", 1, 0, 40, 3, 1},
    {"Bits1Used16", 1, 0, 40, 16, 1},
    {"Bits1Used2Pow32Less1Signed16Negative", 1, 0, 40, 0xFFFFFFFFu, 1},
    {"Bits2Used5", 2, 0, 40, 5, 8},
    {"Rle8Used257", 8, 1, 40, 257, 8},
    {"Rle8Used65536Signed16Zero", 8, 1, 40, 65536, 8},
    {"Rle4Used17", 4, 2, 40, 17, 4},
    {"Rle4Used100000Signed16Negative", 4, 2, 40, 100000, 4},
    {"V5Header8BitUsed65536", 8, 0, 124, 65536, 8},
    {"Os2Of36Used257", 8, 0, 36, 257, 8},
};

INSTANTIATE_TEST_SUITE_P(Table, DamagedColourCountTest, ::testing::ValuesIn(kDamagedCountCases),
                         clptest::CaseNamed());

// Headers that hold no biClrUsed count by their depth, whatever lies where it would be.
TEST(ColourCount, HeadersWithoutTheFieldIgnoreItsPlace) {
    for (const uint32_t headerSize : {12u, 34u}) {
        DibFields fields = dibFields(kWidth, kHeight, 8);
        fields.headerSize = headerSize;
        Bytes dib = makeDib(fields);
        writeLe32(dib, 32, 0xFFFFFFFFu);  // a core header's colour entries, a 34-byte one's table
        const TempFile file(ClpFileBuilder().dib(dib).bytes());
        EXPECT_EQ(inspectFile(file).result, RC_OK) << "biSize " << headerSize;
        HostBitmap bitmap(kWidth, kHeight, 8);
        RowRecorder recorder;
        EXPECT_EQ(loadFile(file, bitmap.record(), &recorder, decodeFromMemory), RC_OK) << "biSize " << headerSize;
        EXPECT_EQ(recorder.rows.size(), static_cast<size_t>(kHeight));
        EXPECT_EQ(bitmap.palette().size(), 256u);
        EXPECT_TRUE(kernelIsClean(0, 1));
    }
}

// ---- sizes that do not fit 32 bits

TEST(WrappingSizes, RunLengthEntryOfAlmost4GiBIsRefusedBeforeAnyRead) {
    DibFields fields = dibFields(kWidth, kHeight, 8, 1);
    fields.pixels = Bytes{0, 1};
    ClpEntry entry;
    entry.payload = makeDib(fields);
    entry.dataLength = 0xFFFFFFFFu;
    const TempFile file(ClpFileBuilder().add(entry).bytes());
    HostBitmap bitmap(kWidth, kHeight, 8);
    DecoderProbe seen;
    ProbeInstall install(&seen);
    RowRecorder recorder;
    int32_t reads = -1;
    LoadRequest request = makeLoadRequest(file.name(), bitmap.record(), &recorder, probingDecoder);
    qvClearFaults();
    EXPECT_EQ(callLoad(&request), RC_OUT_OF_MEMORY);
    reads = qvReadCalls();
    qvClearFaults();
    // file header, entry, bitmap header (its size, then the rest), colour table: not the payload
    EXPECT_EQ(reads, 5);
    EXPECT_EQ(seen.calls, 0);
    EXPECT_TRUE(kernelIsClean(0, 1));
}

#if !defined(_WIN32)
// A sparse file whose bitmap header lies just below 4 GiB: its rows would begin past the
// 32-bit offset range, and must fail there rather than wrap to the file's start.
TEST(WrappingSizes, RowsPastTheOffsetRangeAreAShortRead) {
    for (uint16_t bits : {24, 8}) {
        const std::string path = uniqueTempPath("sparse");
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_LARGEFILE, 0644);
        ASSERT_GE(fd, 0);
        const uint32_t offset = 0xFFFFFFF0u;
        ClpEntry entry;
        entry.payload = Bytes(64);
        entry.dataOffset = offset;
        entry.storePayload = false;
        // Stored rows right after the directory: where a wrapped position would land.
        const Bytes head = ClpFileBuilder().add(entry).other(2, Bytes(4096, 0x44)).bytes();
        const Bytes dib = header(40, bits, 0, 0, 2);
        const bool made = ::ftruncate64(fd, static_cast<off64_t>(offset) + 4096) == 0 &&
                          ::pwrite64(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
                          ::pwrite64(fd, dib.data(), dib.size(), offset) == static_cast<ssize_t>(dib.size());
        ::close(fd);
        if (!made) {
            ::unlink(path.c_str());
            GTEST_SKIP() << "no sparse file of 4 GiB here";
        }
        BitmapDescriptor* record = nullptr;
        HostBitmap bitmap(kWidth, 2, bits);
        record = bitmap.record();
        RowRecorder recorder;
        LoadRequest request = makeLoadRequest(path.c_str(), record, &recorder, decodeFromMemory);
        EXPECT_EQ(callLoad(&request), RC_READ_FAILED) << bits << " bits";
        EXPECT_TRUE(recorder.rows.empty());
        EXPECT_TRUE(kernelIsClean(0, 1));
        ::unlink(path.c_str());
    }
}
#endif

}  // namespace
}  // namespace clptest
