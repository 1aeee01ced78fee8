// Every exit of a save with its fault injected, through conversion functions that log their
// calls: the result code, the work buffer freed and the file closed before
// releaseConversion, which is called exactly once and last.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/ResultCodes.h"
#include "quorvel/Quorvel.h"
#include "tests/save/SaveTestSupport.h"
#include "tests/support/KernelCheck.h"
#include "tests/support/TempFile.h"

namespace clptest {
namespace {

// Shares no bit with 0x1000, so the tests can tell flags left alone (0x40) from flags the save has
// added its bit to (0x1040).
constexpr uint32_t HOST_FLAGS = 0x40;
// Differs from PARAM_B so that a save passing the two in swapped order clears argumentsPassedOn.
constexpr uint32_t PARAM_A = 0x1234;
constexpr uint32_t PARAM_B = 0x5678;
constexpr int32_t TOP_DOWN = 0;

// A host of made-up rows: row r holds bytes r * 16 + x / 2, so that rows differ and hold runs.
struct FakeHost {
    // The geometry that fakePrepare reports in the work bitmap. The save also sees source.height,
    // which SetUp copies from the default here, so a test that changes height has to change
    // source.height as well.
    int32_t width = 6;
    int32_t height = 3;
    int32_t bytesPerRow = 8;
    // Below 1, fakePrepare returns it before filling any of its outputs.
    int32_t prepareResult = 1;
    // Zero-based position of the supply call that fails, counted by the size of suppliedRows. With
    // -1 no call matches. A test that saves more than once must clear suppliedRows first, or the
    // position runs on from the previous save.
    int32_t failSupplyAtCall = -1;
    int32_t supplyFailure = -77;
    bool fillRows = true;
    Bytes constantRow;  // when set, the row buffer holds it from the start and rows are not filled

    // Grows over all saves of one test. The loops clear it before each save because
    // expectReleasedLast demands exactly one "release" in it.
    std::vector<std::string> calls;
    std::vector<int32_t> suppliedRows;
    std::vector<uint32_t> supplyFlags;
    uint32_t flagsCopySeen = 0;
    // The fakes combine into it with &=, so one wrong argument in any call keeps it false for the
    // rest of the test.
    bool argumentsPassedOn = true;
    // Kernel counts taken inside the release call, the one moment that shows what the save had
    // already given back by then.
    KernelCounts atRelease{};

    // The request points at source, while fakePrepare hands out work. The fakes compare both by
    // address, so a save that mixes them up is noticed.
    BitmapDescriptor source{};
    BitmapDescriptor work{};
    Bytes rowBuffer;
    Bytes paletteRecord;

