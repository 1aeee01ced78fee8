// fltLoad of 8-bit pictures of width x height pixels:
// - stored rows, to a callback that only looks at each row, beside reading the file's bytes
//   (goal: within 1.3 times the read), with the kernel's peak live bytes as a counter
//   (goal: it does not grow with the picture: directory, palette and one row, so the
//   same for 4096 x 1024 as for 4096 x 4096);
// - the same rows stored top-down, delivered bottom row first (goal: at most 1.5 times the
//   bottom-up load; its peak holds one block of rows instead of one row);
// - RLE8 rows through the host's decoder, beside ImageMagick decoding the same BMP file
//   (goal: at least 5 times faster);
// - the host's decoder alone (decodeFromMemory of a BMP file in memory) on photographic and
//   flat pictures of 4096 x 4096, RLE8 and RLE4 (goal: at least 1.5 GB/s of output), into
//   fresh pages and into memory the heap hands back;
// - a text entry of 1 MB (20,000 lines) measured and drawn beside one of 10 KB (200 lines)
//   (goal: time linear in the size, so the ratio about 100).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <algorithm>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "Common/Rle8Encoder.h"
#include "hostside/Decoder.h"
#include "hostside/FilterLibrary.h"
#include "hostside/ResultNames.h"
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

// ---- the host's decoder alone

constexpr int32_t kDecodeSize = 4096;

// The save benchmark's photographic rows: a gradient with a slow wave and noise of -4 to
// +4 levels (about 0.1 runs per byte); flat rows are one value.
uint8_t photographicPixel(int32_t x, int32_t y, std::mt19937& random) {
    const double gradient = 64.0 + 128.0 * x / kDecodeSize + 12.0 * std::sin((x + y * 7.0) / 300.0);
    return static_cast<uint8_t>(static_cast<int>(gradient) + static_cast<int>(random() % 9) - 4);
}

// RLE8 by the filter's own encoder, as a save writes it.
Bytes rle8Stream(bool flat) {
    std::mt19937 random(1);
    Bytes row(kDecodeSize), codes(2 * kDecodeSize + 2), stream;
    for (int32_t y = 0; y < kDecodeSize; ++y) {
        for (int32_t x = 0; x < kDecodeSize; ++x) row[x] = flat ? 0x80 : photographicPixel(x, y, random);
        uint32_t length = 0;
        encodeRle8Row(codes.data(), row.data(), kDecodeSize, &length, y + 1 == kDecodeSize);
        stream.insert(stream.end(), codes.begin(), codes.begin() + length);
    }
    return stream;
}

// RLE4 of 4-bit rows (the photographic levels' top nibble, noise of one level): runs of
// equal bytes as encoded runs, the bytes between as absolute runs.
void appendRle4Row(Bytes& stream, const Bytes& row) {
    const size_t bytes = row.size();
    for (size_t x = 0; x < bytes;) {
        size_t run = 1;
        while (x + run < bytes && run < 127 && row[x + run] == row[x]) ++run;
        if (run >= 2 || bytes - x < 2) {
            stream.insert(stream.end(), {static_cast<uint8_t>(2 * run), row[x]});
            x += run;
            continue;
        }
        size_t stretch = 2;
        while (x + stretch < bytes && stretch < 127 &&
               (x + stretch + 1 >= bytes || row[x + stretch] != row[x + stretch + 1]))
            ++stretch;
        stream.insert(stream.end(), {0, static_cast<uint8_t>(2 * stretch)});
        stream.insert(stream.end(), row.begin() + x, row.begin() + x + stretch);
        if (stretch % 2 != 0) stream.push_back(0);
        x += stretch;
    }
}

Bytes rle4Stream(bool flat) {
    std::mt19937 random(1);
    Bytes row(kDecodeSize / 2), stream;
    for (int32_t y = 0; y < kDecodeSize; ++y) {
        for (int32_t x = 0; x < kDecodeSize; x += 2) {
            auto level = [&](int32_t at) {
                return flat ? 8 : std::clamp((photographicPixel(at, y, random) >> 4) + int(random() % 3) - 1, 0, 15);
            };
            row[x / 2] = static_cast<uint8_t>(level(x) << 4 | level(x + 1));
        }
        appendRle4Row(stream, row);
        stream.insert(stream.end(), {0, static_cast<uint8_t>(y + 1 == kDecodeSize ? 1 : 0)});
    }
    return stream;
}

enum class DecodeKind { Rle8Photographic, Rle8Flat, Rle4Photographic, Rle4Flat };

const Bytes& decodeInput(DecodeKind kind) {
    static std::map<DecodeKind, Bytes> made;
    auto found = made.find(kind);
    if (found != made.end()) return found->second;
    const bool rle4 = kind == DecodeKind::Rle4Photographic || kind == DecodeKind::Rle4Flat;
    const bool flat = kind == DecodeKind::Rle8Flat || kind == DecodeKind::Rle4Flat;
    clptest::DibFields fields = clptest::dibFields(kDecodeSize, kDecodeSize, rle4 ? 4 : 8, rle4 ? 2 : 1);
    fields.pixels = rle4 ? rle4Stream(flat) : rle8Stream(flat);
    return made.emplace(kind, clptest::makeBmpFile(clptest::makeDib(fields), rle4 ? 16 : 256)).first->second;
}

