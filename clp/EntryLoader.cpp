#include "clp/EntryLoader.h"

#include <cstring>

#include "clp/KernelBitmaps.h"
#include "host/Kernel.h"
#include "host/ResultCodes.h"
#include "hostside/BmpLayout.h"
#include "hostside/ResultNames.h"
#include "hostside/RowSink.h"

namespace clp {
namespace {

// What the row sink answers after the first image's last row. The filter hands every
// usable entry to the same bitmap, and a later one would repaint its rows and palette, so
// the load is stopped there; any value but 1 stops it and comes back from fltLoad.
constexpr int32_t kFirstImageComplete = 2;

void say(const EntryLoaderHost& host, const std::string& note) {
    if (host.note) host.note(note);
}

LoadProblem coded(const std::string& text, int32_t result) {
    LoadProblem problem;
    problem.text = text;
    problem.coded = true;
    problem.result = result;
    return problem;
}

LoadProblem plain(const std::string& text, bool aboutEntry = false) {
    LoadProblem problem;
    problem.text = text;
    problem.aboutEntry = aboutEntry;
    return problem;
}

// The filter refuses 32-bit host bitmaps, and alpha bit fields, as it was made to.
bool filterRefusesByDesign(int32_t result, const DibFacts& facts) {
    return (result == RC_UNSUPPORTED_DEPTH && facts.bitCount == 32) ||
           (result == RC_BAD_COMPRESSION && facts.compression == hostside::bmp::COMPRESSION_ALPHABITFIELDS);
}

// The rows of one load, put into the raster as the filter delivers them: the kernel
// bitmap is the load's record and palette, its pixels never touched (so never paged in).
struct RowsIntoRaster {
    RasterRows rows;
    int32_t height = 0;
    int32_t delivered = 0;
};

int32_t HOSTAPI rowIntoRaster(uint32_t context, BitmapDescriptor*, uint8_t* row, uint32_t, int32_t rowIndex,
                              int32_t rowCount, uint32_t) {
    auto* sink = reinterpret_cast<RowsIntoRaster*>(uintptr_t(context));
    if (rowCount != 1) return ROWSINK_BAD_ROW_COUNT;
    if (row == nullptr) return ROWSINK_NO_BITMAP;
    if (rowIndex < 0 || rowIndex >= sink->height) return ROWSINK_ROW_OUTSIDE;
    copyBitmapRow(&sink->rows, rowIndex, row);
    return ++sink->delivered == sink->height ? kFirstImageComplete : 1;
}

// fltLoad of the first image, shaped to `bitmap`: RC_OK once its last row is in.
int32_t loadRows(const EntryLoaderHost& host, const char* kernelName, BitmapDescriptor* bitmap, RowsIntoRaster* sink) {
    sink->height = bitmap->height;
    LoadRequest request;
    prepareLoadRequest(&request, kernelName, bitmap, nullptr);
    request.rowCallback = rowIntoRaster;
    request.callbackContext = uint32_t(reinterpret_cast<uintptr_t>(sink));
    const int32_t result = host.load(&request);
    if (result == kFirstImageComplete) return RC_OK;
    return result == RC_OK ? RC_READ_FAILED : result;  // fewer rows than the description's
}

}  // namespace

int32_t describeKernelFile(FltInfoFunction info, const char* kernelName, ImageInfo* image, bool* notOpened) {
    std::memset(image, 0, sizeof *image);
    const int32_t handle = hostFileOpen(kernelName, FILE_OPEN_READ_ONLY, FILE_MODE_READABLE);
    if (notOpened != nullptr) *notOpened = handle == INVALID_FILE_HANDLE;
    if (handle == INVALID_FILE_HANDLE) return RC_OPEN_FAILED;
    InfoRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileHandle = handle;
    request.imageInfo = image;
    const int32_t result = info(&request);
    hostFileClose(handle);
    return result;
}

bool readEntryForLoad(const ClipboardFile& file, const DirectoryEntry& entry, EntryReading* reading,
                      std::string* problem) {
    reading->file = &file;
    reading->entry = &entry;
    reading->bitmap = entry.formatId == FORMAT_DIB;
    return !reading->bitmap || readEntryDibFacts(file, entry, &reading->facts, problem);
}

bool decodeEntryWithoutFilter(const EntryLoaderHost& host, const EntryReading& reading, Raster* raster,
                              LoadProblem* problem) {
    std::vector<uint8_t> bmp;
    std::string why;
    if (!readEntryAsBmpFile(*reading.file, *reading.entry, reading.facts, &bmp, &why)) {
        *problem = plain("cannot decode " + why);
        return false;
    }
    BitmapDescriptor bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    bool ok = host.decodeBmp(bmp, &bitmap, problem);
    bmp = std::vector<uint8_t>();  // the picture is in the bitmap now
    if (ok && !rasterFromBitmap(&bitmap, raster, &why)) {
        *problem = plain(why);
        ok = false;
    }
    hostFreeBitmap(&bitmap);
    return ok;
}

bool loadEntryPicture(const EntryLoaderHost& host, const char* kernelName, const EntryReading& reading,
                      Raster* raster, LoadProblem* problem) {
    const DibFacts& facts = reading.facts;
    const char* leftKind = reading.bitmap && host.leftToHost ? host.leftToHost(facts) : nullptr;
    if (leftKind != nullptr) {
        say(host, std::string("the filter does not load this entry, ") + leftKind +
                      "; decoded by the tool's own BMP reader, without the filter");
        return decodeEntryWithoutFilter(host, reading, raster, problem);
    }
    ImageInfo info;
    std::memset(&info, 0, sizeof info);
    if (!host.describe(&info, problem)) return false;
    // fltInfo reads the same header as the tool's reader; a difference means the entry is
    // not what the tool would write the picture of.
    const std::string difference = reading.bitmap ? describedDifferently(info, facts) : std::string();
    if (!difference.empty()) {
        *problem = plain("cannot load it: " + difference, true);
        return false;
    }
    BitmapDescriptor bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    const int32_t created = hostCreateBitmap(&bitmap, BITMAP_DESCRIPTOR_SIZE, 1, info.width, info.height,
                                             info.bitsPerPixel, COLOUR_ORDER_BGR, nullptr, ROW_ORDER_BOTTOM_UP, 0, 0);
    if (created != 1) {
        *problem = coded("cannot prepare a bitmap of " + std::to_string(info.width) + " x " +
                             std::to_string(info.height) + " at " + std::to_string(info.bitsPerPixel) + " bpp",
                         created);
        return false;
    }
    // The filter hands bit-field rows on as stored; their masks say what they mean.
    const ChannelMasks* masks = reading.bitmap && facts.bitFields ? &facts.masks : nullptr;
    RowsIntoRaster sink;
    std::string why;
    bool ok = beginRasterOfBitmap(bitmap, raster, &sink.rows, &why, masks);
    if (!ok) *problem = plain(why);
    const int32_t result = ok ? loadRows(host, kernelName, &bitmap, &sink) : RC_OK;
    const bool refused = ok && result != RC_OK && reading.bitmap && filterRefusesByDesign(result, facts);
    if (ok && result != RC_OK && !refused) *problem = coded("cannot load", result);
    ok = ok && result == RC_OK;
    if (ok) copyBitmapPalette(&bitmap, raster);
    hostFreeBitmap(&bitmap);
    if (!refused) return ok;
    say(host, "the filter does not load this " + std::to_string(facts.bitCount) + "-bit entry (" +
                  findResultName(result)->name + "); decoded by the tool's own BMP reader, without the filter");
    *raster = Raster();
    return decodeEntryWithoutFilter(host, reading, raster, problem);
}

}  // namespace clp
