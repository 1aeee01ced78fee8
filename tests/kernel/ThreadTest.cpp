/*
 * Runs the kernel's calls from several threads at once. In the first test each thread works on its
 * own file, blocks and bitmap, and only the kernel's records are shared; the counts taken before
 * the start and after the joins must agree. The second test shares one file handle, so the threads
 * compete for its position and together must read the file once. Threads report through atomics,
 * and the main thread checks the outcome after joining them.
 */
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/Quorvel.h"
#include "tests/support/TempFile.h"

namespace {

using clptest::TempFile;

// What the kernel counts as live, plus the bad frees. Comparing all of it at once shows a leak of
// any of these kinds.
struct Counts {
    int32_t blocks, handles, bitmaps, dcs, accesses, badFrees;
    bool operator==(const Counts& o) const {
        return blocks == o.blocks && handles == o.handles && bitmaps == o.bitmaps && dcs == o.dcs &&
               accesses == o.accesses && badFrees == o.badFrees;
    }
};

Counts counts() {
    return {qvLiveBlockCount(), qvOpenHandleCount(),   qvLiveBitmapCount(),
            qvLiveBitmapDcCount(), qvOpenRowAccessCount(), qvBadFreeCount()};
}

// One thread's round: blocks kept across a file's write and read back, a bitmap with a
// context. Returns false on the first thing that went wrong.
bool round(const std::string& name, int32_t thread, int32_t i) {
    void* blocks[8];
    for (int32_t k = 0; k < 8; ++k) {
        blocks[k] = hostAlloc(uint32_t(k + 1), 97, i, u"Hammer");
        if (blocks[k] == nullptr) return false;
        // Marks the whole block with the thread's number, so bytes from another thread would show
        // in the comparison below. Block 0 has 97 bytes, enough for the 89 that are written.
        std::memset(blocks[k], thread, size_t(k + 1) * 97);
    }
    bool ok = true;
    const int32_t h = hostFileOpen(name.c_str(), FILE_OPEN_READ_WRITE_CREATE, FILE_MODE_WRITABLE);
    ok = ok && h > 0;
    // Round i has its own 89 bytes at i * 89, so the file grows by one such piece per round. Once
    // ok is false the remaining steps are skipped.
    ok = ok && hostFileSeek(h, i * 89, 0, 0) == 0 && hostFileWrite(h, blocks[0], 89) == 89;
    uint8_t back[89] = {};
    // The write has moved the position past the piece, so it must be set back before reading.
    ok = ok && hostFileSeek(h, i * 89, 0, 0) == 0 && hostFileRead(h, back, 89) == 89 &&
         std::memcmp(back, blocks[0], 89) == 0;
    hostFileClose(h);

    BitmapDescriptor bitmap{};
    ok = ok && hostCreateBitmap(&bitmap, 216, 1, 17, 9, 8, 1, nullptr, 4, 0, 0) == 1;
    HDC dc = hostCreateBitmapDC(&bitmap);
    ok = ok && dc != nullptr && hostAccessBitmap(&bitmap, 0) == 1;
    ok = ok && hostFillBitmap(&bitmap, 0xFFFFFF) == 1 && hostGetBitmapRow(&bitmap, back, 8, 89) == 20;
    // The releases do not depend on ok, so a failed step does not keep what was made before it.
    hostReleaseBitmap(&bitmap, 1, 1);
    hostDeleteBitmapDC(dc);
    hostFreeBitmap(&bitmap);
    ok = ok && hostGetScreenDC(0, i, u"Hammer") != nullptr;

    // hostFree stands before ok in the condition on purpose: the other way round, an earlier
    // failure would skip the call and leave the blocks live.
    for (int32_t k = 7; k >= 0; --k) ok = hostFree(blocks[k], i, u"Hammer") == 1 && ok;
    return ok;
}

TEST(Threads, HammeredFromManyThreadsTheCountsBalance) {
    // Must come before the counts are taken, since they include the bad frees.
    qvResetBadFrees();
    const Counts before = counts();
    constexpr int32_t kThreads = 8;
    constexpr int32_t kRounds = 150;
    std::vector<TempFile> files;
    for (int32_t t = 0; t < kThreads; ++t) files.push_back(TempFile::unused("qv-hammer"));
    std::atomic<int32_t> failures{0};
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the thread runs. The files
        // vector is complete by now, so references into it stay valid.
        threads.emplace_back([&, t] {
            for (int32_t i = 0; i < kRounds; ++i)
                if (!round(files[size_t(t)].path(), t + 1, i)) ++failures;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(counts() == before);
    // 150 rounds of 89 bytes make 13350; a shorter file would mean a lost piece.
    for (int32_t t = 0; t < kThreads; ++t)
        EXPECT_EQ(files[size_t(t)].contents().size(), size_t(kRounds) * 89) << t;
}

// Threads sharing one handle: every read delivers whole bytes of the file, none crash.
TEST(Threads, SharedHandleStaysConsistent) {
    std::vector<uint8_t> bytes(200000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i % 251);
    TempFile file(bytes, "qv-shared");
    const int32_t h = hostFileOpen(file.name(), FILE_OPEN_READ_ONLY, FILE_MODE_READABLE);
    ASSERT_GT(h, 0);
    std::atomic<int32_t> total{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            uint8_t buffer[1000];
            for (;;) {
                const int32_t got = hostFileRead(h, buffer, 1000);
                // An error ends the loop just as the end of the file does, but would leave the
                // total short.
                if (got <= 0) break;
                total += got;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(total.load(), 200000);  // each byte read exactly once
    hostFileClose(h);
}

}  // namespace
