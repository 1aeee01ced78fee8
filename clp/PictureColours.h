// The colours a picture uses, as far as a palette can hold them: what a save picks as its
// default depth, and the indexed bitmap that keeps every colour exactly.
#pragma once

#include <cstdint>

#include "host/Records.h"

namespace clp {

// More distinct colours than any palette holds.
constexpr uint32_t kTooManyColours = 257;

struct PictureColours {
    uint32_t count = 0;  // distinct colours, up to kTooManyColours
    RGBQUAD entries[256] = {};  // the first 256 of them (blue, green, red, 0)
};

// Counts the distinct colours of a kernel bitmap of 1, 4, 8, 16 (5-5-5) or 24 bits,
// stopping at kTooManyColours; a 32-bit bitmap, or one without an image, counts as too many.
PictureColours countColours(BitmapDescriptor* bitmap);

// The smallest depth that holds `count` colours exactly: 1, 4, 8, else 24.
int32_t smallestDepthFor(uint32_t count);

// The depth a save writes: `asked` unless it is 0; 8 for RLE8, the only depth it has; else
// the smallest that keeps every colour.
int32_t saveDepth(int32_t asked, bool rle, const PictureColours& colours);

// A picture with no more colours than `depth` holds is saved with exactly those
// (exactIndexedBitmap), with no threshold, palette search or dithering.
bool keepsColoursExactly(const PictureColours& colours, int32_t depth);

// Makes `record` a bitmap of `bits` (1, 4 or 8) bits per pixel, the source's size and row
// order, whose palette is exactly `colours`, each pixel the index of its own colour.
// `colours` must be countColours(source) and hold at most 2^bits colours. Returns
// hostCreateBitmap's result.
int32_t exactIndexedBitmap(BitmapDescriptor* source, const PictureColours& colours, int32_t bits,
                           BitmapDescriptor* record);

}  // namespace clp
