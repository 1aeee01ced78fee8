/*
 * Checks the switches that make the kernel's allocations, reads, writes and opens fail on purpose.
 * Each test arms a fault, makes host calls around the point where it should strike, and compares
 * the results with those of undisturbed calls. Armed faults and call counters outlive a single
 * call and belong to the calling thread, so the fixture clears them before each test. Arming a
 * fault leaves the counters running, while clearing resets both.
 */
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/Quorvel.h"
#include "tests/support/KernelCheck.h"
#include "tests/support/TempFile.h"

namespace {

using clptest::FaultReset;
using clptest::TempFile;

// The step of 13 is odd, so values repeat only after 256 positions and neighbours differ: data
// shifted by one byte cannot pass for the right data. Bytes 0, 1 and 20 are 1, 14 and 5 (261 cut
// to 8 bits).
std::vector<uint8_t> countingBytes(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 13 + 1);
    return bytes;
}

class Faults : public ::testing::Test {
protected:
    void SetUp() override { qvClearFaults(); }
    FaultReset reset;
};

TEST_F(Faults, NthAllocationFailsCountedFromTheSetting) {
    void* early = hostAlloc(1, 1, 1, u"t");  // calls before the setting do not count
    qvFailAllocation(2);
    void* first = hostAlloc(1, 1, 1, u"t");
    void* second = hostAlloc(1, 1, 1, u"t");
    void* third = hostAlloc(1, 1, 1, u"t");
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);  // only the nth
    // The counter runs from the last clear, not from the setting, so early is included, and the
    // refused call counts too: 1 + 3 = 4.
    EXPECT_EQ(qvAllocationCalls(), 4);
    for (void* block : {early, first, third}) hostFree(block, 1, u"t");
}

TEST_F(Faults, ZeroTurnsAFaultOff) {
    qvFailAllocation(1);
    qvFailAllocation(0);
    void* block = hostAlloc(1, 1, 1, u"t");
    EXPECT_NE(block, nullptr);
    hostFree(block, 1, u"t");
}

TEST_F(Faults, ShortReadDeliversOneByteLess) {
    const auto bytes = countingBytes(300);
    TempFile file(bytes, "qv-fault");
    const int32_t h = hostFileOpen(file.name(), FILE_OPEN_READ_ONLY, FILE_MODE_READABLE);
    ASSERT_GT(h, 0);
    qvShortRead(2);
    uint8_t buffer[100] = {};
    EXPECT_EQ(hostFileRead(h, buffer, 100), 100);
    // The file holds 300 bytes, so the missing byte comes from the fault and not from the end of
    // the file.
    EXPECT_EQ(hostFileRead(h, buffer, 100), 99);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 99),
              std::vector<uint8_t>(bytes.begin() + 100, bytes.begin() + 199));
    EXPECT_EQ(hostFileRead(h, buffer, 100), 100);  // the next call is whole again
    EXPECT_EQ(qvReadCalls(), 3);
    qvShortRead(1);
    // A fault is due on this call, but a request for zero bytes must still give 0; one less would
    // be -1, the error result.
    EXPECT_EQ(hostFileRead(h, buffer, 0), 0);
    hostFileClose(h);
}

TEST_F(Faults, ShortWriteStoresOneByteLess) {
    TempFile file = TempFile::unused("qv-fault");
    const int32_t h = hostFileOpen(file.name(), FILE_OPEN_READ_WRITE_CREATE, FILE_MODE_WRITABLE);
    ASSERT_GT(h, 0);
    const auto bytes = countingBytes(50);
    qvShortWrite(1);
    EXPECT_EQ(hostFileWrite(h, bytes.data(), 50), 49);
    EXPECT_EQ(hostFileWrite(h, bytes.data(), 50), 50);
    EXPECT_EQ(qvWriteCalls(), 2);
    hostFileClose(h);
    EXPECT_EQ(file.contents().size(), 99u);  // the counts were honest
}

