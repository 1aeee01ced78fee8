// Contexts made, used and deleted on several threads at once draw what one thread draws.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "GdiTestSupport.h"

namespace {

TEST(GdiThreads, ConcurrentContextsDrawTheSame) {
    const std::string text = "Hello, threads: Wjgy";
    // Drawn before any other thread starts, so the reference comes from one thread alone.
    const auto expected = gditest::inkOf(160, 20, 1, 2, text);
    constexpr int kThreads = 8, kRounds = 50;
    // Each thread counts in its own element, which needs no lock; the lambda takes t by value
    // because the loop goes on changing it.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                const HDC reference = gdiCreateReferenceDC();
                if (gditest::metricsOf(reference).tmHeight <= 0) ++mismatches[t];
                if (gditest::inkOf(160, 20, 1, 2, text) != expected) ++mismatches[t];
                gdiDeleteDC(reference);
            }
        });
    // The counts are read after every join.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
