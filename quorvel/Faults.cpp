// Fault injection, kept per thread so that a test never fails another thread's calls.
#include "quorvel/Internal.h"
#include "quorvel/Quorvel.h"

namespace quorvel {
namespace {

struct ThreadFaults {
    int32_t allocationCalls;
    int32_t readCalls;
    int32_t writeCalls;
    int32_t failingAllocation;  // the call number to fail, 0 for none
    int32_t shortRead;
    int32_t shortWrite;
    bool failNextOpen;
};

thread_local ThreadFaults faults{};

// The call number `nth` calls from now, or 0 to turn the fault off.
int32_t callFromNow(int32_t calls, int32_t nth) { return nth > 0 ? calls + nth : 0; }

bool countAndMatch(int32_t& calls, int32_t target) { return ++calls == target && target != 0; }

}  // namespace

bool allocationFails() { return countAndMatch(faults.allocationCalls, faults.failingAllocation); }
bool readIsShort() { return countAndMatch(faults.readCalls, faults.shortRead); }
bool writeIsShort() { return countAndMatch(faults.writeCalls, faults.shortWrite); }

bool openFails() {
    const bool fails = faults.failNextOpen;
    faults.failNextOpen = false;
    return fails;
}

}  // namespace quorvel

using quorvel::faults;

extern "C" {

void HOSTAPI qvFailAllocation(int32_t nth) {
    faults.failingAllocation = quorvel::callFromNow(faults.allocationCalls, nth);
}
void HOSTAPI qvShortRead(int32_t nth) {
    faults.shortRead = quorvel::callFromNow(faults.readCalls, nth);
}
void HOSTAPI qvShortWrite(int32_t nth) {
    faults.shortWrite = quorvel::callFromNow(faults.writeCalls, nth);
}
void HOSTAPI qvFailNextOpen(void) { faults.failNextOpen = true; }
void HOSTAPI qvClearFaults(void) { faults = {}; }

int32_t HOSTAPI qvAllocationCalls(void) { return faults.allocationCalls; }
int32_t HOSTAPI qvReadCalls(void) { return faults.readCalls; }
int32_t HOSTAPI qvWriteCalls(void) { return faults.writeCalls; }
}
