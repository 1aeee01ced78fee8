// Saving speed, on Linux i386:
// - encodeRle8Row on rows of 4096 bytes of three kinds, beside memcpy of the same bytes
//   (goals: at least 2.5 GB/s on photographic rows, 10 GB/s on flat rows), with each scan
//   the CPU runs on the photographic rows;
// - fltSave in RLE8 mode of a 4096 x 4096 8-bit picture through the host's conversion
//   functions, beside ImageMagick writing the same pixels as an RLE8 BMP (goal: faster;
//   aim: within 1.5 times the uncompressed save),
//   and the uncompressed save beside writing the same bytes with the kernel.
//
// Rows (`makeRow`), each row of a picture drawn with its own seed:
// - flat: one value;
// - photographic: a smooth gradient, 64 + 128 * x / width plus a slow wave of 12 levels,
//   with mild noise of -4 to +4 levels, uniform and independent per pixel. That gives
//   about 11% equal neighbours and 0.098 runs per byte (mean run 2.1 bytes): unrepeated
//   stretches of about ten bytes between short runs. Photographs converted to grey
//   measure 11-19% equal neighbours and 0.086-0.096 runs per byte (mean run 2.3-3.0),
//   and the runs per byte are what the encoder's time follows. The same gradient under
//   other noise levels is measured too (PhotographicRowsByNoise/n: -n to +n levels);
// - noise: uniform random bytes, no runs at all.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Common/Rle8Encoder.h"
#include "host/Kernel.h"
#include "host/ResultCodes.h"
#include "hostside/Conversion.h"
#include "hostside/FilterLibrary.h"
#include "quorvel/Quorvel.h"
#include "tests/support/FilterBeside.h"
#include "tests/support/TempFile.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kRowBytes = 4096;
constexpr int32_t kPictureSize = 4096;
constexpr int32_t kRowsPerPass = 64;  // distinct rows per pass, 256 KiB in all

enum class RowKind { Flat, Photographic, Noise };

constexpr int kPhotographicNoise = 4;

Bytes makeRow(RowKind kind, int32_t width, uint32_t seed, int noiseLevels = kPhotographicNoise) {
    std::mt19937 random(seed);
    Bytes row(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x) {
        switch (kind) {
        case RowKind::Flat: row[x] = 0x80; break;
        case RowKind::Noise: row[x] = static_cast<uint8_t>(random()); break;
        case RowKind::Photographic: {
            const double gradient = 64.0 + 128.0 * x / width +
                                    12.0 * std::sin((x + seed * 7.0) / 300.0);
            const int noise = static_cast<int>(random() % (2 * noiseLevels + 1)) - noiseLevels;
            row[x] = static_cast<uint8_t>(static_cast<int>(gradient) + noise);
            break;
        }
        }
    }
    return row;
}

std::vector<Bytes> makeRows(RowKind kind, int noiseLevels = kPhotographicNoise) {
    std::vector<Bytes> rows;
    for (int32_t i = 0; i < kRowsPerPass; ++i)
        rows.push_back(makeRow(kind, kRowBytes, uint32_t(i), noiseLevels));
    return rows;
}

// Runs of two or more equal bytes per row byte.
double runsPerByte(const std::vector<Bytes>& rows) {
    size_t runs = 0, bytes = 0;
    for (const Bytes& row : rows) {
        for (size_t i = 0; i + 1 < row.size(); ++i)
            runs += row[i] == row[i + 1] && (i == 0 || row[i - 1] != row[i]);
        bytes += row.size();
    }
    return double(runs) / double(bytes);
}

double equalNeighbours(const std::vector<Bytes>& rows) {
    size_t equal = 0, pairs = 0;
    for (const Bytes& row : rows) {
        for (size_t i = 0; i + 1 < row.size(); ++i) equal += row[i] == row[i + 1];
        pairs += row.size() - 1;
    }
    return double(equal) / double(pairs);
}

// The scan encodeRle8Row chooses, or the one given.
int32_t encodeWith(const Rle8Scan* scan, uint8_t* destination, const Bytes& row, uint32_t* length) {
    return scan != nullptr ? encodeRle8RowWith(*scan, destination, row.data(), kRowBytes, length, 0)
                           : encodeRle8Row(destination, row.data(), kRowBytes, length, 0);
}

