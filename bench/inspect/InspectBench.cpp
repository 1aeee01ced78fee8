// fltInfo walks 65,534 entries of other formats to a bitmap entry at the end of the
// directory. Beside it, the same file's bytes read in one hostFileRead and with fread:
// the goal is fltInfo within 1.5 times the read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hostside/FilterLibrary.h"
#include "host/Kernel.h"
#include "host/ResultCodes.h"
#include "tests/support/ClpBuilder.h"
#include "tests/support/FilterBeside.h"
#include "tests/support/TempFile.h"

namespace {

using clptest::Bytes;

// 65,535 entries, the bitmap entry last.
const clptest::TempFile& directoryFile() {
    // Built once, on the first call, and shared by the benchmarks; they call in here before their
    // timed loops, so the build is not measured.
    static const clptest::TempFile file = [] {
        clptest::ClpFileBuilder builder;
        // With the bitmap entry this makes 65,535, the most a u16 format count can hold; header
        // and directory take 4 + 65,535 * 89 = 5,832,619 bytes.
        for (int i = 0; i < 65534; ++i) builder.other(2, Bytes());
        clptest::DibFields fields = clptest::dibFields(640, 480, 24);
        // 640 x 480 at 24 bits would need 921,600 bytes of pixels; 16 keep the file almost
        // entirely directory.
        fields.pixels = Bytes(16);
        builder.dib(clptest::makeDib(fields));
        return clptest::TempFile(builder.bytes(), "bench-inspect");
    }();
    return file;
}

// Signed 64-bit, to multiply with the iteration count and compare with a signed read result
// without conversion surprises.
int64_t fileSize() { return static_cast<int64_t>(directoryFile().contents().size()); }

// The file is opened once outside the loop, and nothing here rewinds it between calls, so seeking
// is left to the filter.
void BM_FltInfo65535Entries(benchmark::State& state) {
    const int32_t handle = hostFileOpen(directoryFile().name(), FILE_OPEN_READ_ONLY, FILE_MODE_READABLE);
    ImageInfo info{};
    InfoRequest request{};
    request.fileHandle = handle;
    request.imageInfo = &info;
    for (auto _ : state) {
        const int32_t result = clptest::filterBesideProgram().info(&request);
        benchmark::DoNotOptimize(result);
        // `info` starts zeroed, so a width of 640 has to come from the bitmap entry behind all the
        // others.
        if (result != RC_OK || info.width != 640) state.SkipWithError("fltInfo failed");
    }
    hostFileClose(handle);
    // Counts the whole file per call, so the rate compares directly with the plain reads below.
    state.SetBytesProcessed(state.iterations() * fileSize());
}

// The vector's zero fill touches its pages before timing starts, so the loop pays for the seek and
// the read alone.
void BM_HostFileReadWholeFile(benchmark::State& state) {
    const int64_t size = fileSize();
    std::vector<uint8_t> buffer(static_cast<size_t>(size));
    const int32_t handle = hostFileOpen(directoryFile().name(), FILE_OPEN_READ_ONLY, FILE_MODE_READABLE);
    for (auto _ : state) {
        // Each read ends at the file's end; without this the next pass would come up short.
        hostFileSeek(handle, 0, 0, FILE_SEEK_FROM_START);
        const int32_t got = hostFileRead(handle, buffer.data(), static_cast<uint32_t>(size));
        benchmark::DoNotOptimize(buffer.data());
        if (got != size) state.SkipWithError("short read");
    }
    hostFileClose(handle);
    state.SetBytesProcessed(state.iterations() * size);
}

// The same read into a block made for it, as fltInfo's directory table is: the first touch
// of fresh pages is part of the cost.
void BM_HostFileReadIntoFreshBlock(benchmark::State& state) {
    const int64_t size = fileSize();
    const int32_t handle = hostFileOpen(directoryFile().name(), FILE_OPEN_READ_ONLY, FILE_MODE_READABLE);
    for (auto _ : state) {
        // Allocation and release stay inside the loop, so their cost is timed too.
        void* block = hostAlloc(static_cast<uint32_t>(size), 1, __LINE__, u"bench");
        hostFileSeek(handle, 0, 0, FILE_SEEK_FROM_START);
        const int32_t got = hostFileRead(handle, block, static_cast<uint32_t>(size));
        benchmark::DoNotOptimize(block);
        // Freed before the length check, so a short read does not leak the block.
        hostFree(block, __LINE__, u"bench");
        if (got != size) state.SkipWithError("short read");
    }
    hostFileClose(handle);
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_FreadWholeFile(benchmark::State& state) {
    const int64_t size = fileSize();
    std::vector<uint8_t> buffer(static_cast<size_t>(size));
    FILE* in = std::fopen(directoryFile().name(), "rb");
    for (auto _ : state) {
        std::fseek(in, 0, SEEK_SET);
        // An element size of 1 makes the result a byte count, comparable with the buffer's size.
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
        benchmark::DoNotOptimize(buffer.data());
        if (got != buffer.size()) state.SkipWithError("short read");
    }
    std::fclose(in);
    state.SetBytesProcessed(state.iterations() * size);
}

BENCHMARK(BM_FltInfo65535Entries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostFileReadWholeFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostFileReadIntoFreshBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreadWholeFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