    // With 8 bytes, row 1 is 16 16 17 17 18 18 19 19: short runs that share no value with rows 0
    // and 2. It fills the whole stride, so the two bytes past width 6 carry data too.
    Bytes row(int32_t r) const {
        Bytes bytes(static_cast<size_t>(bytesPerRow));
        for (size_t x = 0; x < bytes.size(); ++x) bytes[x] = static_cast<uint8_t>(r * 16 + x / 2);
        return bytes;
    }
    // The three channels differ within an entry, so an exchange of blue and red shows up in the
    // file. Entry 1 has blue 1, green 0x5B and red 254.
    std::vector<RGBQUAD> palette() const {
        std::vector<RGBQUAD> entries(256);
        for (size_t i = 0; i < entries.size(); ++i)
            entries[i] = RGBQUAD{uint8_t(i), uint8_t(i ^ 0x5A), uint8_t(255 - i), 0};
        return entries;
    }
};

// The conversion functions have no context argument, so they reach their state through this
// pointer. It is valid between SetUp and TearDown, and the fakes use it without a null check.
FakeHost* host = nullptr;  // the fake of the running test

int32_t HOSTAPI fakePrepare(BitmapDescriptor* bitmap, BitmapDescriptor** workBitmap,
                            int32_t bitsPerPixel, uint32_t* flagsCopy, uint8_t** rowBuffer,
                            int32_t one, uint32_t paramA, uint32_t paramB, uint8_t** paletteRecord) {
    // Logged before anything can fail, so that a refused preparation still appears in the call
    // order.
    host->calls.push_back("prepare");
    // The three output pointers must arrive as null; after a failed preparation they stay that way
    // until the release.
    host->argumentsPassedOn &= bitmap == &host->source && one == 1 && paramA == PARAM_A &&
                               paramB == PARAM_B && *workBitmap == nullptr &&
                               *rowBuffer == nullptr && *paletteRecord == nullptr;
    host->flagsCopySeen = *flagsCopy;
    // Leaves the outputs untouched, so the save has no work bitmap, row buffer or palette to use
    // on this path.
    if (host->prepareResult < 1) return host->prepareResult;
    host->work.width = host->width;
    host->work.height = host->height;
    host->work.bitsPerPixel = bitsPerPixel;
    host->work.bytesPerRow = host->bytesPerRow;
    // Two different values, so a file with the resolutions exchanged does not match.
    host->work.xResolution = 11;
    host->work.yResolution = 22;
    host->rowBuffer.assign(static_cast<size_t>(host->bytesPerRow), 0);
    // Replaces the whole buffer, so constantRow must be bytesPerRow long. It has to happen before
    // the address of the data is handed out below, since the assignment may move it.
    if (!host->constantRow.empty()) host->rowBuffer = host->constantRow;
    // Filler in front of the entries: a save that reads the palette from the wrong offset would
    // write 0xAA bytes and fail the file comparison.
    host->paletteRecord.assign(PALETTE_RECORD_ENTRIES_OFFSET, 0xAA);
    for (const RGBQUAD& c : host->palette())
        host->paletteRecord.insert(host->paletteRecord.end(), {c.rgbBlue, c.rgbGreen, c.rgbRed, 0});
    *workBitmap = &host->work;
    *rowBuffer = host->rowBuffer.data();
    *paletteRecord = host->paletteRecord.data();
    return host->prepareResult;
}

int32_t HOSTAPI fakeSupply(BitmapDescriptor* bitmap, BitmapDescriptor* workBitmap,
                           uint8_t* rowBuffer, int32_t rowIndex, int32_t one, uint32_t flags,
                           uint32_t paramA, uint32_t paramB, uint8_t* paletteRecord) {
    host->calls.push_back("supply");
    host->argumentsPassedOn &= bitmap == &host->source && workBitmap == &host->work &&
                               rowBuffer == host->rowBuffer.data() && one == 1 &&
                               paramA == PARAM_A && paramB == PARAM_B &&
                               paletteRecord == host->paletteRecord.data();
    // Taken before the push, so the first call of a save is number 0.
    const auto call = static_cast<int32_t>(host->suppliedRows.size());
    host->suppliedRows.push_back(rowIndex);
    host->supplyFlags.push_back(flags);
    // The row has been logged by now, so supplyCalls() counts the failing call too, but the buffer
    // keeps its old content.
    if (call == host->failSupplyAtCall) return host->supplyFailure;
    // The tests with huge rows turn this off, which saves building a row of up to 1 MiB for each
    // call.
    if (host->fillRows) {
        const Bytes row = host->row(rowIndex);
        std::copy(row.begin(), row.end(), rowBuffer);
    }
    return 1;
}

int32_t HOSTAPI fakeRelease(BitmapDescriptor* bitmap, BitmapDescriptor** workBitmap,
                            uint32_t* flagsCopy, uint8_t** rowBuffer, uint8_t** paletteRecord) {
    host->calls.push_back("release");
    // The work bitmap and buffers are not checked here because they are rightly null when the
    // preparation failed.
    host->argumentsPassedOn &= bitmap == &host->source && flagsCopy != nullptr;
    // Counts read after the save has returned could not tell a buffer freed before the release
    // from one freed after it.
    host->atRelease = kernelCounts();
    *workBitmap = nullptr;
    *rowBuffer = nullptr;
    *paletteRecord = nullptr;
    return 1;
}

// What a save left behind, read after it returned. The flags are those of the request itself, so
// they show whether the save changed the caller's record.
struct Outcome {
    int32_t result;
    uint32_t flags;
    bool fileExists;
    Bytes file;
    int32_t writeCalls;  // hostFileWrite calls made by the save
};

// A fault to set just before the save: one of the kernel's qvFail... functions.
using Arm = void(HOSTAPI*)(int32_t nth);

// Gives qvFailNextOpen the Arm signature; the count is ignored, as the fault always hits the next
// open.
void HOSTAPI failNextOpen(int32_t) { qvFailNextOpen(); }

// Opens for reading, which does not create a missing file, so the check cannot produce the file it
// looks for.
bool exists(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) std::fclose(f);
    return f != nullptr;
}

// The test framework builds a new fixture for each test, so the fake starts from its defaults
// every time. Several saves within one test share the fake and the file path.
class SaveLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        host = &fake;
        // Runs before the test body, so it copies the default height of 3 and not a height the
        // test sets later.
        fake.source.height = fake.height;
        fake.source.rowOrder = ROW_ORDER_BOTTOM_UP;
    }
    void TearDown() override { host = nullptr; }

    // Saves with `arm` setting faults just before the call.
    Outcome run(int32_t bitsPerPixel, int32_t formatCode, Arm arm = nullptr,
                int32_t nth = 0, const char* fileName = nullptr) {
        FaultReset faults;
        SaveRequest request{};
        request.fileName = fileName != nullptr ? fileName : file.name();
        request.bitmap = &fake.source;
        request.bitsPerPixel = bitsPerPixel;
        request.formatCode = formatCode;
        request.flags = HOST_FLAGS;
        request.conversionParamA = PARAM_A;
        request.conversionParamB = PARAM_B;
        request.prepareConversion = fakePrepare;
        request.releaseConversion = fakeRelease;
        request.supplyRow = fakeSupply;
        // Armed after the request is complete, so that nothing done while building it can use up
        // the fault.
        if (arm != nullptr) arm(nth);
        const int32_t result = filterSave()(&request);
        const int32_t writeCalls = qvWriteCalls();
        // Looks at the fixture's own file even when fileName named another one, so a save to
        // /dev/null reports no file.
        const bool made = exists(file.path());
        return Outcome{result, request.flags, made, made ? file.contents() : Bytes(), writeCalls};
    }

    // What every exit after prepareConversion keeps.
    void expectReleasedLast() const {
        EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "release"), 1);
        EXPECT_EQ(fake.calls.back(), "release");
        EXPECT_EQ(fake.atRelease.liveBlocks, 0) << "work buffer freed before the release";
        EXPECT_EQ(fake.atRelease.openHandles, 0) << "file closed before the release";
        EXPECT_TRUE(fake.argumentsPassedOn);
        EXPECT_TRUE(kernelIsClean());
    }

    // Includes a call that returned a failure, since fakeSupply logs the row before it fails.
    size_t supplyCalls() const { return fake.suppliedRows.size(); }

    FakeHost fake;
    // A path with no file behind it yet, which the tests of refused saves rely on when they expect
    // none afterwards.
    TempFile file = TempFile::unused("lifecycle");
};

