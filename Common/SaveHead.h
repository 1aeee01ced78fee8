// The head of a saved file: the file header, its one CF_DIB directory entry ("DIB Bitmap")
// and the bitmap header, built in memory before the file is made. Nothing here allocates
// or touches a file.
#pragma once

#include <cstdint>

#include "Common/Layout.h"
#include "host/Records.h"
#include "host/ResultCodes.h"

// A saved file holds one bitmap entry, its payload right behind the directory; the entry's
// data length lies at SAVE_DATA_LENGTH_POSITION, for an RLE8 save to patch.
enum : uint32_t {
    SAVE_DATA_OFFSET = CLP_FILE_HEADER_SIZE + CLP_FORMAT_ENTRY_SIZE,
    SAVE_HEAD_SIZE = SAVE_DATA_OFFSET + BITMAP_INFO_HEADER_SIZE,
    SAVE_DATA_LENGTH_POSITION = CLP_FILE_HEADER_SIZE + CLP_ENTRY_DATA_LENGTH,
};
inline constexpr uint64_t kLargestDataLength = UINT32_MAX;  // a directory entry's 32 bits

// The colour table's bytes for an output depth: 4 * 2^bits up to 8 bits, else none.
uint32_t savePaletteSize(int32_t bitsPerPixel);

// The file header, the one directory entry and the bitmap header, into a zeroed `head` of
// SAVE_HEAD_SIZE bytes, from the work bitmap's size, rows and resolution. The entry's data
// length has 32 bits: a payload that does not fit them is refused here, before the file
// is made, with RC_WRITE_FAILED rather than written with a wrapped length. RLE8 saves are
// held to the same limit on their uncompressed rows, since a save that fails before the
// fix-up leaves this length in the file.
int32_t buildFileHead(uint8_t* head, const BitmapDescriptor& work, int32_t bitsPerPixel, bool rle8);
