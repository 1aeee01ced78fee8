// Every exit of a save with its fault injected, through conversion functions that log their
// calls, one case of a table per fresh host: the result code, the flags, the rows asked for,
// and the work buffer freed and the file closed before releaseConversion, which is called
// exactly once and last.
#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/ResultCodes.h"
#include "quorvel/Quorvel.h"
#include "tests/save/SaveTestSupport.h"
#include "tests/support/KernelCheck.h"
#include "tests/support/TempFile.h"
#include "tests/support/CaseName.h"

namespace clptest {
namespace {

constexpr uint32_t kHostFlags = 0x40;
constexpr uint32_t kParamA = 0x1234;
constexpr uint32_t kParamB = 0x5678;
constexpr int32_t kTopDown = 0;

// A host of made-up rows: row r holds bytes r * 16 + x / 2, so that rows differ and hold runs.
struct FakeHost {
    int32_t width = 6;
    int32_t height = 3;
    int32_t bytesPerRow = 8;
    int32_t prepareResult = 1;
    int32_t failSupplyAtCall = -1;
    int32_t supplyFailure = -77;
    bool fillRows = true;
    Bytes constantRow;  // when set, the row buffer holds it from the start and rows are not filled

    std::vector<std::string> calls;
    std::vector<int32_t> suppliedRows;
    std::vector<uint32_t> supplyFlags;
    uint32_t flagsCopySeen = 0;
    bool argumentsPassedOn = true;
    KernelCounts atRelease{};

    BitmapDescriptor source{};
    BitmapDescriptor work{};
    Bytes rowBuffer;
    Bytes paletteRecord;