void encodeRows(benchmark::State& state, RowKind kind, int noiseLevels = kPhotographicNoise,
                const Rle8Scan* scan = nullptr) {
    const std::vector<Bytes> rows = makeRows(kind, noiseLevels);
    Bytes destination(2 * kRowBytes + 2);
    uint64_t encodedBytes = 0;
    for (auto _ : state) {
        for (const Bytes& row : rows) {
            uint32_t length = 0;
            if (encodeWith(scan, destination.data(), row, &length) != RC_OK)
                state.SkipWithError("encoder failed");
            encodedBytes += length;
            benchmark::DoNotOptimize(destination.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * kRowsPerPass * int64_t{kRowBytes});
    state.counters["encoded_per_source_byte"] =
        double(encodedBytes) / double(state.iterations() * kRowsPerPass * int64_t{kRowBytes});
    state.counters["equal_neighbours"] = equalNeighbours(rows);
    state.counters["runs_per_byte"] = runsPerByte(rows);
}

void copyRows(benchmark::State& state, RowKind kind) {
    const std::vector<Bytes> rows = makeRows(kind);
    Bytes destination(2 * kRowBytes + 2);
    for (auto _ : state) {
        for (const Bytes& row : rows) {
            std::memcpy(destination.data(), row.data(), kRowBytes);
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(state.iterations() * kRowsPerPass * int64_t{kRowBytes});
}

void BM_EncodeRle8FlatRows(benchmark::State& state) { encodeRows(state, RowKind::Flat); }
void BM_EncodeRle8PhotographicRows(benchmark::State& state) { encodeRows(state, RowKind::Photographic); }
// The same gradient under noise of -n to +n levels, n the argument.
void BM_EncodeRle8PhotographicRowsByNoise(benchmark::State& state) {
    encodeRows(state, RowKind::Photographic, static_cast<int>(state.range(0)));
}
// Each scan the CPU runs, the argument its place in kRle8Scans (0 word, 1 SSE2, 2 AVX2).
void BM_EncodeRle8PhotographicRowsWith(benchmark::State& state) {
    const Rle8Scan scan = kRle8Scans[state.range(0)];
    if (!rle8ScanRuns(scan)) {
        state.SkipWithError("this CPU has no such scan");
        return;
    }
    encodeRows(state, RowKind::Photographic, kPhotographicNoise, &scan);
}
void BM_EncodeRle8NoiseRows(benchmark::State& state) { encodeRows(state, RowKind::Noise); }
void BM_MemcpyFlatRows(benchmark::State& state) { copyRows(state, RowKind::Flat); }
void BM_MemcpyPhotographicRows(benchmark::State& state) { copyRows(state, RowKind::Photographic); }
void BM_MemcpyNoiseRows(benchmark::State& state) { copyRows(state, RowKind::Noise); }

// ---- whole saves

// The photographic picture as a kernel bitmap, and its pixels as a raw grey file.
struct Picture {
    Picture() {
        hostCreateBitmap(&record, BITMAP_DESCRIPTOR_SIZE, 1, kPictureSize, kPictureSize, 8, 1,
                         nullptr, ROW_ORDER_BOTTOM_UP, 0, 0);
        std::ofstream out(raw.path(), std::ios::binary);
        // ImageMagick's gray: input is top row first; the kernel's row 0 is the bottom row.
        for (int32_t y = 0; y < kPictureSize; ++y) {
            const Bytes row = makeRow(RowKind::Photographic, kPictureSize, uint32_t(y));
            std::memcpy(qvBitmapRow(&record, kPictureSize - 1 - y), row.data(), row.size());
            out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
        }
    }
    ~Picture() { hostFreeBitmap(&record); }
    BitmapDescriptor record{};
    clptest::TempFile raw = clptest::TempFile::unused("bench-save-raw");
};

Picture& picture() {
    static Picture made;
    return made;
}

void saveWith(benchmark::State& state, int32_t formatCode) {
    const clptest::TempFile out = clptest::TempFile::unused("bench-save");
    SaveRequest request;
    prepareSaveRequest(&request, out.name(), &picture().record, 8, formatCode);
    for (auto _ : state) {
        std::remove(out.name());
        if (clptest::filterBesideProgram().save(&request) != RC_OK) state.SkipWithError("fltSave failed");
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kPictureSize} * kPictureSize);
    state.counters["file_bytes"] = double(out.contents().size());
}

void BM_FltSaveRle8(benchmark::State& state) { saveWith(state, CLP_RLE_FORMAT_CODE); }
void BM_FltSaveStored8Bit(benchmark::State& state) { saveWith(state, CLP_FORMAT_CODE); }

// The stored file's bytes written row by row with the kernel, as the uncompressed save writes.
void BM_KernelWriteOfTheSameRows(benchmark::State& state) {
    const clptest::TempFile out = clptest::TempFile::unused("bench-save-write");
    for (auto _ : state) {
        std::remove(out.name());
        const int32_t file = hostFileOpen(out.name(), FILE_OPEN_READ_WRITE_CREATE, FILE_MODE_WRITABLE);
        for (int32_t y = 0; y < kPictureSize; ++y)
            hostFileWrite(file, qvBitmapRow(&picture().record, y), kPictureSize);
        hostFileClose(file);
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kPictureSize} * kPictureSize);
}

void BM_ImageMagickRle8Bmp(benchmark::State& state) {
    const clptest::TempFile out = clptest::TempFile::unused("bench-save-magick");
    // Without -type Palette ImageMagick writes grey as a 24-bit BMP and ignores -compress.
    const std::string command = "/usr/bin/convert -size 4096x4096 -depth 8 'gray:" +
                                picture().raw.path() + "' -type Palette -compress RLE 'BMP3:" +
                                out.path() + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("ImageMagick failed or is missing");
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kPictureSize} * kPictureSize);
    const Bytes bmp = out.contents();
    state.counters["file_bytes"] = double(bmp.size());
    // biCompression of the BMP written: 1 when it really is RLE8.
    state.counters["bmp_compression"] = bmp.size() >= 34 ? double(bmp[30]) : -1.0;
}

BENCHMARK(BM_EncodeRle8FlatRows);
BENCHMARK(BM_MemcpyFlatRows);
BENCHMARK(BM_EncodeRle8PhotographicRows);
BENCHMARK(BM_MemcpyPhotographicRows);
BENCHMARK(BM_EncodeRle8PhotographicRowsByNoise)->Arg(0)->Arg(1)->Arg(2)->Arg(8)->Arg(16);
BENCHMARK(BM_EncodeRle8PhotographicRowsWith)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_EncodeRle8NoiseRows);
BENCHMARK(BM_MemcpyNoiseRows);
BENCHMARK(BM_FltSaveRle8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageMagickRle8Bmp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FltSaveStored8Bit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KernelWriteOfTheSameRows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