// ---- flags and depth checks

TEST_F(SaveLifecycleTest, RleAtAnotherDepthIsRefusedBeforeTheFlagIsSet) {
    // At 24 bits a save with CLP_FORMAT_CODE succeeds in other tests, so here the RLE code alone
    // causes the refusal. 16 bits is refused with either code, and this list shows that the RLE
    // check comes first.
    for (int32_t bits : {1, 4, 24, 16}) {
        const Outcome outcome = run(bits, CLP_RLE_FORMAT_CODE);
        EXPECT_EQ(outcome.result, RC_UNSUPPORTED_DEPTH);
        EXPECT_EQ(outcome.flags, HOST_FLAGS);
    }
    // The refusal comes before prepareConversion, so there is nothing to release and
    // expectReleasedLast does not apply.
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_FALSE(exists(file.path()));
}

TEST_F(SaveLifecycleTest, UnsupportedDepthIsRefusedAfterTheFlagIsSet) {
    for (int32_t bits : {16, 32, 0, 2, 7}) {
        const Outcome outcome = run(bits, CLP_FORMAT_CODE);
        EXPECT_EQ(outcome.result, RC_UNSUPPORTED_DEPTH);
        // The bit stays set in the caller's request although the save failed: 0x40 becomes 0x1040.
        EXPECT_EQ(outcome.flags, HOST_FLAGS | 0x1000);
    }
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_FALSE(exists(file.path()));
}