    Bytes row(int32_t r) const {
        Bytes bytes(static_cast<size_t>(bytesPerRow));
        for (size_t x = 0; x < bytes.size(); ++x) bytes[x] = static_cast<uint8_t>(r * 16 + x / 2);
        return bytes;
    }
    std::vector<RGBQUAD> palette() const {
        std::vector<RGBQUAD> entries(256);
        for (size_t i = 0; i < entries.size(); ++i)
            entries[i] = RGBQUAD{uint8_t(i), uint8_t(i ^ 0x5A), uint8_t(255 - i), 0};
        return entries;
    }
};

FakeHost* host = nullptr;  // the fake of the running test

int32_t HOSTAPI fakePrepare(BitmapDescriptor* bitmap, BitmapDescriptor** workBitmap,
                            int32_t bitsPerPixel, uint32_t* flagsCopy, uint8_t** rowBuffer,
                            int32_t one, uint32_t paramA, uint32_t paramB, uint8_t** paletteRecord) {
    host->calls.push_back("prepare");
    host->argumentsPassedOn &= bitmap == &host->source && one == 1 && paramA == kParamA &&
                               paramB == kParamB && *workBitmap == nullptr &&
                               *rowBuffer == nullptr && *paletteRecord == nullptr;
    host->flagsCopySeen = *flagsCopy;
    if (host->prepareResult < 1) return host->prepareResult;
    host->work.width = host->width;
    host->work.height = host->height;
    host->work.bitsPerPixel = bitsPerPixel;
    host->work.bytesPerRow = host->bytesPerRow;
    host->work.xResolution = 11;
    host->work.yResolution = 22;
    host->rowBuffer.assign(static_cast<size_t>(host->bytesPerRow), 0);
    if (!host->constantRow.empty()) host->rowBuffer = host->constantRow;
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
                               paramA == kParamA && paramB == kParamB &&
                               paletteRecord == host->paletteRecord.data();
    const auto call = static_cast<int32_t>(host->suppliedRows.size());
    host->suppliedRows.push_back(rowIndex);
    host->supplyFlags.push_back(flags);
    if (call == host->failSupplyAtCall) return host->supplyFailure;
    if (host->fillRows) {
        const Bytes row = host->row(rowIndex);
        std::copy(row.begin(), row.end(), rowBuffer);
    }
    return 1;
}

int32_t HOSTAPI fakeRelease(BitmapDescriptor* bitmap, BitmapDescriptor** workBitmap,
                            uint32_t* flagsCopy, uint8_t** rowBuffer, uint8_t** paletteRecord) {
    host->calls.push_back("release");
    host->argumentsPassedOn &= bitmap == &host->source && flagsCopy != nullptr;
    host->atRelease = kernelCounts();
    *workBitmap = nullptr;
    *rowBuffer = nullptr;
    *paletteRecord = nullptr;
    return 1;
}

struct Outcome {
    int32_t result;
    uint32_t flags;
    bool fileExists;
    Bytes file;
    int32_t writeCalls;  // hostFileWrite calls made by the save
};

bool exists(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) std::fclose(f);
    return f != nullptr;
}

// What goes wrong in one save, and at which call (counted from 1; supply rows from 0).
enum class Trouble { None, PrepareReturns, OpenFails, WriteShort, AllocationFails, SupplyReturns };

struct Fault {
    Trouble kind = Trouble::None;
    int32_t at = 0;
    int32_t value = 0;  // what prepareConversion or supplyRow returns
};

constexpr Fault kNoFault{};
constexpr Fault prepareReturns(int32_t value) { return Fault{Trouble::PrepareReturns, 0, value}; }
constexpr Fault openFails() { return Fault{Trouble::OpenFails, 1, 0}; }
constexpr Fault writeShort(int32_t nth) { return Fault{Trouble::WriteShort, nth, 0}; }
constexpr Fault allocationFails(int32_t nth) { return Fault{Trouble::AllocationFails, nth, 0}; }
constexpr Fault supplyReturns(int32_t value, int32_t row) {
    return Fault{Trouble::SupplyReturns, row, value};
}

class SaveLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        host = &fake;
        fake.source.height = fake.height;
        fake.source.rowOrder = ROW_ORDER_BOTTOM_UP;
    }
    void TearDown() override { host = nullptr; }

    // Saves with `fault` set just before the call.
    Outcome run(int32_t bitsPerPixel, int32_t formatCode, Fault fault = kNoFault,
                const char* fileName = nullptr) {
        FaultReset faults;
        SaveRequest request{};
        request.fileName = fileName != nullptr ? fileName : file.name();
        request.bitmap = &fake.source;
        request.bitsPerPixel = bitsPerPixel;
        request.formatCode = formatCode;
        request.flags = kHostFlags;
        request.conversionParamA = kParamA;
        request.conversionParamB = kParamB;
        request.prepareConversion = fakePrepare;
        request.releaseConversion = fakeRelease;
        request.supplyRow = fakeSupply;
        arm(fault);
        const int32_t result = filterSave()(&request);
        const int32_t writeCalls = qvWriteCalls();
        const bool made = exists(file.path());
        return Outcome{result, request.flags, made, made ? file.contents() : Bytes(), writeCalls};
    }

    void arm(const Fault& fault) {
        switch (fault.kind) {
        case Trouble::None: break;
        case Trouble::PrepareReturns: fake.prepareResult = fault.value; break;
        case Trouble::OpenFails: qvFailNextOpen(); break;
        case Trouble::WriteShort: qvShortWrite(fault.at); break;
        case Trouble::AllocationFails: qvFailAllocation(fault.at); break;
        case Trouble::SupplyReturns:
            fake.failSupplyAtCall = fault.at;
            fake.supplyFailure = fault.value;
            break;
        }
    }

    // What every exit after prepareConversion keeps.
    void expectReleasedLast() const {
        EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "release"), 1);
        ASSERT_FALSE(fake.calls.empty());
        EXPECT_EQ(fake.calls.back(), "release");
        EXPECT_EQ(fake.atRelease.liveBlocks, 0) << "work buffer freed before the release";
        EXPECT_EQ(fake.atRelease.openHandles, 0) << "file closed before the release";
        EXPECT_TRUE(fake.argumentsPassedOn);
        EXPECT_TRUE(kernelIsClean());
    }

    size_t supplyCalls() const { return fake.suppliedRows.size(); }

    FakeHost fake;
    TempFile file = TempFile::unused("lifecycle");
};

constexpr uint32_t kFlagsSet = kHostFlags | SAVE_FLAG_SET_BY_FILTER;
constexpr int32_t kPlain = CLP_FORMAT_CODE;
constexpr int32_t kRle8 = CLP_RLE_FORMAT_CODE;

// ---- what the save takes from the host's records

TEST_F(SaveLifecycleTest, HostFunctionsSeeTheFlagsWithTheBitSet) {
    const Outcome outcome = run(8, kPlain);
    ASSERT_EQ(outcome.result, RC_OK);
    EXPECT_EQ(outcome.flags, kFlagsSet);
    EXPECT_EQ(fake.flagsCopySeen, kFlagsSet);
    EXPECT_EQ(fake.supplyFlags, std::vector<uint32_t>(3, kFlagsSet));
    expectReleasedLast();
}