// Argument 0: each picture in fresh pages, as the heap maps a block this large by default,
// so the VM's page faults are part of the time. Argument 1: the heap keeps freed memory, so
// each picture reuses the last one's (zeroed again by the kernel's allocation).
void decodePictures(benchmark::State& state, DecodeKind kind) {
    const Bytes& file = decodeInput(kind);
    const bool reuse = state.range(0) != 0;
    if (reuse) {
        mallopt(M_MMAP_THRESHOLD, 256 << 20);
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
    }
    uint64_t outputBytes = 0;
    for (auto _ : state) {
        BitmapDescriptor record{};
        const int32_t result = decodeFromMemory(file.data(), &record, BITMAP_DESCRIPTOR_SIZE, 0, 1,
                                                static_cast<uint32_t>(file.size()), nullptr, nullptr);
        if (result != DECODE_OK) state.SkipWithError(describeResult(result).c_str());
        outputBytes = uint64_t(uint32_t(record.bytesPerRow)) * uint32_t(record.height);
        hostFreeBitmap(&record);
    }
    if (reuse) {
        mallopt(M_MMAP_THRESHOLD, 128 << 10);
        mallopt(M_TRIM_THRESHOLD, 128 << 10);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(outputBytes));
    state.counters["stream_bytes"] = double(file.size());
}

void BM_DecodeRle8Photographic(benchmark::State& state) { decodePictures(state, DecodeKind::Rle8Photographic); }
void BM_DecodeRle8Flat(benchmark::State& state) { decodePictures(state, DecodeKind::Rle8Flat); }
void BM_DecodeRle4Photographic(benchmark::State& state) { decodePictures(state, DecodeKind::Rle4Photographic); }
void BM_DecodeRle4Flat(benchmark::State& state) { decodePictures(state, DecodeKind::Rle4Flat); }

// memset of a fresh block of the 8-bit picture's size: what touching the output costs.
void BM_TouchFreshPicture(benchmark::State& state) {
    const size_t size = size_t(kDecodeSize) * kDecodeSize;
    for (auto _ : state) {
        void* block = std::calloc(size, 1);
        std::memset(block, 1, size);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}

// ---- text entries

// `lines` lines of 50 printable characters, each ended by CR LF: 52 bytes a line.
const clptest::TempFile& textFile(int32_t lines) {
    static std::map<int32_t, clptest::TempFile> made;
    auto found = made.find(lines);
    if (found != made.end()) return found->second;
    std::string text;
    for (int32_t i = 0; i < lines; ++i) {
        for (int32_t c = 0; c < 50; ++c) text.push_back(static_cast<char>(' ' + (i * 7 + c * 3) % 95));
        text += "\r\n";
    }
    return made.emplace(lines, clptest::TempFile(clptest::ClpFileBuilder().text(text).bytes(), "bench-text"))
        .first->second;
}

// fltInfo measures the entry, the host makes a 1-bit picture of that size, fltLoad draws
// the text into it and hands its rows over.
void BM_TextEntryMeasuredAndDrawn(benchmark::State& state) {
    const clptest::TempFile& file = textFile(static_cast<int32_t>(state.range(0)));
    uint32_t sink = 0;
    for (auto _ : state) {
        ImageInfo info{};
        InfoRequest inform{};
        inform.fileHandle = hostFileOpen(file.name(), FILE_OPEN_READ_ONLY, FILE_MODE_READABLE);
        inform.imageInfo = &info;
        const int32_t measured = clptest::filterBesideProgram().info(&inform);
        hostFileClose(inform.fileHandle);
        BitmapDescriptor record{};
        hostCreateBitmap(&record, BITMAP_DESCRIPTOR_SIZE, 1, info.width, info.height, 1, 1, nullptr, 4, 0, 0);
        LoadRequest request{};
        request.fileName = file.name();
        request.bitmap = &record;
        request.rowCallback = lookAtRow;
        request.callbackContext = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&sink));
        request.decodeFromMemory = decodeFromMemory;
        const int32_t drawn = clptest::filterBesideProgram().load(&request);
        hostFreeBitmap(&record);
        if (measured != RC_OK || drawn != RC_OK) state.SkipWithError("fltInfo or fltLoad failed");
        state.counters["width"] = info.width;
        state.counters["height"] = info.height;
    }
    benchmark::DoNotOptimize(sink);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.contents().size()));
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({1024, 1024})->Args({4096, 1024})->Args({4096, 4096})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_FltLoadStored8Bit)->Apply(sizes);
BENCHMARK(BM_FltLoadTopDown8Bit)->Apply(sizes);
BENCHMARK(BM_ReadStoredFileBytes)->Apply(sizes);
BENCHMARK(BM_FreadStoredFileRows)->Apply(sizes);
BENCHMARK(BM_FltLoadRle8)->Apply(sizes);
BENCHMARK(BM_DecodeRle8Photographic)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeRle8Flat)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeRle4Photographic)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeRle4Flat)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextEntryMeasuredAndDrawn)->Arg(200)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TouchFreshPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageMagickRle8Bmp)->Args({4096, 4096})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
