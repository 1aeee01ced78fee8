// Several threads inspecting, loading and saving different files at once get what one
// thread gets doing the same one after another. Linux runs this program under helgrind
// as well (ThreadSanitizer has no i386 runtime), see CMakeLists.txt.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/ResultCodes.h"
#include "tests/robustness/RobustnessSupport.h"
#include "tests/support/KernelCheck.h"
#include "tests/support/TempFile.h"

namespace {

using namespace clprobust;

constexpr int kThreads = 6;
constexpr int kRounds = 2;

// What a job gave, in a form two runs can be compared by.
struct Result {
    int32_t code;
    std::vector<int64_t> rows;  // flags, index and answer of each row call
    Bytes bytes;                // ImageInfo, the loaded pixels or the saved file
};

bool operator==(const Result& a, const Result& b) {
    return a.code == b.code && a.rows == b.rows && a.bytes == b.bytes;
}

struct Job {
    std::string name;
    enum { Inspect, Load, Save } kind;
    const Fixture* fixture;
    std::shared_ptr<clptest::TempFile> file;
    int32_t bitsPerPixel;
    int32_t formatCode;
};

std::vector<Job> jobs() {
    std::vector<Job> all;
    for (const Fixture& fixture : fixtures()) {
        auto file = std::make_shared<clptest::TempFile>(fixture.file, "threads");
        all.push_back({"inspect " + fixture.name, Job::Inspect, &fixture, file, 0, 0});
        all.push_back({"load " + fixture.name, Job::Load, &fixture, file, 0, 0});
    }
    for (int32_t bits : {1, 4, 8, 24})
        all.push_back({"save " + std::to_string(bits), Job::Save, nullptr, nullptr, bits, CLP_FORMAT_CODE});
    all.push_back({"save rle8", Job::Save, nullptr, nullptr, 8, CLP_RLE_FORMAT_CODE});
    return all;
}

// The kernel is shared, so its bookkeeping is looked at only once all threads are done.
Result run(const Job& job) {
    Result result{};
    if (job.kind == Job::Inspect) {
        const InfoOutcome info = inspect(job.file->path(), false);
        result.code = info.result;
        const auto* bytes = reinterpret_cast<const uint8_t*>(&info.info);
        result.bytes.assign(bytes, bytes + sizeof info.info);
    } else if (job.kind == Job::Load) {
        LoadOutcome loaded = load(job.file->path(), *job.fixture, false);
        result.code = loaded.result;
        for (const RowSinkCall& call : loaded.calls)
            result.rows.push_back(int64_t(call.flags) << 40 | int64_t(call.rowIndex) << 8 | (call.result & 0xFF));
        result.bytes = std::move(loaded.pixels);
    } else {
        SaveOutcome saved = save(job.bitsPerPixel, job.formatCode, false);
        result.code = saved.result;
        result.bytes = std::move(saved.file);
    }
    return result;
}

TEST(Concurrency, ThreadsGetWhatOneThreadGets) {
    const std::vector<Job> all = jobs();
    std::vector<Result> alone;
    for (const Job& job : all) alone.push_back(run(job));
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(alone[i].code, RC_OK) << all[i].name;
    ASSERT_TRUE(clptest::kernelIsClean());

    // Each thread starts at another job, so that different calls overlap.
    std::vector<std::vector<std::string>> mismatches(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                for (size_t k = 0; k < all.size(); ++k) {
                    const size_t i = (k + static_cast<size_t>(t) * 3) % all.size();
                    if (!(run(all[i]) == alone[i])) mismatches[t].push_back(all[i].name);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t)
        for (const std::string& name : mismatches[t])
            ADD_FAILURE() << "thread " << t << ": " << name << " differs from the lone run";
    EXPECT_TRUE(clptest::kernelIsClean());
}

}  // namespace