TEST_F(Faults, FailNextOpenFailsOnlyTheNextOne) {
    TempFile file(countingBytes(4), "qv-fault");
    qvFailNextOpen();
    EXPECT_EQ(hostFileOpen(file.name(), FILE_OPEN_READ_ONLY, FILE_MODE_READABLE), INVALID_FILE_HANDLE);
    const int32_t h = hostFileOpen(file.name(), FILE_OPEN_READ_ONLY, FILE_MODE_READABLE);
    EXPECT_GT(h, 0);
    hostFileClose(h);
}

TEST_F(Faults, ClearResetsCountersAndFaults) {
    qvFailAllocation(1);
    qvShortRead(1);
    qvShortWrite(1);
    qvFailNextOpen();
    hostFileRead(-1, nullptr, 0);
    hostFileWrite(-1, nullptr, 0);
    qvClearFaults();
    EXPECT_EQ(qvAllocationCalls(), 0);
    EXPECT_EQ(qvReadCalls(), 0);
    EXPECT_EQ(qvWriteCalls(), 0);

    TempFile file(countingBytes(10), "qv-fault");
    const int32_t h = hostFileOpen(file.name(), FILE_OPEN_READ_WRITE_CREATE, FILE_MODE_WRITABLE);
    ASSERT_GT(h, 0);
    uint8_t buffer[10];
    // One call of each kind follows, because a fault left armed at 1 would show on the first: the
    // read or write would give 9, the allocation null.
    EXPECT_EQ(hostFileRead(h, buffer, 10), 10);
    EXPECT_EQ(hostFileWrite(h, buffer, 10), 10);
    void* block = hostAlloc(1, 1, 1, u"t");
    EXPECT_NE(block, nullptr);
    hostFree(block, 1, u"t");
    hostFileClose(h);
}

// A sweep, as the filter's tests run them: fail the 1st, 2nd, ... allocation of an
// operation until it succeeds without the fault being reached.
TEST_F(Faults, SweepEndsWhenTheFaultIsNoLongerReached) {
    auto operation = [] {
        void* a = hostAlloc(1, 4, 1, u"t");
        void* b = a ? hostAlloc(1, 4, 1, u"t") : nullptr;
        if (b) hostFree(b, 1, u"t");
        if (a) hostFree(a, 1, u"t");
        return a != nullptr && b != nullptr;
    };
    int32_t nth = 1;
    for (;; ++nth) {
        // The counter has to restart each round, or calls from earlier rounds would enter the
        // comparison with nth below.
        qvClearFaults();
        qvFailAllocation(nth);
        const bool ok = operation();
        // Fewer calls than nth mean the fault was not reached. Here nth 1 refuses a, nth 2 refuses
        // b, and nth 3 sees only 2 calls, which ends the sweep.
        if (qvAllocationCalls() < nth) {
            EXPECT_TRUE(ok);
            break;
        }
        EXPECT_FALSE(ok) << nth;
    }
    EXPECT_EQ(nth, 3);
}

TEST_F(Faults, AreKeptPerThread) {
    qvFailAllocation(1);
    qvFailNextOpen();
    TempFile file(countingBytes(4), "qv-fault");
    bool otherAllocated = false;
    bool otherOpened = false;
    int32_t otherCalls = -1;
    std::thread other([&] {
        void* block = hostAlloc(1, 1, 1, u"t");
        otherAllocated = block != nullptr;
        hostFree(block, 1, u"t");
        const int32_t h = hostFileOpen(file.name(), FILE_OPEN_READ_ONLY, FILE_MODE_READABLE);
        otherOpened = h > 0;
        hostFileClose(h);
        otherCalls = qvAllocationCalls();
    });
    // Joining first makes the plain variables written by the other thread safe to read here.
    other.join();
    EXPECT_TRUE(otherAllocated);
    EXPECT_TRUE(otherOpened);
    EXPECT_EQ(otherCalls, 1);
    EXPECT_EQ(qvAllocationCalls(), 0);  // the other thread's call is not ours
    // Both faults are still armed for this thread, although the other one has allocated and opened
    // in the meantime.
    EXPECT_EQ(hostAlloc(1, 1, 1, u"t"), nullptr);
    EXPECT_EQ(hostFileOpen(file.name(), FILE_OPEN_READ_ONLY, FILE_MODE_READABLE), INVALID_FILE_HANDLE);
}

}  // namespace
