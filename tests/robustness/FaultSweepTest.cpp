// Every allocation, read and write of a call failed in turn, the 1st, the 2nd and so on,
// until the call gets through without reaching the failing one. Each failed run must give
// the code of the step that failed, leave the host's records as they were and the kernel
// clean (the helpers of RobustnessSupport check those on every call).
#include <algorithm>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "host/ResultCodes.h"
#include "hostside/Decoder.h"
#include "quorvel/Quorvel.h"
#include "tests/robustness/RobustnessSupport.h"
#include "tests/support/KernelCheck.h"
#include "tests/support/TempFile.h"
#include "tests/support/CaseName.h"

namespace {

using namespace clprobust;

constexpr int32_t kMostCalls = 5000;

struct FaultPoint {
    const char* kind;
    void(HOSTAPI* arm)(int32_t nth);
    int32_t(HOSTAPI* calls)();
};
const FaultPoint kAllocation{"allocation", qvFailAllocation, qvAllocationCalls};
const FaultPoint kRead{"read", qvShortRead, qvReadCalls};
const FaultPoint kWrite{"write", qvShortWrite, qvWriteCalls};

// Runs `call` with the nth call of `point`'s kind failing, for n from 1 up, and hands each
// run that reached it to `judge`. The run that no longer reaches it must give
// `unfailedResult`: success, unless the file itself is damaged.
void sweep(const FaultPoint& point, const std::function<int32_t()>& call,
           const std::function<void(int32_t nth, int32_t result)>& judge,
           int32_t unfailedResult = RC_OK) {
    for (int32_t nth = 1; nth <= kMostCalls; ++nth) {
        clptest::FaultReset reset;
        point.arm(nth);
        const int32_t result = call();
        const bool reached = point.calls() >= nth;
        qvClearFaults();
        if (!reached) {
            EXPECT_EQ(result, unfailedResult) << "once no " << point.kind << " fails (" << nth - 1
                                              << " were failed in turn)";
            return;
        }
        SCOPED_TRACE(std::string("failing ") + point.kind + " " + std::to_string(nth));
        judge(nth, result);
        if (::testing::Test::HasFailure()) return;  // the first failing step tells enough
    }
    ADD_FAILURE() << "still reaching " << point.kind << " " << kMostCalls;
}

class FileSweep : public ::testing::TestWithParam<Fixture> {
protected:
    FileSweep() : file_(GetParam().file, "sweep") {}
    int32_t inspectResult() { return inspect(file_.path()).result; }
    int32_t loadResult() { return load(file_.path(), GetParam()).result; }
    clptest::TempFile file_;
};

TEST_P(FileSweep, InfoReportsEachFailedAllocation) {
    sweep(kAllocation, [&] { return inspectResult(); },
          [](int32_t, int32_t result) { EXPECT_EQ(result, RC_OUT_OF_MEMORY); });
}

TEST_P(FileSweep, InfoReportsEachShortRead) {
    sweep(kRead, [&] { return inspectResult(); },
          [](int32_t, int32_t result) { EXPECT_EQ(result, RC_READ_FAILED); });
}

TEST_P(FileSweep, LoadReportsEachFailedAllocation) {
    sweep(kAllocation, [&] { return loadResult(); },
          [](int32_t, int32_t result) { EXPECT_EQ(result, RC_OUT_OF_MEMORY); });
}

// A run-length payload read short goes to the decoder with zeros where bytes are missing,
// so that read may end in success, in a decoder's code or in a row of the wrong size.
TEST_P(FileSweep, LoadReportsEachShortRead) {
    const ReadPlan plan = loadReadPlan(GetParam().file);
    sweep(kRead, [&] { return loadResult(); }, [&](int32_t nth, int32_t result) {
        const bool unchecked =
            std::find(plan.unchecked.begin(), plan.unchecked.end(), nth) != plan.unchecked.end();
        if (!unchecked) {
            EXPECT_EQ(result, RC_READ_FAILED);
        } else {
            EXPECT_TRUE(result == RC_OK || result == RC_READ_FAILED ||
                        (result <= DECODE_BAD_RECORD && result >= DECODE_CREATE_FAILED))
                << "result " << result;
        }
    });
}

// The file is read as the format lays it out: header, each directory entry, and per
// bitmap entry its header, its colour table and one read per row (or its whole payload).
TEST_P(FileSweep, LoadReadsTheFileAsLaidOut) {
    clptest::FaultReset reset;
    EXPECT_EQ(loadResult(), RC_OK);
    EXPECT_EQ(qvReadCalls(), loadReadPlan(GetParam().file).reads);
}

// Nothing to sweep there: inspection and loading never write.
TEST_P(FileSweep, InfoAndLoadNeverWrite) {
    clptest::FaultReset reset;
    EXPECT_EQ(inspectResult(), RC_OK);
    EXPECT_EQ(loadResult(), RC_OK);
    EXPECT_EQ(qvWriteCalls(), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryEntryKind, FileSweep, ::testing::ValuesIn(fixtures()), clptest::CaseNamed());

// Files whose last bitmap entry counts more colours than its table holds: every failed
// step before that header is read gives its own code and releases all, and the run with
// none failed ends in RC_READ_FAILED there, with the palette never allocated.
struct DamagedCount {
    std::string name;
    Fixture fixture;
    int32_t infoResult;       // RC_OK where an entry before the damaged one is described
    int32_t infoAllocations;  // what each call allocates: the directory, and what the
    int32_t loadAllocations;  // entries before the damaged one take
};

void PrintTo(const DamagedCount& damaged, std::ostream* out) { *out << damaged.name; }

DamagedCount damagedCount(const std::string& base, uint32_t clrUsed, int32_t infoResult,
                          int32_t infoAllocations, int32_t loadAllocations) {
    const auto& all = fixtures();
    const auto found = std::find_if(all.begin(), all.end(), [&](const Fixture& f) { return f.name == base; });
    EXPECT_NE(found, all.end()) << base;
    Fixture fixture = found != all.end() ? *found : all.front();
    clptest::writeLe32(fixture.file, bitmapEntries(fixture.file).back().offset + 32, clrUsed);
    fixture.name = base + "_used" + std::to_string(clrUsed);
    return DamagedCount{fixture.name, fixture, infoResult, infoAllocations, loadAllocations};
}

class DamagedCountSweep : public ::testing::TestWithParam<DamagedCount> {
protected:
    DamagedCountSweep() : file_(GetParam().fixture.file, "damaged-sweep") {}
    int32_t inspectResult() { return inspect(file_.path()).result; }
    int32_t loadResult() { return load(file_.path(), GetParam().fixture).result; }
    clptest::TempFile file_;
};

TEST_P(DamagedCountSweep, InfoReportsEachFailedAllocation) {
    sweep(kAllocation, [&] { return inspectResult(); },
          [](int32_t, int32_t result) { EXPECT_EQ(result, RC_OUT_OF_MEMORY); }, GetParam().infoResult);
}

TEST_P(DamagedCountSweep, InfoReportsEachShortRead) {
    sweep(kRead, [&] { return inspectResult(); },
          [](int32_t, int32_t result) { EXPECT_EQ(result, RC_READ_FAILED); }, GetParam().infoResult);
}

TEST_P(DamagedCountSweep, LoadReportsEachFailedAllocation) {
    sweep(kAllocation, [&] { return loadResult(); },
          [](int32_t, int32_t result) { EXPECT_EQ(result, RC_OUT_OF_MEMORY); }, RC_READ_FAILED);
}

TEST_P(DamagedCountSweep, LoadReportsEachShortRead) {
    const ReadPlan plan = loadReadPlan(GetParam().fixture.file);
    sweep(kRead, [&] { return loadResult(); }, [&](int32_t nth, int32_t result) {
        const bool unchecked =
            std::find(plan.unchecked.begin(), plan.unchecked.end(), nth) != plan.unchecked.end();
        if (!unchecked) {
            EXPECT_EQ(result, RC_READ_FAILED);
        } else {
            EXPECT_TRUE(result == RC_OK || result == RC_READ_FAILED ||
                        (result <= DECODE_BAD_RECORD && result >= DECODE_CREATE_FAILED))
                << "result " << result;
        }
    }, RC_READ_FAILED);
}

// Nothing is allocated for the damaged entry: its header's two reads are the last.
TEST_P(DamagedCountSweep, StopsAtTheDamagedHeader) {
    const ReadPlan plan = loadReadPlan(GetParam().fixture.file);
    const EntryShape shape = entryShape(GetParam().fixture.file, bitmapEntries(GetParam().fixture.file).back().offset);
    const int32_t rowReads = static_cast<int32_t>(shape.compression == 1 || shape.compression == 2 ? 1 : shape.rows);
    clptest::FaultReset reset;
    EXPECT_EQ(inspectResult(), GetParam().infoResult);
    EXPECT_EQ(qvAllocationCalls(), GetParam().infoAllocations);
    qvClearFaults();
    EXPECT_EQ(loadResult(), RC_READ_FAILED);
    EXPECT_EQ(qvAllocationCalls(), GetParam().loadAllocations);
    EXPECT_EQ(qvReadCalls(), plan.reads - 1 - rowReads);  // neither its colour table nor its rows
}

INSTANTIATE_TEST_SUITE_P(
    ColourCountAboveTheTable, DamagedCountSweep,
    ::testing::Values(damagedCount("dib8", 65536, RC_READ_FAILED, 1, 1),
                      damagedCount("dib8", 257, RC_READ_FAILED, 1, 1),
                      damagedCount("dib4", 0xFFFFFFFFu, RC_READ_FAILED, 1, 1),
                      damagedCount("dib1", 3, RC_READ_FAILED, 1, 1),
                      damagedCount("rle8", 100000, RC_READ_FAILED, 1, 1),
                      damagedCount("rle4", 17, RC_READ_FAILED, 1, 1),
                      damagedCount("v5_rle8", 1u << 30, RC_READ_FAILED, 1, 1),
                      // a stored 8-bit entry (colour table, row), text (payload, image record,
                      // line, row) and an RLE8 entry (colour table, record, file, row) first
                      damagedCount("several", 65535, RC_OK, 1, 1 + 2 + 4 + 4)),
    clptest::CaseNamed());

struct SaveCase {
    const char* name;
    int32_t bitsPerPixel;
    int32_t formatCode;
};

void PrintTo(const SaveCase& save, std::ostream* out) { *out << save.name; }

class SaveSweep : public ::testing::TestWithParam<SaveCase> {
protected:
    SaveOutcome run() { return save(GetParam().bitsPerPixel, GetParam().formatCode); }
};

TEST_P(SaveSweep, ReportsEachFailedAllocation) {
    sweep(kAllocation, [&] { return run().result; },
          [](int32_t, int32_t result) { EXPECT_EQ(result, RC_OUT_OF_MEMORY); });
}

// The 4-byte file header is the first write: failing it is a failure to create the file.
TEST_P(SaveSweep, ReportsEachShortWrite) {
    sweep(kWrite, [&] { return run().result; }, [](int32_t nth, int32_t result) {
        EXPECT_EQ(result, nth == 1 ? RC_CREATE_FAILED : RC_WRITE_FAILED);
    });
}

TEST_P(SaveSweep, ReportsAFailedOpen) {
    clptest::FaultReset reset;
    qvFailNextOpen();
    EXPECT_EQ(run().result, RC_CREATE_FAILED);
}

// Nothing to sweep there: a save never reads.
TEST_P(SaveSweep, NeverReads) {
    clptest::FaultReset reset;
    EXPECT_EQ(run().result, RC_OK);
    EXPECT_EQ(qvReadCalls(), 0);
}

// Failed runs in between change nothing for the next: the file comes out the same.
TEST_P(SaveSweep, WritesTheSameFileAfterFailures) {
    const SaveOutcome first = run();
    ASSERT_EQ(first.result, RC_OK);
    for (int32_t nth = 1; nth <= 3; ++nth) {
        clptest::FaultReset reset;
        qvShortWrite(nth);
        run();
    }
    const SaveOutcome again = run();
    EXPECT_EQ(again.result, RC_OK);
    EXPECT_EQ(again.file, first.file);
}

INSTANTIATE_TEST_SUITE_P(EveryDepth, SaveSweep,
                         ::testing::Values(SaveCase{"bits1", 1, CLP_FORMAT_CODE},
                                           SaveCase{"bits4", 4, CLP_FORMAT_CODE},
                                           SaveCase{"bits8", 8, CLP_FORMAT_CODE},
                                           SaveCase{"bits24", 24, CLP_FORMAT_CODE},
                                           SaveCase{"rle8", 8, CLP_RLE_FORMAT_CODE}),
                         clptest::CaseNamed());

}  // namespace