TEST_F(SaveLifecycleTest, HostFunctionsSeeTheFlagsWithTheBitSet) {
    const Outcome outcome = run(8, CLP_FORMAT_CODE);
    ASSERT_EQ(outcome.result, RC_OK);
    EXPECT_EQ(outcome.flags, HOST_FLAGS | 0x1000);
    EXPECT_EQ(fake.flagsCopySeen, HOST_FLAGS | 0x1000);
    // One entry for each of the three rows.
    EXPECT_EQ(fake.supplyFlags, std::vector<uint32_t>(3, HOST_FLAGS | 0x1000));
    expectReleasedLast();
}

// ---- what the save takes from the host's records

TEST_F(SaveLifecycleTest, WritesTheWorkBitmapAndPaletteRecordAsHandedOver) {
    for (int32_t formatCode : {CLP_FORMAT_CODE, CLP_RLE_FORMAT_CODE}) {
        fake.calls.clear();
        fake.suppliedRows.clear();
        const Outcome outcome = run(8, formatCode);
        ASSERT_EQ(outcome.result, RC_OK);
        EXPECT_EQ(fake.suppliedRows, (std::vector<int32_t>{0, 1, 2}));
        // Each row is given with all 8 bytes, so in RLE mode the two padding bytes beyond width 6
        // are expected in the encoded data as well.
        const ExpectedSave expected{6, 3, 8, 8, 11, 22, formatCode == CLP_RLE_FORMAT_CODE,
                                    fake.palette(), {fake.row(0), fake.row(1), fake.row(2)}};
        EXPECT_EQ(outcome.file, expectedClipboardFile(expected));
        expectReleasedLast();
    }
}

TEST_F(SaveLifecycleTest, TopDownBitmapsAreAskedForFromTheLastRow) {
    // Set on the source bitmap alone. fakePrepare leaves the row order of the work bitmap at 0 in
    // all tests, so the order of the requests has to follow the source.
    fake.source.rowOrder = TOP_DOWN;
    const Outcome outcome = run(8, CLP_RLE_FORMAT_CODE);
    ASSERT_EQ(outcome.result, RC_OK);
    // The file is stored bottom row first, and in a top-down bitmap of three rows the bottom one
    // has index 2.
    EXPECT_EQ(fake.suppliedRows, (std::vector<int32_t>{2, 1, 0}));
    const ExpectedSave expected{6, 3, 8, 8, 11, 22, true, fake.palette(),
                                {fake.row(2), fake.row(1), fake.row(0)}};
    EXPECT_EQ(outcome.file, expectedClipboardFile(expected));
}

TEST_F(SaveLifecycleTest, HeightZeroWritesTheHeadAndPaletteOnly) {
    fake.height = 0;
    fake.source.height = 0;
    for (int32_t formatCode : {CLP_FORMAT_CODE, CLP_RLE_FORMAT_CODE}) {
        const Outcome outcome = run(8, formatCode);
        ASSERT_EQ(outcome.result, RC_OK);
        // 93 bytes precede the bitmap data, then come 40 of bitmap header and 1024 of palette,
        // 1157 in all. RLE mode adds no end code when there is no row to end.
        ASSERT_EQ(outcome.file.size(), 93u + 1064u);
        EXPECT_EQ(readLe32(outcome.file, 6), 1064u);
    }
    const Outcome noPalette = run(24, CLP_FORMAT_CODE);
    ASSERT_EQ(noPalette.result, RC_OK);
    // At 24 bits there is no palette, so the length covers the bitmap header alone.
    EXPECT_EQ(readLe32(noPalette.file, 6), 40u);
    EXPECT_TRUE(fake.suppliedRows.empty());
}

// ---- the exits of the lifecycle table

TEST_F(SaveLifecycleTest, PrepareBelowOneIsReturnedAndMakesNoFile) {
    // Zero counts as a failure too, and each value must come back unchanged instead of being
    // mapped to a result code.
    for (int32_t failure : {0, -5, -1000}) {
        fake.calls.clear();
        fake.prepareResult = failure;
        const Outcome outcome = run(8, CLP_RLE_FORMAT_CODE);
        EXPECT_EQ(outcome.result, failure);
        EXPECT_FALSE(outcome.fileExists);
        // The release is owed even when the preparation failed, and no row may be asked for.
        EXPECT_EQ(fake.calls, (std::vector<std::string>{"prepare", "release"}));
        expectReleasedLast();
    }
}

TEST_F(SaveLifecycleTest, PrepareAboveOneCountsAsSuccess) {
    // fakePrepare fills its outputs for any value from 1 up, so the save has all it needs here.
    fake.prepareResult = 2;
    EXPECT_EQ(run(8, CLP_FORMAT_CODE).result, RC_OK);
    expectReleasedLast();
}