TEST_F(SaveLifecycleTest, WritesTheWorkBitmapAndPaletteRecordAsHandedOver) {
    const Outcome outcome = run(8, kPlain);
    ASSERT_EQ(outcome.result, RC_OK);
    EXPECT_EQ(fake.suppliedRows, (std::vector<int32_t>{0, 1, 2}));
    const ExpectedSave expected{6, 3, 8, 8, 11, 22, false, fake.palette(),
                                {fake.row(0), fake.row(1), fake.row(2)}};
    EXPECT_EQ(outcome.file, expectedClipboardFile(expected));
    expectReleasedLast();
}

TEST_F(SaveLifecycleTest, WritesTheWorkBitmapAndPaletteRecordAsHandedOverInRle8) {
    const Outcome outcome = run(8, kRle8);
    ASSERT_EQ(outcome.result, RC_OK);
    EXPECT_EQ(fake.suppliedRows, (std::vector<int32_t>{0, 1, 2}));
    const ExpectedSave expected{6, 3, 8, 8, 11, 22, true, fake.palette(),
                                {fake.row(0), fake.row(1), fake.row(2)}};
    EXPECT_EQ(outcome.file, expectedClipboardFile(expected));
    expectReleasedLast();
}

TEST_F(SaveLifecycleTest, TopDownBitmapsAreAskedForFromTheLastRow) {
    fake.source.rowOrder = kTopDown;
    const Outcome outcome = run(8, kRle8);
    ASSERT_EQ(outcome.result, RC_OK);
    EXPECT_EQ(fake.suppliedRows, (std::vector<int32_t>{2, 1, 0}));
    const ExpectedSave expected{6, 3, 8, 8, 11, 22, true, fake.palette(),
                                {fake.row(2), fake.row(1), fake.row(0)}};
    EXPECT_EQ(outcome.file, expectedClipboardFile(expected));
}

// ---- every exit, each on a fresh host and kernel

// Which host functions an exit calls.
enum class Calls {
    None,               // refused before prepareConversion
    PrepareAndRelease,  // no row asked for
    Rows,               // prepare, the rows counted by `supplied`, release
};

struct ExitCase {
    const char* name;
    int32_t bits;
    int32_t formatCode;
    Fault fault;
    // What the save must give:
    int32_t result;
    uint32_t flags;
    Calls calls;
    size_t supplied;  // supplyRow calls
    bool fileMade;
    int32_t writeCalls = -1;  // -1: not checked
    uint32_t fileSize = 0;    // 0: not checked
    uint32_t dataLength = 0;  // the entry's length as left in the file; 0: not checked
};

