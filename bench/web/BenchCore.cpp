// The page's benchmark, a module of its own beside the page's: the filter, kernel and host
// side the page links, timed in the browser as bench_load and bench_save time them natively.
#include <emscripten.h>

#include <cstring>
#include <vector>

#include "host/Filter.h"
#include "host/Kernel.h"
#include "host/ResultCodes.h"
#include "hostside/Conversion.h"
#include "hostside/Decoder.h"
#include "hostside/Quantize.h"
#include "hostside/RowSink.h"
#include "quorvel/Quorvel.h"
#include "web/kernel/MemoryFiles.h"

namespace {

const char kEntryFile[] = "entry.clp";
const char kSavedFile[] = "saved.clp";

std::vector<uint8_t> lastSaved;  // the last save's file, for the load to read

int32_t HOSTAPI lookAtRow(uint32_t context, BitmapDescriptor* bitmap, uint8_t* row, uint32_t, int32_t, int32_t,
                          uint32_t) {
    *reinterpret_cast<uint32_t*>(uintptr_t(context)) += row[0] ^ row[bitmap->bytesPerRow - 1];
    return 1;
}

// As the page saves, with its palette options.
int32_t saveRle8(BitmapDescriptor* bitmap) {
    quorvel::memoryFileRemove(kSavedFile);
    QuantizeSettings quantize{0, nullptr, nullptr};
    const ConversionOptions options{0, quantizeWithImageQuant, &quantize};
    SaveRequest request;
    prepareSaveRequest(&request, kSavedFile, bitmap, 8, CLP_RLE_FORMAT_CODE, &options);
    return fltSave(&request);
}

}  // namespace

extern "C" {

// The first picture of `bytes` (an 8-bit entry) into one 8-bit host bitmap, each row only
// looked at. times[i] is run i in ms.
EMSCRIPTEN_KEEPALIVE int32_t clpbenchLoad(const uint8_t* bytes, uint32_t size, int32_t width, int32_t height,
                                          int32_t runs, double* times) {
    quorvel::memoryFilePut(kEntryFile, bytes, size);
    BitmapDescriptor bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    int32_t result = hostCreateBitmap(&bitmap, BITMAP_DESCRIPTOR_SIZE, 1, width, height, 8, COLOUR_ORDER_BGR, nullptr,
                                      ROW_ORDER_BOTTOM_UP, 0, 0);
    uint32_t sink = 0;
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = kEntryFile;
    request.bitmap = &bitmap;
    request.rowCallback = lookAtRow;
    request.callbackContext = uint32_t(uintptr_t(&sink));
    request.decodeFromMemory = decodeFromMemory;
    for (int32_t i = 0; i < runs && result == RC_OK; ++i) {
        const double start = emscripten_get_now();
        result = fltLoad(&request);
        times[i] = emscripten_get_now() - start;
    }
    hostFreeBitmap(&bitmap);
    quorvel::memoryFileRemove(kEntryFile);
    return result;
}

// 8-bit indices (top row first) with a grey palette, saved with RLE8; the file stays for
// clpbenchSaved until the next save.
EMSCRIPTEN_KEEPALIVE int32_t clpbenchSave(const uint8_t* indices, int32_t width, int32_t height, int32_t runs,
                                          double* times) {
    BitmapDescriptor bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    int32_t result = hostCreateBitmap(&bitmap, BITMAP_DESCRIPTOR_SIZE, 1, width, height, 8, COLOUR_ORDER_BGR, nullptr,
                                      ROW_ORDER_BOTTOM_UP, 0, 0);
    for (int32_t y = 0; y < height && result == 1; ++y)
        std::memcpy(qvBitmapRow(&bitmap, height - 1 - y), indices + size_t(width) * size_t(y), size_t(width));
    for (int32_t i = 0; i < runs && result == RC_OK; ++i) {
        const double start = emscripten_get_now();
        result = saveRle8(&bitmap);
        times[i] = emscripten_get_now() - start;
    }
    hostFreeBitmap(&bitmap);
    lastSaved = quorvel::memoryFileContents(kSavedFile);
    quorvel::memoryFileRemove(kSavedFile);
    return result;
}

EMSCRIPTEN_KEEPALIVE const uint8_t* clpbenchSaved(void) { return lastSaved.data(); }
EMSCRIPTEN_KEEPALIVE uint32_t clpbenchSavedSize(void) { return uint32_t(lastSaved.size()); }

}  // extern "C"
