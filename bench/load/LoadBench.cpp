// fltLoad of 8-bit pictures of width x height pixels:
// - stored rows, to a callback that only looks at each row, beside reading the file's bytes
//   (goal: within 1.3 times the read), with the kernel's peak live bytes as a counter
//   (goal: it does not grow with the picture: directory, palette and one row, so the
//   same for 4096 x 1024 as for 4096 x 4096);
// - the same rows stored top-down, delivered bottom row first (goal: at most 1.5 times the
//   bottom-up load; its peak holds one block of rows instead of one row);
// - RLE8 rows through the host's decoder, beside ImageMagick decoding the same BMP file
//   (goal: at least 5 times faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "hostside/Decoder.h"
#include "hostside/FilterLibrary.h"
#include "host/Kernel.h"
#include "host/ResultCodes.h"
#include "quorvel/Quorvel.h"
#include "tests/support/ClpBuilder.h"
#include "tests/support/FilterBeside.h"
#include "tests/support/TempFile.h"

namespace {

using clptest::Bytes;

// Bands of 32-pixel runs that move from row to row: something to compress, not a flat field.
// Widths are multiples of 4, so a row is its stride.
Bytes picture(int32_t width, int32_t height) {
    Bytes rows(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            rows[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>((x >> 5) + (y >> 3));
    return rows;
}

enum class Storage { BottomUp, TopDown, Rle8 };

Bytes packedDib(int32_t width, int32_t height, Storage storage) {
    clptest::DibFields fields = clptest::dibFields(width, storage == Storage::TopDown ? -height : height, 8);
    const Bytes rows = picture(width, height);
    fields.compression = storage == Storage::Rle8 ? 1 : 0;
    fields.pixels = storage == Storage::Rle8 ? clptest::encodeRle8Simple(rows, width, height) : rows;
    return clptest::makeDib(fields);
}

struct Files {
    clptest::TempFile clp;
    clptest::TempFile bmp;  // the same DIB as a BMP file, for ImageMagick
};

const Files& files(int32_t width, int32_t height, Storage storage) {
    static std::map<std::tuple<int32_t, int32_t, Storage>, Files> made;
    const auto key = std::make_tuple(width, height, storage);
    auto found = made.find(key);
    if (found == made.end()) {
        const Bytes dib = packedDib(width, height, storage);
        found = made.emplace(key,
                             Files{clptest::TempFile(clptest::ClpFileBuilder().dib(dib).bytes(), "bench-load"),
                                   clptest::TempFile(clptest::makeBmpFile(dib, 256), "bench-load-bmp")})
                    .first;
    }
    return found->second;
}

int32_t HOSTAPI lookAtRow(uint32_t context, BitmapDescriptor* bitmap, uint8_t* row, uint32_t, int32_t,
                          int32_t, uint32_t) {
    auto* sink = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(context));
    *sink += row[0] ^ row[bitmap->bytesPerRow - 1];
    return 1;
}

struct HostBitmap {
    HostBitmap(int32_t width, int32_t height) {
        hostCreateBitmap(&record, BITMAP_DESCRIPTOR_SIZE, 1, width, height, 8, 1, nullptr, 4, 0, 0);
    }
    ~HostBitmap() { hostFreeBitmap(&record); }
    BitmapDescriptor record{};
};

void runLoads(benchmark::State& state, Storage storage) {
    const int32_t width = static_cast<int32_t>(state.range(0));
    const int32_t height = static_cast<int32_t>(state.range(1));
    const Files& made = files(width, height, storage);
    HostBitmap bitmap(width, height);
    uint32_t sink = 0;
    LoadRequest request{};
    request.fileName = made.clp.name();
    request.bitmap = &bitmap.record;
    request.rowCallback = lookAtRow;
    request.callbackContext = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&sink));
    request.decodeFromMemory = decodeFromMemory;
    uint64_t peak = 0;
    for (auto _ : state) {
        qvResetPeakLiveBytes();
        const int32_t result = clptest::filterBesideProgram().load(&request);
        peak = qvPeakLiveBytes();
        if (result != RC_OK) state.SkipWithError("fltLoad failed");
    }
    benchmark::DoNotOptimize(sink);
    state.counters["peak_live_bytes"] = static_cast<double>(peak);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(made.clp.contents().size()));
}

void BM_FltLoadStored8Bit(benchmark::State& state) { runLoads(state, Storage::BottomUp); }
void BM_FltLoadTopDown8Bit(benchmark::State& state) { runLoads(state, Storage::TopDown); }
void BM_FltLoadRle8(benchmark::State& state) { runLoads(state, Storage::Rle8); }

const Files& filesOf(const benchmark::State& state, Storage storage) {
    return files(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)), storage);
}

void BM_ReadStoredFileBytes(benchmark::State& state) {
    const Files& made = filesOf(state, Storage::BottomUp);
    const size_t size = made.clp.contents().size();
    std::vector<uint8_t> buffer(size);
    for (auto _ : state) {
        const int32_t handle = hostFileOpen(made.clp.name(), FILE_OPEN_READ_ONLY, FILE_MODE_READABLE);
        const int32_t got = hostFileRead(handle, buffer.data(), static_cast<uint32_t>(size));
        hostFileClose(handle);
        benchmark::DoNotOptimize(buffer.data());
        if (got != static_cast<int32_t>(size)) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}

// The same bytes in row-sized reads, as fltLoad reads them.
void BM_FreadStoredFileRows(benchmark::State& state) {
    const Files& made = filesOf(state, Storage::BottomUp);
    std::vector<uint8_t> row(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        FILE* in = std::fopen(made.clp.name(), "rb");
        size_t total = 0;
        for (size_t got; (got = std::fread(row.data(), 1, row.size(), in)) > 0;) total += got;
        std::fclose(in);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(made.clp.contents().size()));
}

void BM_ImageMagickRle8Bmp(benchmark::State& state) {
    const Files& made = filesOf(state, Storage::Rle8);
    const std::string command = "/usr/bin/convert '" + made.bmp.path() + "' rgb:/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("ImageMagick failed or is missing");
    }
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({1024, 1024})->Args({4096, 1024})->Args({4096, 4096})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_FltLoadStored8Bit)->Apply(sizes);
BENCHMARK(BM_FltLoadTopDown8Bit)->Apply(sizes);
BENCHMARK(BM_ReadStoredFileBytes)->Apply(sizes);
BENCHMARK(BM_FreadStoredFileRows)->Apply(sizes);
BENCHMARK(BM_FltLoadRle8)->Apply(sizes);
BENCHMARK(BM_ImageMagickRle8Bmp)->Args({4096, 4096})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