// Rows of 8 bytes at 8 bits, of 20 at 24 bits: 6 by 3 pixels. A plain 8-bit file is
// 93 + 40 + 1024 + 3 * 8 = 1181 bytes. Writes in order: header, entry, bitmap header,
// palette (up to 8 bits), the rows, and in kRle8 mode the length fix-up; the first write
// cut short is a failure to create the file.
const ExitCase kExitCases[] = {
    // Depth checks: kRle8 at another depth is refused before the flag is set, any other
    // depth after it.
    {"Rle8At1Bit", 1, kRle8, kNoFault, RC_UNSUPPORTED_DEPTH, kHostFlags, Calls::None, 0, false},
    {"Rle8At4Bits", 4, kRle8, kNoFault, RC_UNSUPPORTED_DEPTH, kHostFlags, Calls::None, 0, false},
    {"Rle8At16Bits", 16, kRle8, kNoFault, RC_UNSUPPORTED_DEPTH, kHostFlags, Calls::None, 0, false},
    {"Rle8At24Bits", 24, kRle8, kNoFault, RC_UNSUPPORTED_DEPTH, kHostFlags, Calls::None, 0, false},
    {"PlainAt0Bits", 0, kPlain, kNoFault, RC_UNSUPPORTED_DEPTH, kFlagsSet, Calls::None, 0, false},
    {"PlainAt2Bits", 2, kPlain, kNoFault, RC_UNSUPPORTED_DEPTH, kFlagsSet, Calls::None, 0, false},
    {"PlainAt7Bits", 7, kPlain, kNoFault, RC_UNSUPPORTED_DEPTH, kFlagsSet, Calls::None, 0, false},
    {"PlainAt16Bits", 16, kPlain, kNoFault, RC_UNSUPPORTED_DEPTH, kFlagsSet, Calls::None, 0, false},
    {"PlainAt32Bits", 32, kPlain, kNoFault, RC_UNSUPPORTED_DEPTH, kFlagsSet, Calls::None, 0, false},

    // Clean saves, with the writes they make.
    {"Plain8Bits", 8, kPlain, kNoFault, RC_OK, kFlagsSet, Calls::Rows, 3, true, 4 + 3, 1181},
    {"Plain24Bits", 24, kPlain, kNoFault, RC_OK, kFlagsSet, Calls::Rows, 3, true, 3 + 3, 193},
    {"Rle8", 8, kRle8, kNoFault, RC_OK, kFlagsSet, Calls::Rows, 3, true, 4 + 3 + 1},

    // prepareConversion below 1 is returned as it is; above 1 counts as success.
    {"PrepareReturns0", 8, kRle8, prepareReturns(0), 0, kFlagsSet, Calls::PrepareAndRelease, 0, false},
    {"PrepareReturnsMinus5", 8, kRle8, prepareReturns(-5), -5, kFlagsSet, Calls::PrepareAndRelease, 0, false},
    {"PrepareReturnsMinus1000", 8, kRle8, prepareReturns(-1000), -1000, kFlagsSet, Calls::PrepareAndRelease, 0, false},
    {"PrepareReturns2", 8, kPlain, prepareReturns(2), RC_OK, kFlagsSet, Calls::Rows, 3, true},

    {"OpenFails", 8, kPlain, openFails(), RC_CREATE_FAILED, kFlagsSet, Calls::PrepareAndRelease, 0, false},

    // Each write cut short ends the save.
    {"Plain8BitsWrite1Short", 8, kPlain, writeShort(1), RC_CREATE_FAILED, kFlagsSet, Calls::Rows, 0, true},
    {"Plain8BitsWrite2Short", 8, kPlain, writeShort(2), RC_WRITE_FAILED, kFlagsSet, Calls::Rows, 0, true},
    {"Plain8BitsWrite3Short", 8, kPlain, writeShort(3), RC_WRITE_FAILED, kFlagsSet, Calls::Rows, 0, true},
    {"Plain8BitsWrite4Short", 8, kPlain, writeShort(4), RC_WRITE_FAILED, kFlagsSet, Calls::Rows, 0, true},
    {"Plain8BitsWrite5Short", 8, kPlain, writeShort(5), RC_WRITE_FAILED, kFlagsSet, Calls::Rows, 1, true},
    {"Plain8BitsWrite6Short", 8, kPlain, writeShort(6), RC_WRITE_FAILED, kFlagsSet, Calls::Rows, 2, true},
    {"Plain8BitsWrite7Short", 8, kPlain, writeShort(7), RC_WRITE_FAILED, kFlagsSet, Calls::Rows, 3, true},
    {"Plain24BitsWrite1Short", 24, kPlain, writeShort(1), RC_CREATE_FAILED, kFlagsSet, Calls::Rows, 0, true},
    {"Plain24BitsWrite2Short", 24, kPlain, writeShort(2), RC_WRITE_FAILED, kFlagsSet, Calls::Rows, 0, true},
    {"Plain24BitsWrite3Short", 24, kPlain, writeShort(3), RC_WRITE_FAILED, kFlagsSet, Calls::Rows, 0, true},
    {"Plain24BitsWrite4Short", 24, kPlain, writeShort(4), RC_WRITE_FAILED, kFlagsSet, Calls::Rows, 1, true},
    {"Plain24BitsWrite5Short", 24, kPlain, writeShort(5), RC_WRITE_FAILED, kFlagsSet, Calls::Rows, 2, true},
    {"Plain24BitsWrite6Short", 24, kPlain, writeShort(6), RC_WRITE_FAILED, kFlagsSet, Calls::Rows, 3, true},
    {"Rle8Write1Short", 8, kRle8, writeShort(1), RC_CREATE_FAILED, kFlagsSet, Calls::Rows, 0, true},
    {"Rle8Write2Short", 8, kRle8, writeShort(2), RC_WRITE_FAILED, kFlagsSet, Calls::Rows, 0, true},
    {"Rle8Write3Short", 8, kRle8, writeShort(3), RC_WRITE_FAILED, kFlagsSet, Calls::Rows, 0, true},
    {"Rle8Write4Short", 8, kRle8, writeShort(4), RC_WRITE_FAILED, kFlagsSet, Calls::Rows, 0, true},
    {"Rle8Write5Short", 8, kRle8, writeShort(5), RC_WRITE_FAILED, kFlagsSet, Calls::Rows, 1, true},
    // A failure before the fix-up leaves the uncompressed length: 40 + 1024 + 3 * 8.
    {"Rle8Write6Short", 8, kRle8, writeShort(6), RC_WRITE_FAILED, kFlagsSet, Calls::Rows, 2, true, -1, 0, 1088},
    {"Rle8Write7Short", 8, kRle8, writeShort(7), RC_WRITE_FAILED, kFlagsSet, Calls::Rows, 3, true},
    {"Rle8FixUpShort", 8, kRle8, writeShort(8), RC_WRITE_FAILED, kFlagsSet, Calls::Rows, 3, true},

    // The first allocation is the kRle8 work buffer: missing, no row is asked for, and the
    // head and palette (93 + 40 + 1024 bytes) were written. The ones after it are the
    // encoder's scratch blocks, one per row.
    {"Rle8WorkBufferMissing", 8, kRle8, allocationFails(1), RC_OUT_OF_MEMORY, kFlagsSet, Calls::Rows, 0, true, -1, 1157},
    {"Rle8Row1ScratchMissing", 8, kRle8, allocationFails(2), RC_OUT_OF_MEMORY, kFlagsSet, Calls::Rows, 1, true},
    {"Rle8Row2ScratchMissing", 8, kRle8, allocationFails(3), RC_OUT_OF_MEMORY, kFlagsSet, Calls::Rows, 2, true},
    {"Rle8Row3ScratchMissing", 8, kRle8, allocationFails(4), RC_OUT_OF_MEMORY, kFlagsSet, Calls::Rows, 3, true},

    // supplyRow other than 1 is returned as it is, at once.
    {"PlainSupplyReturnsMinus77AtRow0", 8, kPlain, supplyReturns(-77, 0), -77, kFlagsSet, Calls::Rows, 1, true},
    {"PlainSupplyReturnsMinus77AtRow1", 8, kPlain, supplyReturns(-77, 1), -77, kFlagsSet, Calls::Rows, 2, true},
    {"PlainSupplyReturnsMinus77AtRow2", 8, kPlain, supplyReturns(-77, 2), -77, kFlagsSet, Calls::Rows, 3, true},
    {"PlainSupplyReturns0AtRow0", 8, kPlain, supplyReturns(0, 0), 0, kFlagsSet, Calls::Rows, 1, true},
    {"PlainSupplyReturns0AtRow1", 8, kPlain, supplyReturns(0, 1), 0, kFlagsSet, Calls::Rows, 2, true},
    {"PlainSupplyReturns0AtRow2", 8, kPlain, supplyReturns(0, 2), 0, kFlagsSet, Calls::Rows, 3, true},
    {"PlainSupplyReturns2AtRow0", 8, kPlain, supplyReturns(2, 0), 2, kFlagsSet, Calls::Rows, 1, true},
    {"PlainSupplyReturns2AtRow1", 8, kPlain, supplyReturns(2, 1), 2, kFlagsSet, Calls::Rows, 2, true},
    {"PlainSupplyReturns2AtRow2", 8, kPlain, supplyReturns(2, 2), 2, kFlagsSet, Calls::Rows, 3, true},
    {"Rle8SupplyReturnsMinus77AtRow0", 8, kRle8, supplyReturns(-77, 0), -77, kFlagsSet, Calls::Rows, 1, true},
    {"Rle8SupplyReturnsMinus77AtRow1", 8, kRle8, supplyReturns(-77, 1), -77, kFlagsSet, Calls::Rows, 2, true},
    {"Rle8SupplyReturnsMinus77AtRow2", 8, kRle8, supplyReturns(-77, 2), -77, kFlagsSet, Calls::Rows, 3, true},
    {"Rle8SupplyReturns0AtRow0", 8, kRle8, supplyReturns(0, 0), 0, kFlagsSet, Calls::Rows, 1, true},
    {"Rle8SupplyReturns0AtRow1", 8, kRle8, supplyReturns(0, 1), 0, kFlagsSet, Calls::Rows, 2, true},
    {"Rle8SupplyReturns0AtRow2", 8, kRle8, supplyReturns(0, 2), 0, kFlagsSet, Calls::Rows, 3, true},
    {"Rle8SupplyReturns2AtRow0", 8, kRle8, supplyReturns(2, 0), 2, kFlagsSet, Calls::Rows, 1, true},
    {"Rle8SupplyReturns2AtRow1", 8, kRle8, supplyReturns(2, 1), 2, kFlagsSet, Calls::Rows, 2, true},
    {"Rle8SupplyReturns2AtRow2", 8, kRle8, supplyReturns(2, 2), 2, kFlagsSet, Calls::Rows, 3, true},
};

