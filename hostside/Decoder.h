// The host's in-memory BMP decoder, the function a LoadRequest hands the filter for
// run-length bitmap entries, and the tool's one BMP reader. It reads a whole BMP file (file
// header, bitmap header, masks, colour table, pixel data at bfOffBits) and makes the picture
// a kernel bitmap, bottom row first.
//
// Bitmap headers: 12 bytes (core: 16-bit width and height, 3-byte colour entries), 16 to 64
// ending between two fields (OS/2 2.x: 16, 20, ... 40 by 32-bit fields, 42 to 48 by 16-bit
// ones, 52 to 64; the 40-byte info header is one of them; a field past the end counts as
// 0), 108 (V4) and 124 (V5), whose fields past the first 40 bytes are read for the colour
// masks only. Any other size, 39 among them, is DECODE_BAD_HEADER.
//
// What each picture becomes:
//   BI_RGB 1, 4, 8 bits     indexed, the file's depth and colour table;
//   BI_RGB 16 bits          16 bits as stored: 5-5-5, blue in the low bits;
//   BI_RGB 24 bits          24 bits as stored: blue, green, red;
//   BI_RGB 32 bits          32 bits blue, green, red, alpha, the alpha byte set to 255
//                           (the format leaves the fourth byte unused);
//   BI_RLE8, BI_RLE4        8 or 4 bits indexed, bottom-up only (a negative height with
//                           run-length data is DECODE_TOP_DOWN_RUN_LENGTH);
//   BI_BITFIELDS,           16 or 32 bits stored, always 32 bits blue, green, red, alpha in
//   BI_ALPHABITFIELDS       the bitmap: each channel scaled from its mask to 8 bits, alpha
//                           255 when there is no alpha mask. The masks are the 12 bytes
//                           (16 for BI_ALPHABITFIELDS) behind a 40-byte header, or fields
//                           40, 44, 48 (and 52 from 56 bytes on) of a longer header; an
//                           OS/2 header of another size holds none, so compression 3
//                           there (OS/2's Huffman coding) is DECODE_BAD_COMPRESSION.
// Alpha is handed on as the file has it, not premultiplied and not composited.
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
    DECODE_BAD_COMPRESSION = -207,  // none of BI_RGB, BI_RLE8, BI_RLE4, (alpha) bit fields
    DECODE_BAD_OFFSET = -208,       // bfOffBits beyond the file or inside its headers
    DECODE_TRUNCATED = -209,        // stored rows, or a run-length code, cut off by the end
    DECODE_RUN_OUTSIDE = -210,      // an encoded or absolute run leaves its row or the image
    DECODE_DELTA_OUTSIDE = -211,    // a delta moves beyond the image
    DECODE_TOP_DOWN_RUN_LENGTH = -212,  // a negative height with RLE8 or RLE4 data
    DECODE_CREATE_FAILED = -213,    // the kernel made no bitmap of that size (the last code)
};

// A hostile header cannot ask for more than this many pixels, nor for more pixel bytes.
constexpr uint64_t kDecodeMaxPixels = uint64_t(1) << 28;
constexpr uint64_t kDecodeMaxPixelBytes = uint64_t(1) << 28;

// Where a bit-field pixel keeps its channels. A zero mask gives 0 for its channel, alpha
// excepted: no alpha mask means opaque. Masks need not be contiguous nor disjoint; a
// channel's value is its masked bits shifted down to the mask's lowest bit.
struct ChannelMasks {
    uint32_t red;
    uint32_t green;
    uint32_t blue;
    uint32_t alpha;
};

// The masks of a BI_RGB picture: 5-5-5 at 16 bits, 8-8-8 at 32 (24 bits have no masks).
ChannelMasks defaultChannelMasks(int32_t bitCount);

// Turns `width` pixels of 16 or 32 bits (little-endian) into blue, green, red, alpha, each
// channel scaled from its mask's width to 8 bits, rounded (5 bits: v * 255 / 31).
void unpackBitFieldRow(const uint8_t* row, int32_t bitCount, int32_t width, const ChannelMasks& masks,
                       uint8_t* out);

// Decodes the BMP file of `fileSize` bytes at `file` into `record` with hostCreateBitmap:
// the file's width, |height|, depth (as tabled above) and colour table, colour order 1 and row order 4,
// record row 0 being the picture's bottom row (a top-down file is stored flipped). Pixels
// that a run-length stream never writes stay index 0; the end of the data counts as end
// of bitmap; runs may reach into the stored row's padding (ImageMagick's do), and what
// falls there is dropped. A picture of height 0 has no pixels: DECODE_OK with the record
// left empty.
// On failure the record holds no image. `zero`, `one`, `null1` and `null2` are not read.
int32_t HOSTAPI decodeFromMemory(const void* file, BitmapDescriptor* record, uint32_t recordSize,
                                 int32_t zero, int32_t one, uint32_t fileSize, void* null1,
                                 void* null2);

// Where a damaged run-length stream stopped: the code that stopped it (DECODE_OK when
// nothing did) and the rows complete before it, counted from the bottom.
struct DecodeDamage {
    int32_t result;
    int32_t rowsComplete;
};

// As decodeFromMemory, for readers that keep what a damaged run-length stream holds: a
// run, delta or code that leaves the picture or the data ends the decoding there, the
// pixels past it stay index 0, and the result is DECODE_OK with the damage in `damage`.
// Data that ends before the last row without an end-of-bitmap code counts as damage
// (DECODE_TRUNCATED) here. Every other failure is as decodeFromMemory's.
int32_t decodeKeepingDamage(const void* file, uint32_t fileSize, BitmapDescriptor* record, DecodeDamage* damage);
