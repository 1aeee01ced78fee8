// The host's in-memory BMP decoder, the function a LoadRequest hands the filter for
// run-length bitmap entries. It reads a whole BMP file (file header, bitmap header,
// colour table, pixel data at bfOffBits) with BI_RGB, BI_RLE8 or BI_RLE4 data and makes
// the picture a kernel bitmap, bottom row first.
#pragma once

#include <cstdint>

#include "host/Records.h"

// Results of decodeFromMemory. Negative values of our own, apart from the filter's RC_
// codes and the kernel's QV_ codes, so that a failed load names the step that failed.
enum : int32_t {
    DECODE_OK = 1,
    DECODE_BAD_RECORD = -201,       // no record, or a record size below 216
    DECODE_FILE_TOO_SMALL = -202,   // no file, or one shorter than its headers
    DECODE_NOT_BMP = -203,          // the file does not begin with 'BM'
    DECODE_BAD_HEADER = -204,       // a bitmap header size that is no known layout
    DECODE_BAD_DIMENSIONS = -205,   // width not positive, or more pixels than we hold
    DECODE_BAD_BIT_COUNT = -206,    // a bit count the compression does not allow
    DECODE_BAD_COMPRESSION = -207,  // neither BI_RGB, BI_RLE8 nor BI_RLE4
    DECODE_BAD_OFFSET = -208,       // bfOffBits beyond the file or inside its headers
    DECODE_TRUNCATED = -209,        // stored rows, or a run-length code, cut off by the end
    DECODE_RUN_OUTSIDE = -210,      // an encoded or absolute run leaves its row or the image
    DECODE_DELTA_OUTSIDE = -211,    // a delta moves beyond the image
    DECODE_CREATE_FAILED = -212,    // the kernel made no bitmap of that size
};

// A hostile header cannot ask for more than this many pixels, nor for more pixel bytes.
constexpr uint64_t DECODE_MAX_PIXELS = uint64_t(1) << 28;
constexpr uint64_t DECODE_MAX_PIXEL_BYTES = uint64_t(1) << 28;

// The name of a DECODE_ code ("DECODE_TRUNCATED"), or null for any other value.
const char* decodeResultName(int32_t result);

// Decodes the BMP file of `fileSize` bytes at `file` into `record` with hostCreateBitmap:
// the file's width, |height|, bit count and colour table, colour order 1 and row order 4,
// record row 0 being the picture's bottom row (a top-down file is stored flipped). Pixels
// that a run-length stream never writes stay index 0; the end of the data counts as end
// of bitmap; runs may reach into the stored row's padding (ImageMagick's do), and what
// falls there is dropped. A picture of height 0 has no pixels: DECODE_OK with the record
// left empty.
// On failure the record holds no image. `zero`, `one`, `null1` and `null2` are not read.
int32_t HOSTAPI decodeFromMemory(const void* file, BitmapDescriptor* record, uint32_t recordSize,
                                 int32_t zero, int32_t one, uint32_t fileSize, void* null1,
                                 void* null2);
