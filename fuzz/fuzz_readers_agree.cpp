// The filter and the tool's own reader on every bitmap entry of a clipboard file of any
// kind. Input: the file.
//
// Each CF_DIB entry whose payload the file holds is loaded twice, as `clp load` loads a
// picture: through the filter (the entry alone in a 0xC350 file, fltInfo's size and depth,
// the rows fltLoad delivers put into a raster by the entry's own colour masks), and by the
// tool's own reader (the header's facts, then the payload behind a BMP file header through
// readBmpFile, as `clp load` reads an NT file's bitmaps and those the filter leaves to it).
// Both take the same decision, but for the refusals either side makes by design (below);
// where both accept, they give the same size, the same depth (the filter's is the entry's
// own; indexed pictures stay indexed at it) and the same colour at every pixel. The kernel
// is clean after each.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "clp/BmpInput.h"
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
    std::string why;    // what refused it
    int32_t depth = 0;  // bits per pixel of the picture read
    clp::Raster raster;
};

bool costly(const std::vector<uint8_t>& alone) {
    clpfuzz::EntryHeader header{};
    if (!clpfuzz::readEntryHeader(alone.data(), alone.size(), 4 + 89, &header)) return false;
    return uint64_t(header.width) * header.rows > kLargestPicture ||
           rowStride(header.bitCount, header.width) * header.rows > 4 * kLargestPicture;
}

// fltInfo's answer; RC_OK with a size of no pixels is no picture either.
int32_t describe(const std::string& path, ImageInfo* info) {
    const int32_t handle = hostFileOpen(path.c_str(), FILE_OPEN_READ_ONLY, FILE_MODE_READABLE);
    require(handle != INVALID_FILE_HANDLE, "cannot open the scratch file");
    std::memset(info, 0, sizeof *info);
    InfoRequest request{};
    request.fileHandle = handle;
    request.imageInfo = info;
    const int32_t result = fltInfo(&request);
    hostFileClose(handle);
    return result;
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

// Through the filter, into a raster shaped to fltInfo's size and depth; `masks` are the
// entry's own for bit fields, null for the depth's defaults.
Reading throughFilter(const std::string& path, const ChannelMasks* masks) {
    Reading reading;
    ImageInfo info;
    const int32_t described = describe(path, &info);
    reading.why = "fltInfo " + std::to_string(described);
    if (described != RC_OK || info.width <= 0 || info.height <= 0) return reading;
    BitmapDescriptor bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    reading.why = "no host bitmap at " + std::to_string(info.bitsPerPixel) + " bits";
    if (hostCreateBitmap(&bitmap, BITMAP_DESCRIPTOR_SIZE, 1, info.width, info.height, info.bitsPerPixel,
                         COLOUR_ORDER_BGR, nullptr, ROW_ORDER_BOTTOM_UP, 0, 0) != 1)
        return reading;
    RowsIntoRaster sink;
    sink.height = bitmap.height;
    if (clp::beginRasterOfBitmap(bitmap, &reading.raster, &sink.rows, &reading.why, masks)) {
        LoadRequest request;
        prepareLoadRequest(&request, path.c_str(), &bitmap, nullptr);
        request.rowCallback = rowIntoRaster;
        request.callbackContext = uint32_t(reinterpret_cast<uintptr_t>(&sink));
        const int32_t loaded = fltLoad(&request);
        reading.accepted = loaded == kComplete;
        reading.why = "fltLoad " + std::to_string(loaded);
        if (reading.accepted) clp::copyBitmapPalette(&bitmap, &reading.raster);
    }
    reading.depth = info.bitsPerPixel;
    hostFreeBitmap(&bitmap);
    return reading;
}

// By the tool's own reader: the header's facts, then the entry as a BMP file through
// readBmpFile, which refuses a damaged run-length stream as a load does.
Reading byOwnReader(const clp::ClipboardFile& file, const clp::DirectoryEntry& entry, clp::DibFacts* facts,
                    bool* factsRead) {
    Reading reading;
    std::vector<uint8_t> bmp;
    *factsRead = clp::readEntryDibFacts(file, entry, facts, &reading.why);
    if (!*factsRead || !clp::readEntryAsBmpFile(file, entry, *facts, &bmp, &reading.why)) return reading;
    BitmapDescriptor bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    clpfuzz::reportedMessages().clear();
    reading.accepted = clp::readBmpFile(bmp, "entry", "cannot decode it", clp::StreamDamage::Refused, &bitmap) &&
                       clp::rasterFromBitmap(&bitmap, &reading.raster, &reading.why);
    if (!clpfuzz::reportedMessages().empty()) reading.why = clpfuzz::reportedMessages().back();
    reading.depth = facts->bitCount;
    hostFreeBitmap(&bitmap);
    return reading;
}

// The refusals the filter makes by design, from its own reading of the header (the tool's
// reader may take these entries or refuse them): no 32-bit bitmap and no depth outside
// 1/4/8/16/24 (2-bit indexes among them), no compression above BI_BITFIELDS (embedded JPEG
// and PNG, alpha bit fields), and a full table of 2^bits colours read behind the header
// whatever biClrUsed says, so an indexed entry that ends sooner fails its read.
const char* filterRefusalByDesign(const clpfuzz::EntryHeader& header, uint64_t length) {
    const uint32_t bits = header.bitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24) return "a depth fltLoad takes no bitmap of";
    if (header.size != 12 && header.compression > 3) return "a compression above BI_BITFIELDS";
    const bool core = header.size == 12;
    const uint64_t tableAt = core ? 12 : header.size >= 16 ? header.size : 40;
    if (bits <= 8 && tableAt + (core ? 3u : 4u) * (1u << bits) > length) return "a colour table of 2^bits cut short";
    return nullptr;
}

