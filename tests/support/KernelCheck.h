// Checks on the kernel stand-in's bookkeeping after a call into the filter.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace clptest {

struct KernelCounts {
    int32_t liveBlocks;
    int32_t openHandles;
    int32_t liveBitmaps;
    int32_t liveBitmapDcs;
    int32_t openRowAccess;
    int32_t badFrees;
};

KernelCounts kernelCounts();
std::string describeLiveBlocks();

// No block live, no device context live, no row access open, no bad free, and exactly
// `openHandles` file handles and `liveBitmaps` bitmaps live (the ones the test holds).
::testing::AssertionResult kernelIsClean(int32_t openHandles = 0, int32_t liveBitmaps = 0);

// Turns every injected fault off when it goes out of scope.
struct FaultReset {
    FaultReset();
    ~FaultReset();
};

}  // namespace clptest
