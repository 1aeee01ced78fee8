// The filter and the tool's own reader on every bitmap entry of a clipboard file of any
// kind. Input: the file.
//
// Each CF_DIB entry whose header facts the tool reads is loaded twice, as `clp load` loads
// a picture: through the filter (the entry alone in a 0xC350 file, fltInfo's size and
// depth, the rows fltLoad delivers put into a raster by the entry's own colour masks), and
// by the tool's own reader (the payload behind a BMP file header, through the host's
// decoder, as `clp load` reads an NT file's bitmaps and the 32-bit ones). Where both accept the entry they
// give the same size, the same depth (the filter's is the entry's own; indexed pictures
// stay indexed at it) and the same colour at every pixel. The kernel is clean after each.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "clp/ClipboardEntries.h"
#include "clp/KernelBitmaps.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ToolSupport.h"
#include "host/Filter.h"
#include "host/Kernel.h"
#include "host/ResultCodes.h"
#include "hostside/Decoder.h"
#include "hostside/RowSink.h"
#include "quorvel/Quorvel.h"
#include "tests/support/BytesAndPixels.h"

namespace {

using clptest::rowStride;

using clpfuzz::require;

// Pictures of more pixels than this are not loaded: ASan spends long on their blocks, and
// a small picture takes the same paths. Nor more entries than this of one file.
constexpr uint64_t kLargestPicture = 1u << 16;
constexpr size_t kEntriesLoaded = 16;
// What the row sink answers after the last row, as `clp load` stops the filter there.
constexpr int32_t kComplete = 2;

struct Reading {
    bool accepted = false;
    int32_t depth = 0;  // bits per pixel of the picture read
    clp::Raster raster;
};

bool costly(const std::vector<uint8_t>& alone) {
    clpfuzz::EntryHeader header{};
    if (!clpfuzz::readEntryHeader(alone.data(), alone.size(), 4 + 89, &header)) return false;
    return uint64_t(header.width) * header.rows > kLargestPicture ||
           rowStride(header.bitCount, header.width) * header.rows > 4 * kLargestPicture;
}

bool describe(const std::string& path, ImageInfo* info) {
    const int32_t handle = hostFileOpen(path.c_str(), FILE_OPEN_READ_ONLY, FILE_MODE_READABLE);
    require(handle != INVALID_FILE_HANDLE, "cannot open the scratch file");
    std::memset(info, 0, sizeof *info);
    InfoRequest request{};
    request.fileHandle = handle;
    request.imageInfo = info;
    const int32_t result = fltInfo(&request);
    hostFileClose(handle);
    return result == RC_OK;
}

// The rows put into the raster as the filter delivers them, as `clp load` puts them.
struct RowsIntoRaster {
    clp::RasterRows rows;
    int32_t height = 0;
    int32_t delivered = 0;
};

int32_t HOSTAPI rowIntoRaster(uint32_t context, BitmapDescriptor*, uint8_t* row, uint32_t, int32_t rowIndex,
                              int32_t rowCount, uint32_t) {
    auto* sink = reinterpret_cast<RowsIntoRaster*>(uintptr_t(context));
    if (rowCount != 1 || row == nullptr || rowIndex < 0 || rowIndex >= sink->height) return ROWSINK_ROW_OUTSIDE;
    clp::copyBitmapRow(&sink->rows, rowIndex, row);
    return ++sink->delivered == sink->height ? kComplete : 1;
}

// Through the filter, into a raster shaped to fltInfo's size and depth.
Reading throughFilter(const std::string& path, const clp::DibFacts& facts) {
    Reading reading;
    ImageInfo info;
    if (!describe(path, &info) || info.width <= 0 || info.height <= 0 ||
        uint64_t(info.width) * uint64_t(info.height) > kLargestPicture)
        return reading;
    BitmapDescriptor bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    if (hostCreateBitmap(&bitmap, BITMAP_DESCRIPTOR_SIZE, 1, info.width, info.height, info.bitsPerPixel,
                         COLOUR_ORDER_BGR, nullptr, ROW_ORDER_BOTTOM_UP, 0, 0) != 1)
        return reading;
    RowsIntoRaster sink;
    sink.height = bitmap.height;
    std::string problem;
    if (clp::beginRasterOfBitmap(bitmap, &reading.raster, &sink.rows, &problem, facts.bitFields ? &facts.masks : nullptr)) {
        LoadRequest request;
        prepareLoadRequest(&request, path.c_str(), &bitmap, nullptr);
        request.rowCallback = rowIntoRaster;
        request.callbackContext = uint32_t(reinterpret_cast<uintptr_t>(&sink));
        reading.accepted = fltLoad(&request) == kComplete;
        if (reading.accepted) clp::copyBitmapPalette(&bitmap, &reading.raster);
    }
    reading.depth = info.bitsPerPixel;
    hostFreeBitmap(&bitmap);
    return reading;
}

// By the tool's own reader: the entry as a BMP file through the host's decoder.
Reading byOwnReader(const clp::ClipboardFile& file, const clp::DirectoryEntry& entry, const clp::DibFacts& facts) {
    Reading reading;
    std::vector<uint8_t> bmp;
    std::string problem;
    if (!clp::readEntryAsBmpFile(file, entry, facts, &bmp, &problem)) return reading;
    BitmapDescriptor bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    const int32_t result =
        decodeFromMemory(bmp.data(), &bitmap, BITMAP_DESCRIPTOR_SIZE, 0, 1, uint32_t(bmp.size()), nullptr, nullptr);
    reading.accepted = result == DECODE_OK && bitmap.height > 0 && clp::rasterFromBitmap(&bitmap, &reading.raster, &problem);
    reading.depth = facts.bitCount;
    hostFreeBitmap(&bitmap);
    return reading;
}

void compare(const Reading& filter, const Reading& own, uint32_t index) {
    if (!filter.accepted || !own.accepted) return;
    const clp::Raster& a = filter.raster;
    const clp::Raster& b = own.raster;
    if (a.width != b.width || a.height != b.height || filter.depth != own.depth || a.indexBits != b.indexBits) {
        std::fprintf(stderr, "clpfuzz: entry %u: the filter gives %dx%d at %d bits (%d indexed), the tool's reader %dx%d at %d (%d)\n",
                     index, a.width, a.height, filter.depth, a.indexBits, b.width, b.height, own.depth, b.indexBits);
        require(false, "the filter and the tool's reader disagree on the size or depth");
    }
    clpfuzz::requireSameColours(a, b, "the filter and the tool's reader disagree on the colours");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = clpfuzz::writeScratchFile(data, size);
    clp::ClipboardFile file;
    std::string problem;
    if (!clp::readClipboardFile(path, &file, &problem)) return 0;
    size_t loaded = 0;
    for (const clp::DirectoryEntry& entry : file.entries) {
        if (entry.formatId != clp::FORMAT_DIB) continue;
        if (loaded++ == kEntriesLoaded) break;
        // The facts are what both readings share, as in `clp load`: an entry without them
        // is refused before either reader sees it.
        clp::DibFacts facts;
        std::vector<uint8_t> alone;
        if (!clp::readEntryDibFacts(file, entry, &facts, &problem) ||
            !clp::readPayload(file, entry, &alone, &problem, 4 + 89))
            continue;
        const std::vector<uint8_t> head = clp::oneEntryFileHead(entry);
        std::copy(head.begin(), head.end(), alone.begin());
        if (costly(alone)) continue;
        const std::string& entryPath = clpfuzz::writeScratchFile(alone.data(), alone.size(), 1);
        const Reading filter = throughFilter(entryPath, facts);
        clpfuzz::requireKernelClean({}, "loading an entry through the filter");
        const Reading own = byOwnReader(file, entry, facts);
        clpfuzz::requireKernelClean({}, "loading an entry by the tool's reader");
        compare(filter, own, entry.index);
    }
    return 0;
}
