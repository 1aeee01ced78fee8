// A run-length bitmap entry (BI_RLE8, BI_RLE4), decoded by the host: the whole payload goes
// to the request's decodeFromMemory as a BMP file in memory, and the decoded rows are
// copied out one by one to the host's callback.
#pragma once

#include <cstdint>

#include "Common/DibEntry.h"
#include "host/Records.h"

// Takes, in this order and each tagged kClptoolsTag:
//   1. a 216-byte record for the decoded image;
//   2. the in-memory file: a BITMAPFILEHEADER and the whole payload, dataLength + 14 bytes
//      (RC_OUT_OF_MEMORY when that does not fit 32 bits); a payload cut short by the
//      file's end is left zero behind what was read;
//   3. once the decoder made the image, one row buffer of the host's bytesPerRow.
// The host bitmap's codes and palette are set as setEntryCodes does once the decoder has
// succeeded, before the row buffer is taken. The decoded image is opened for row access
// before the first row; a row whose size is not the host's bytesPerRow, or that cannot be
// copied, ends the load with RC_READ_FAILED. A decoder result other than RC_OK comes back
// unchanged.
// Everything is given back in one place, on every path, each step only for what was
// taken, in this order: the row access closed (release mode 1, outcome 1 when every row
// went out, the callback's value when it stopped the load, 0 when a row failed), the
// decoded image freed, then the record, the in-memory file and the row buffer. The palette
// is the caller's.
int32_t loadRleDibRows(LoadRequest* request, int32_t file, const ClpFormatEntry& entry,
                       const DibLayout& layout, int16_t colours, DibPalette palette);
