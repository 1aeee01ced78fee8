// The host's row callback: it copies each row the filter delivers into the request's
// bitmap, keeps a log of the calls, and can be told to stop the load at a chosen row.
#pragma once

#include <cstdint>
#include <vector>

#include "host/Records.h"

// Results of rowSinkCallback besides 1 and a chosen stop value.
enum : int32_t {
    ROWSINK_NO_SINK = -221,        // callbackContext names no RowSink
    ROWSINK_NO_BITMAP = -222,      // the row came with no bitmap, or one holding no image
    ROWSINK_ROW_OUTSIDE = -223,    // the row index lies outside the bitmap
    ROWSINK_BAD_ROW_COUNT = -224,  // a call carrying other than one row
};

struct RowSinkCall {
    uint32_t callbackContext;
    BitmapDescriptor* bitmap;
    uint32_t flags;
    int32_t rowIndex;
    int32_t rowCount;
    uint32_t callbackUserData;
    int32_t result;  // what the callback answered
};

struct RowSink {
    std::vector<RowSinkCall> calls;
    // The call answers `stopValue` instead of 1 when it is the call numbered `stopAtCall`
    // (from 0, over all entries of a load) or carries row `stopAtRow`; -1 turns either off.
    // The row that stops the load is still copied.
    int32_t stopAtCall = -1;
    int32_t stopAtRow = -1;
    int32_t stopValue = 0;
    bool copyRows = true;  // false: only log
};

// A RowCallback: callbackContext is the RowSink's address. Copies the row's bytesPerRow
// bytes into row `rowIndex` of `bitmap` (numbered as hostGetBitmapRow numbers them).
int32_t HOSTAPI rowSinkCallback(uint32_t callbackContext, BitmapDescriptor* bitmap, uint8_t* row,
                                uint32_t flags, int32_t rowIndex, int32_t rowCount,
                                uint32_t callbackUserData);

// Zero-fills `request` and sets the file name, bitmap, rowSinkCallback with `sink` as its
// context, `userData`, and decodeFromMemory.
void prepareLoadRequest(LoadRequest* request, const char* fileName, BitmapDescriptor* bitmap,
                        RowSink* sink, uint32_t userData = 0);