void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

class SaveExitTest : public SaveLifecycleTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(SaveExitTest, GivesItsResultAndReleasesLast) {
    const ExitCase& c = GetParam();
    if (c.bits == 24) fake.bytesPerRow = 20;
    const Outcome outcome = run(c.bits, c.formatCode, c.fault);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.flags, c.flags);
    EXPECT_EQ(supplyCalls(), c.supplied);
    EXPECT_EQ(outcome.fileExists, c.fileMade);
    if (c.writeCalls >= 0) {
        EXPECT_EQ(outcome.writeCalls, c.writeCalls);
    }
    if (c.fileSize != 0) {
        EXPECT_EQ(outcome.file.size(), c.fileSize);
    }
    if (c.dataLength != 0) {
        ASSERT_GE(outcome.file.size(), 10u);
        EXPECT_EQ(readLe32(outcome.file, 6), c.dataLength);
    }
    switch (c.calls) {
    case Calls::None: EXPECT_TRUE(fake.calls.empty()); break;
    case Calls::PrepareAndRelease:
        EXPECT_EQ(fake.calls, (std::vector<std::string>{"prepare", "release"}));
        expectReleasedLast();
        break;
    case Calls::Rows:
        EXPECT_EQ(fake.calls.size(), c.supplied + 2);
        expectReleasedLast();
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Exits, SaveExitTest, ::testing::ValuesIn(kExitCases),
                         clptest::CaseNamed());

