// A second filter library for the tool's tests. It answers the same whatever the file, so
// a test can tell from the tool's output that the tool called it and not the real one:
// fltInfo describes a 6 x 4, 8-bit image named "Fixed", fltLoad delivers rows whose byte
// x of row i is 40 i + x, fltSave refuses with a code of its own. A file whose name holds
// "crash", or any file when CLP_FIXED_FILTER_CRASH is set, makes fltLoad and fltSave
// abort, as a filter that crashes would.
#include <cstdlib>
#include <cstring>

#include "host/Filter.h"
#include "host/ResultCodes.h"

namespace {

constexpr int32_t kWidth = 6;
constexpr int32_t kHeight = 4;
constexpr int32_t kSaveRefusal = -1234;

bool shouldCrash(const char* fileName) {
    return std::strstr(fileName, "crash") != nullptr || std::getenv("CLP_FIXED_FILTER_CRASH") != nullptr;
}

}  // namespace

extern "C" {

int32_t HOSTAPI fltInfo(InfoRequest* request) {
    ImageInfo* info = request->imageInfo;
    info->width = kWidth;
    info->height = kHeight;
    info->bitsPerPixel = 8;
    info->imageSize = 8 * kHeight;
    const char16_t name[] = u"Fixed";
    std::memcpy(info->compressionName, name, sizeof name);
    info->rowOrder = ROW_ORDER_BOTTOM_UP;
    info->colourOrder = COLOUR_ORDER_BGR;
    info->formatCode = CLP_FORMAT_CODE;
    return RC_OK;
}

int32_t HOSTAPI fltLoad(LoadRequest* request) {
    if (shouldCrash(request->fileName)) std::abort();
    uint8_t row[8] = {};
    for (int32_t i = 0; i < kHeight; ++i) {
        for (int32_t x = 0; x < kWidth; ++x) row[x] = uint8_t(40 * i + x);
        const uint32_t flags = ROW_FLAGS_EVERY | (i == 0 ? uint32_t(ROW_FLAG_FIRST) : 0u) |
                               (i == kHeight - 1 ? uint32_t(ROW_FLAG_LAST) : 0u);
        const int32_t result = request->rowCallback(request->callbackContext, request->bitmap, row, flags, i, 1,
                                                    request->callbackUserData);
        if (result != 1) return result;
    }
    return RC_OK;
}

int32_t HOSTAPI fltSave(SaveRequest* request) {
    if (shouldCrash(request->fileName)) std::abort();
    return kSaveRefusal;
}
}
