/*
 * Takes a snapshot of the kernel's counters and compares it with what a test expects to be left.
 * On a mismatch the failure message gives every counter and names the live blocks by size and
 * source position, so that a leak can be traced.
 */
#include "tests/support/KernelCheck.h"

#include <sstream>
#include <vector>

#include "quorvel/Quorvel.h"

namespace clptest {

KernelCounts kernelCounts() {
    return KernelCounts{qvLiveBlockCount(),    qvOpenHandleCount(),    qvLiveBitmapCount(),
                        qvLiveBitmapDcCount(), qvOpenRowAccessCount(), qvBadFreeCount()};
}

std::string describeLiveBlocks() {
    std::vector<QvBlockInfo> blocks(16);
    // The array takes 16 blocks, so the loop is bounded by its size as well as by `live`.
    const int32_t live = qvLiveBlocks(blocks.data(), static_cast<int32_t>(blocks.size()));
    std::ostringstream out;
    for (int32_t i = 0; i < live && i < static_cast<int32_t>(blocks.size()); ++i) {
        out << "\n  block of " << blocks[i].size << " bytes from ";
        // Narrows each UTF-16 unit to one char, which keeps ASCII paths readable.
        for (const char16_t* c = blocks[i].file; *c; ++c) out << static_cast<char>(*c);
        out << ":" << blocks[i].line;
    }
    return out.str();
}

::testing::AssertionResult kernelIsClean(int32_t openHandles, int32_t liveBitmaps) {
    const KernelCounts counts = kernelCounts();
    if (counts.liveBlocks == 0 && counts.openHandles == openHandles &&
        counts.liveBitmaps == liveBitmaps &&
        counts.liveBitmapDcs == 0 && counts.openRowAccess == 0 && counts.badFrees == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "kernel not clean: " << counts.liveBlocks << " live blocks, " << counts.openHandles
           << " open handles (expected " << openHandles << "), " << counts.liveBitmaps
           << " live bitmaps (expected " << liveBitmaps << "), " << counts.liveBitmapDcs << " live bitmap DCs, "
           << counts.openRowAccess << " open row accesses, " << counts.badFrees << " bad frees"
           << describeLiveBlocks();
}

// Clears on entry as well, so that faults set earlier do not reach into this scope.
FaultReset::FaultReset() { qvClearFaults(); }
FaultReset::~FaultReset() { qvClearFaults(); }

}  // namespace clptest