TEST_F(SaveLifecycleTest, FailedOpenIsCreateFailed) {
    const Outcome outcome = run(8, CLP_FORMAT_CODE, failNextOpen);
    EXPECT_EQ(outcome.result, RC_CREATE_FAILED);
    EXPECT_FALSE(outcome.fileExists);
    // The file is opened after the preparation and before the first row, so a failed open leaves
    // just these two calls.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"prepare", "release"}));
    expectReleasedLast();
}

// Writes in order: header, entry, bitmap header, palette (up to 8 bits), the rows, and in
// RLE8 mode the length fix-up. The first one short is a failure to create the file.
TEST_F(SaveLifecycleTest, EachShortWriteEndsTheSave) {
    struct Mode {
        int32_t bits;
        int32_t formatCode;
        int32_t writes;
    };
    for (const Mode mode : {Mode{8, CLP_FORMAT_CODE, 4 + 3}, Mode{24, CLP_FORMAT_CODE, 3 + 3},
                            Mode{8, CLP_RLE_FORMAT_CODE, 4 + 3 + 1}}) {
        // Six pixels of three bytes make 18, rounded up to a multiple of four: 20.
        fake.bytesPerRow = mode.bits == 24 ? 20 : 8;
        const Outcome clean = run(mode.bits, mode.formatCode);
        ASSERT_EQ(clean.result, RC_OK);
        // Confirms the number of writes first. If it were off, the loop below would miss the last
        // write or arm a fault that never strikes.
        ASSERT_EQ(clean.writeCalls, mode.writes);
        for (int32_t nth = 1; nth <= mode.writes; ++nth) {
            fake.calls.clear();
            fake.suppliedRows.clear();
            const Outcome outcome = run(mode.bits, mode.formatCode, qvShortWrite, nth);
            EXPECT_EQ(outcome.result, nth == 1 ? RC_CREATE_FAILED : RC_WRITE_FAILED)
                << "write " << nth << " at " << mode.bits << " bits, code " << mode.formatCode;
            // Holds the writes that follow the head: 3, or 4 with the fix-up. Subtracting it from
            // mode.writes below gives the head writes back, 4 with a palette and 3 without. At 8
            // bits, write 5 is the first row and expects one supply call; in RLE mode write 8 is
            // the fix-up, where the clamp turns 4 into 3.
            const int32_t rowsBefore = mode.writes - (mode.bits == 24 ? 3 : 4);
            EXPECT_EQ(supplyCalls(), static_cast<size_t>(std::clamp(nth - (mode.writes - rowsBefore), 0, 3)));
            expectReleasedLast();
        }
    }
}

TEST_F(SaveLifecycleTest, Rle8FailureBeforeTheFixUpLeavesTheUncompressedLength) {
    // Writes 1 to 4 are the head and palette and write 5 is the first row. The length at offset 6
    // was written with the header as 1088, and only the fix-up at the end would replace it.
    const Outcome outcome = run(8, CLP_RLE_FORMAT_CODE, qvShortWrite, 6);  // the second row
    EXPECT_EQ(outcome.result, RC_WRITE_FAILED);
    EXPECT_EQ(readLe32(outcome.file, 6), 40u + 1024u + 3u * 8u);
}

TEST_F(SaveLifecycleTest, MissingWorkBufferIsOutOfMemoryBeforeAnyRow) {
    // The work buffer is the save's first allocation, made once the head and palette are in the
    // file.
    const Outcome outcome = run(8, CLP_RLE_FORMAT_CODE, qvFailAllocation, 1);
    EXPECT_EQ(outcome.result, RC_OUT_OF_MEMORY);
    EXPECT_EQ(supplyCalls(), 0u);
    EXPECT_EQ(outcome.file.size(), 93u + 40u + 1024u) << "head and palette were written";
    expectReleasedLast();
}

