// A bitmap entry (CF_DIB) read as stored: its header's layout, its description for
// fltInfo, and its rows streamed from the file to the host's callback. Also the rules every
// kind of entry shares: how an image is described, how the host bitmap's codes and palette
// are set, and how each row goes to the callback.
#pragma once

#include <cstdint>

#include "Common/Directory.h"
#include "host/Records.h"

enum : uint32_t {
    // Top-down rows are read in blocks of at most this many bytes (or of one row, when a
    // row is longer), the last stored rows first.
    DIB_ROW_BLOCK_BYTES = 64 * 1024,
};

// A bitmap entry's header as the layout that biSize names: a 12-byte core header, a short
// OS/2 header of 16 to 39 bytes (a field it does not hold whole counts as 0), or a header
// of 40 bytes or more; other sizes are read as 40. Offsets count from the payload's start.
struct DibLayout {
    uint32_t headerSize;        // biSize as stored
    int32_t width;
    uint32_t height;            // rows: |biHeight|, so 2^31 for -2^31
    bool topDown;               // biHeight negative: the picture's top row is stored first
    uint16_t bitCount;
    uint32_t compression;       // BI_RGB for a core header
    uint32_t clrUsed;           // 0 for a core header
    uint32_t paletteOffset;     // where the colour table begins: right behind the header
    uint32_t paletteEntrySize;  // 3 for a core header, else 4
};

// The colour table read behind a bitmap entry's header: `count` entries, or none. It is
// the caller's: no function here frees it.
struct DibPalette {
    RGBQUAD* entries;
    uint32_t count;
};

// Reads biSize, then the rest of the header it names (at most 40 bytes in all), so that a
// small entry near the file's end is not refused for bytes it does not need. A 1- to 8-bit
// header whose biClrUsed is above 2^bits is damaged: RC_READ_FAILED, `layout` untouched.
// No allocation.
int32_t readDibLayout(int32_t file, const ClpFormatEntry& entry, DibLayout* layout);

// Width, row count and depth from the header; neither the colour table nor the pixels are
// read. A row count of 2^31 goes to the host's signed field as its bit pattern. No
// allocation.
int32_t describeDibEntry(InfoRequest* request, const ClpFormatEntry& entry);

// 2^bitCount entries for 1 to 8 bits, else none.
uint32_t dibPaletteSize(uint16_t bitCount);

// The colour count the entry's rows are placed by and the host's palette is set with:
// biClrUsed when set (read as a signed 16-bit count), else 2^bits for 1, 4 and 8 bits.
int16_t dibColourCount(const DibLayout& layout);

// Rows straight from the file as stored, the picture's bottom row first. Before anything
// is taken it sets the host bitmap's codes and palette as setEntryCodes does. Then one
// block, tagged kClptoolsTag: one row of the host's bytesPerRow for a bottom-up entry (one
// read per row), or for a top-down entry as many rows as fit DIB_ROW_BLOCK_BYTES, at least
// one and at most all (one seek and one read per block). The block is freed before the
// call returns, on every path; RC_OUT_OF_MEMORY when it cannot be had.
int32_t loadDibRows(LoadRequest* request, int32_t file, const ClpFormatEntry& entry,
                    const DibLayout& layout, int16_t colours, DibPalette palette);

// ---- shared by every kind of entry

// The colour table's entries a colour count names: none for a count of 0 or below.
uint32_t colourEntries(int16_t colours);

// The image's size, depth and compression name into the host's ImageInfo, bottom-up and
// BGR, its imageSize the stored row stride times the height.
void describeImage(ImageInfo* info, int32_t width, int32_t height, int32_t bitsPerPixel,
                   const char* compression);

// The host bitmap's row order (bottom-up), colour order (BGR) and palette, through
// hostSetPalette, which never gets more entries than `palette` holds.
void setEntryCodes(BitmapDescriptor* bitmap, DibPalette palette, int16_t colours);

// One row of `rowCount` to the host's callback, with its index and its flag word: 0x23,
// plus 4 on the first row and 8 on the last. Row indices stay below 2^31, since no entry
// has more rows than that. The callback's result comes back unchanged.
int32_t deliverRow(LoadRequest* request, uint8_t* row, uint32_t rowIndex, uint32_t rowCount);