// ---- a picture of no rows

TEST_F(SaveLifecycleTest, HeightZeroWritesTheHeadAndPaletteOnly) {
    fake.height = 0;
    fake.source.height = 0;
    for (int32_t formatCode : {kPlain, kRle8}) {
        const Outcome outcome = run(8, formatCode);
        ASSERT_EQ(outcome.result, RC_OK);
        ASSERT_EQ(outcome.file.size(), 93u + 1064u);
        EXPECT_EQ(readLe32(outcome.file, 6), 1064u);
    }
    const Outcome noPalette = run(24, kPlain);
    ASSERT_EQ(noPalette.result, RC_OK);
    EXPECT_EQ(readLe32(noPalette.file, 6), 40u);
    EXPECT_TRUE(fake.suppliedRows.empty());
}

// ---- lengths beyond the 32-bit dataLength

// 65536 rows of 65536 bytes: 2^32 bytes of rows alone.
class HugePictureTest : public SaveLifecycleTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(HugePictureTest, PayloadBeyondFourGigabytesFailsBeforeTheOpen) {
    fake.width = 65536;
    fake.height = 65536;
    fake.bytesPerRow = 65536;
    fake.source.height = 65536;
    fake.fillRows = false;
    const Outcome outcome = run(8, GetParam());
    EXPECT_EQ(outcome.result, RC_WRITE_FAILED);
    EXPECT_FALSE(outcome.fileExists);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"prepare", "release"}));
    expectReleasedLast();
}

INSTANTIATE_TEST_SUITE_P(Modes, HugePictureTest, ::testing::Values(kPlain, kRle8),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return std::string(info.param == kPlain ? "Plain" : "Rle8");
                         });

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
    for (size_t i = 0; i < fake.constantRow.size(); ++i) fake.constantRow[i] = i % 2 == 0 ? 1 : 2;
    // Per row: 4112 absolute pieces of 255 (258 bytes each), one of 15 (18), the last byte
    // as a run of one (2) and the end code (2), 1060918 bytes in all; behind the 1064 bytes
    // of header and palette, row 4049 is the first whose end passes 2^32 - 1.
    const Outcome outcome = run(8, kRle8, kNoFault, "/dev/null");
    EXPECT_EQ(outcome.result, RC_WRITE_FAILED);
    EXPECT_EQ(supplyCalls(), 4049u);
    EXPECT_EQ(outcome.writeCalls, 4 + 4048) << "that row is not written";
    expectReleasedLast();
}
#endif

}  // namespace
}  // namespace clptest