// Allocations after the work buffer are the encoder's scratch blocks, one per row.
TEST_F(SaveLifecycleTest, EncoderFailureEndsTheSaveAtThatRow) {
    for (int32_t nth = 2; nth <= 4; ++nth) {
        fake.calls.clear();
        fake.suppliedRows.clear();
        const Outcome outcome = run(8, CLP_RLE_FORMAT_CODE, qvFailAllocation, nth);
        EXPECT_EQ(outcome.result, RC_OUT_OF_MEMORY) << nth;
        // The row is supplied before it is encoded, so allocation 2 fails with one row supplied
        // and allocation 4 with three.
        EXPECT_EQ(supplyCalls(), static_cast<size_t>(nth - 1));
        expectReleasedLast();
    }
}

TEST_F(SaveLifecycleTest, SupplyRowOtherThanOneIsReturnedAsItIs) {
    for (int32_t formatCode : {CLP_FORMAT_CODE, CLP_RLE_FORMAT_CODE}) {
        // Only 1 means success here, so 2 ends the save, unlike the result of prepareConversion,
        // where 2 is accepted.
        for (int32_t failure : {-77, 0, 2}) {
            for (int32_t call = 0; call < 3; ++call) {
                fake.calls.clear();
                fake.suppliedRows.clear();
                fake.failSupplyAtCall = call;
                fake.supplyFailure = failure;
                const Outcome outcome = run(8, formatCode);
                EXPECT_EQ(outcome.result, failure) << "call " << call;
                EXPECT_EQ(supplyCalls(), static_cast<size_t>(call + 1));
                expectReleasedLast();
            }
        }
    }
}

// ---- lengths beyond the 32-bit dataLength

TEST_F(SaveLifecycleTest, PayloadBeyondFourGigabytesFailsBeforeTheOpen) {
    // 65536 rows of 65536 bytes are exactly 2^32, one more than the length field can hold even
    // before the head is added. A product taken in 32 bits would wrap to 0 and look harmless. RLE
    // mode must refuse as well, since it first writes the uncompressed length.
    fake.width = 65536;
    fake.height = 65536;
    fake.bytesPerRow = 65536;
    fake.source.height = 65536;
    fake.fillRows = false;
    for (int32_t formatCode : {CLP_FORMAT_CODE, CLP_RLE_FORMAT_CODE}) {
        fake.calls.clear();
        const Outcome outcome = run(8, formatCode);
        EXPECT_EQ(outcome.result, RC_WRITE_FAILED);
        EXPECT_FALSE(outcome.fileExists);
        EXPECT_EQ(fake.calls, (std::vector<std::string>{"prepare", "release"}));
        expectReleasedLast();
    }
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
// 4095 rows of 1 MiB fit the uncompressed length, but rows of unrepeated bytes encode to a
// little more than their size: the running length passes 2^32 - 1 near row 4048, and the
// save must stop there instead of patching a wrapped length. Written to /dev/null, since
// 4 GiB must really be encoded and written to get there.
TEST_F(SaveLifecycleTest, Rle8PayloadBeyondFourGigabytesFailsAtTheRowThatOverflows) {
    fake.width = 1 << 20;
    fake.bytesPerRow = 1 << 20;
    fake.height = 4095;
    fake.source.height = 4095;
    fake.fillRows = false;
    fake.constantRow.resize(1 << 20);
    // Alternating values leave no two equal neighbours, so the encoder finds no run to shorten and
    // the data grows.
    for (size_t i = 0; i < fake.constantRow.size(); ++i) fake.constantRow[i] = i % 2 == 0 ? 1 : 2;
    // Per row: 4112 absolute pieces of 255 (258 bytes each), one of 15 (18), the last byte
    // as a run of one (2) and the end code (2).
    const uint64_t perRow = 4112 * 258 + 18 + 2 + 2;
    // A row takes 1060918 bytes, so 4048 rows fit beside the 1064 bytes of header and palette and
    // row 4049 is the one that overflows.
    const uint64_t overflowingRow = (uint64_t{UINT32_MAX} - 1064) / perRow + 1;
    const Outcome outcome = run(8, CLP_RLE_FORMAT_CODE, nullptr, 0, "/dev/null");
    EXPECT_EQ(outcome.result, RC_WRITE_FAILED);
    EXPECT_EQ(supplyCalls(), overflowingRow);
    // Four head writes and 4048 rows make 4052, with no fix-up after them.
    EXPECT_EQ(outcome.writeCalls, static_cast<int32_t>(4 + overflowingRow - 1))
        << "that row is not written";
    expectReleasedLast();
}
#endif

}  // namespace
}  // namespace clptest