// The header sizes BMP files have: core, OS/2 2.x ending at any of its fields (the 40-byte
// info header and its 52- and 56-byte forms among them), V4, V5.
bool isBmpHeaderSize(uint32_t size) {
    const bool os2 = size >= 16 && size <= 64 && size % (size > 40 && size <= 48 ? 2 : 4) == 0;
    return size == 12 || os2 || size == 108 || size == 124;
}

// The refusals the tool's reader makes where the filter reads on: behind an OS/2 2.x
// header compression 3 is Huffman coding, which the tool names and refuses, where the
// filter, which knows only the Windows meaning, reads bit fields; and the BMP decoder the
// tool hands the entry to reads only the header sizes BMP files have, where the filter
// reads any other as its first 40 bytes.
const char* toolRefusal(const clpfuzz::EntryHeader& header) {
    const bool os2 = header.size >= 16 && header.size <= 64 && header.size != 40 && header.size != 52 &&
                     header.size != 56;
    if (os2 && header.compression == 3) return "OS/2 Huffman coding";
    if (!isBmpHeaderSize(header.size)) return "a header size no BMP file has";
    return nullptr;
}

void requireSameDecision(const Reading& filter, const Reading& own, const clpfuzz::EntryHeader& header,
                         uint64_t length, uint32_t index) {
    const char* byFilter = filterRefusalByDesign(header, length);
    if (byFilter != nullptr) {
        if (filter.accepted) std::fprintf(stderr, "clpfuzz: entry %u: the filter loads %s\n", index, byFilter);
        require(!filter.accepted, "the filter loads an entry it refuses by design");
        return;
    }
    if (!own.accepted && toolRefusal(header) != nullptr) return;
    if (filter.accepted == own.accepted) return;
    std::fprintf(stderr, "clpfuzz: entry %u (biSize %u, %u bits, compression %u, biClrUsed 0x%X, %llu bytes): "
                         "the filter %s (%s), the tool's reader %s (%s)\n",
                 index, header.size, header.bitCount, header.compression, header.clrUsed,
                 static_cast<unsigned long long>(length), filter.accepted ? "loads it" : "refuses it",
                 filter.why.c_str(), own.accepted ? "loads it" : "refuses it", own.why.c_str());
    require(false, "the filter and the tool's reader disagree on whether the entry loads");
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
        // A payload past the end of the file is refused by the directory's rule before
        // either reader sees it, and there are no bytes to hand the filter.
        std::vector<uint8_t> alone;
        if (!clp::readPayload(file, entry, &alone, &problem, 4 + 89)) continue;
        const std::vector<uint8_t> head = clp::oneEntryFileHead(entry);
        std::copy(head.begin(), head.end(), alone.begin());
        if (costly(alone)) continue;
        clpfuzz::EntryHeader header{};
        const bool headerHeld = clpfuzz::readEntryHeader(alone.data(), alone.size(), 4 + 89, &header);
        clp::DibFacts facts;
        bool factsRead = false;
        const Reading own = byOwnReader(file, entry, &facts, &factsRead);
        clpfuzz::requireKernelClean({}, "loading an entry by the tool's reader");
        const std::string& entryPath = clpfuzz::writeScratchFile(alone.data(), alone.size(), 1);
        const Reading filter = throughFilter(entryPath, factsRead && facts.bitFields ? &facts.masks : nullptr);
        clpfuzz::requireKernelClean({}, "loading an entry through the filter");
        // A payload too short for the header the filter reads: neither reads a picture.
        if (!headerHeld) {
            require(!filter.accepted && !own.accepted, "an entry without its header read as a picture");
            continue;
        }
        requireSameDecision(filter, own, header, entry.length, entry.index);
        compare(filter, own, entry.index);
    }
    return 0;
}
