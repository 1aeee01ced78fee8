/*
 * Ties a load request to a RowSink: prepareLoadRequest stores the sink's address as the callback
 * context, and rowSinkCallback turns it back into the sink on each call. There the row is checked
 * and copied, the stop settings are applied, and the call is logged with its answer.
 */
#include "hostside/RowSink.h"

#include <cstring>

#include "hostside/Decoder.h"
#include "quorvel/Quorvel.h"

namespace {

// The context is 32 bits wide, so the sink's address must fit in that, and the sink must outlive
// the load.
RowSink* sinkOf(uint32_t callbackContext) {
    return reinterpret_cast<RowSink*>(uintptr_t(callbackContext));
}

// Must run before the call is logged: with three entries in the log, this is call 3.
bool stopsHere(const RowSink& sink, int32_t rowIndex) {
    const auto callNumber = int32_t(sink.calls.size());
    return (sink.stopAtCall >= 0 && callNumber == sink.stopAtCall) ||
           (sink.stopAtRow >= 0 && rowIndex == sink.stopAtRow);
}

int32_t copyRow(BitmapDescriptor* bitmap, const uint8_t* row, int32_t rowIndex, int32_t rowCount) {
    if (rowCount != 1) return ROWSINK_BAD_ROW_COUNT;
    // A negative bytesPerRow would turn into a huge size_t in the memcpy.
    if (bitmap == nullptr || row == nullptr || bitmap->bytesPerRow <= 0) return ROWSINK_NO_BITMAP;
    if (rowIndex < 0 || rowIndex >= bitmap->height) return ROWSINK_ROW_OUTSIDE;
    uint8_t* target = qvBitmapRow(bitmap, rowIndex);
    if (target == nullptr) return ROWSINK_NO_BITMAP;
    std::memcpy(target, row, size_t(bitmap->bytesPerRow));
    return 1;
}

}  // namespace

int32_t HOSTAPI rowSinkCallback(uint32_t callbackContext, BitmapDescriptor* bitmap, uint8_t* row,
                                uint32_t flags, int32_t rowIndex, int32_t rowCount,
                                uint32_t callbackUserData) {
    RowSink* sink = sinkOf(callbackContext);
    if (sink == nullptr) return ROWSINK_NO_SINK;
    int32_t result = sink->copyRows ? copyRow(bitmap, row, rowIndex, rowCount) : 1;
    // A copy error takes precedence over a stop at the same row.
    if (result == 1 && stopsHere(*sink, rowIndex)) result = sink->stopValue;
    sink->calls.push_back(RowSinkCall{callbackContext, bitmap, flags, rowIndex, rowCount,
                                      callbackUserData, result});
    return result;
}

void prepareLoadRequest(LoadRequest* request, const char* fileName, BitmapDescriptor* bitmap,
                        RowSink* sink, uint32_t userData) {
    std::memset(request, 0, sizeof *request);
    request->fileName = fileName;
    request->bitmap = bitmap;
    request->rowCallback = rowSinkCallback;
    request->callbackContext = uint32_t(reinterpret_cast<uintptr_t>(sink));
    request->callbackUserData = userData;
    request->decodeFromMemory = decodeFromMemory;
}
