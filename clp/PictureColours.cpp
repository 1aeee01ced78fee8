/*
 * Counts a bitmap's distinct colours, picks a save depth from that count, and rewrites the picture
 * as an indexed bitmap when its colours fit. Counting numbers colours by first appearance,
 * scanning rows from 0 and pixels from the left, and stores each in the entry of that number. The
 * conversion loads those entries into a fresh ColourIndex in the same order, so each pixel's
 * lookup gives its palette position. Colours travel between the steps as 0xRRGGBB values, which
 * leaves the top byte clear for the index's empty marker.
 */
#include "clp/PictureColours.h"

#include <cstring>

#include "host/Kernel.h"
#include "quorvel/Quorvel.h"

namespace clp {
namespace {

uint32_t packed(uint8_t red, uint8_t green, uint8_t blue) {
    return uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
}

// Copies the top three bits into the low ones so that the full range is reached: 31 gives 248 | 7
// = 255, 16 gives 128 | 4 = 132, and 0 stays 0.
uint8_t widen5(uint32_t value) { return uint8_t((value << 3) | (value >> 2)); }

// Packed pixels start at the high end of a byte: at 1 bit, x = 10 is bit 5 of byte 1; at 4 bits,
// an even x is the high nibble.
uint32_t sourceIndex(const uint8_t* row, int32_t bits, int32_t x) {
    switch (bits) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
    default: return row[x];
    }
}

// Pixel x of a row as 0xRRGGBB.
uint32_t colourAt(const uint8_t* row, int32_t bits, const uint32_t* palette, int32_t x) {
    switch (bits) {
    // Blue is stored first, so red is the third byte of the pixel.
    case 24: return packed(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    case 16: {
        // The low byte comes first; the top bit of the 5-5-5 value is masked away. Like 24 bits,
        // this case never touches the palette, so callers may pass null for it.
        const uint32_t v = row[2 * x] | uint32_t(row[2 * x + 1]) << 8;
        return packed(widen5((v >> 10) & 0x1F), widen5((v >> 5) & 0x1F), widen5(v & 0x1F));
    }
    default: return palette[sourceIndex(row, bits, x)];
    }
}

// Colour to index, open addressing over twice the slots a palette needs.
class ColourIndex {
public:
    static constexpr uint32_t kSlots = 1024;
    // Marks a free slot and is also find's answer when the index is full. No colour equals it,
    // since colours stay within 0xFFFFFF.
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;

    // Filling every byte with 0xFF makes each 32-bit key equal kEmpty.
    ColourIndex() { std::memset(keys_, 0xFF, sizeof keys_); }

    // The colour's index, added as the next one when new; kEmpty once 256 are known.
    uint32_t find(uint32_t colour) {
        // The shift keeps the product's top 10 bits, a slot from 0 to 1023, so it must change
        // along with kSlots. Colour 1, for example, starts at slot 632. At most 256 slots are ever
        // filled, so the probe always reaches the colour or a free slot.
        uint32_t slot = (colour * 2654435761u) >> 22;
        while (keys_[slot] != kEmpty && keys_[slot] != colour) slot = (slot + 1) % kSlots;
        if (keys_[slot] == colour) return values_[slot];
        // Tested after the match, so colours already known are still found when the index is full.
        if (count_ >= 256) return kEmpty;
        keys_[slot] = colour;
        values_[slot] = count_;
        return count_++;
    }

private:
    uint32_t keys_[kSlots];
    uint32_t values_[kSlots] = {};
    uint32_t count_ = 0;
};

bool depthIsCounted(int32_t bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24; }

void readPalette(const BitmapDescriptor* bitmap, uint32_t* palette) {
    // Zeroed first, so entries the call leaves unfilled read as black.
    RGBQUAD entries[256] = {};
    qvBitmapPalette(bitmap, entries, 256);
    for (int32_t i = 0; i < 256; ++i) palette[i] = packed(entries[i].rgbRed, entries[i].rgbGreen, entries[i].rgbBlue);
}

// The 1- and 4-bit cases OR into the byte to keep its neighbouring pixels, so the row must be
// zeroed beforehand.
void writeIndex(uint8_t* row, int32_t bits, int32_t x, uint32_t index) {
    switch (bits) {
    case 1: row[x / 8] = uint8_t(row[x / 8] | (index & 1) << (7 - x % 8)); break;
    case 4: row[x / 2] = uint8_t(row[x / 2] | (x % 2 == 0 ? index << 4 : index & 0x0F)); break;
    default: row[x] = uint8_t(index); break;
    }
}

// A paletted picture's colours are its palette's: each stored index is looked at, and
// only an index not seen before costs a colour lookup.
void countPaletteColours(BitmapDescriptor* bitmap, const uint32_t* palette, ColourIndex* index,
                         PictureColours* colours, uint32_t* known) {
    bool seen[256] = {};
    for (int32_t y = 0; y < bitmap->height; ++y) {
        const uint8_t* row = qvBitmapRow(bitmap, y);
        for (int32_t x = 0; x < bitmap->width; ++x) {
            const uint32_t stored = bitmap->bitsPerPixel == 8 ? row[x] : sourceIndex(row, bitmap->bitsPerPixel, x);
            if (seen[stored]) continue;
            seen[stored] = true;
            const uint32_t colour = palette[stored];
            const uint32_t found = index->find(colour);
            // Two palette entries can share a colour: if indices 3 and 7 are both white, the
            // second finds the first's number and adds nothing. A new colour's number always
            // equals *known. The index cannot run full here, as there are at most 256 stored
            // indices.
            if (found < *known) continue;
            colours->entries[found] = RGBQUAD{uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), 0};
            *known = found + 1;
        }
    }
}

// False once there are more colours than a palette holds.
bool countDirectColours(BitmapDescriptor* bitmap, ColourIndex* index, PictureColours* colours,
                        uint32_t* known) {
    // kEmpty matches no real colour, so the first pixel is always looked up.
    uint32_t last = ColourIndex::kEmpty;  // most pictures repeat the pixel before
    for (int32_t y = 0; y < bitmap->height; ++y) {
        const uint8_t* row = qvBitmapRow(bitmap, y);
        for (int32_t x = 0; x < bitmap->width; ++x) {
            const uint32_t colour = colourAt(row, bitmap->bitsPerPixel, nullptr, x);
            if (colour == last) continue;
            last = colour;
            const uint32_t found = index->find(colour);
            if (found == ColourIndex::kEmpty) return false;
            if (found < *known) continue;
            colours->entries[found] = RGBQUAD{uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), 0};
            *known = found + 1;
        }
    }
    return true;
}

}  // namespace

PictureColours countColours(BitmapDescriptor* bitmap) {
    PictureColours colours;
    // Set in advance, so the early return and a count that overflows both report too many; in the
    // latter case the entries still hold the first 256 colours.
    colours.count = kTooManyColours;
    if (!depthIsCounted(bitmap->bitsPerPixel) || qvBitmapRow(bitmap, 0) == nullptr) return colours;
    ColourIndex index;
    uint32_t known = 0;
    bool counted = true;
    if (bitmap->bitsPerPixel <= 8) {
        uint32_t palette[256];
        readPalette(bitmap, palette);
        countPaletteColours(bitmap, palette, &index, &colours, &known);
    } else {
        counted = countDirectColours(bitmap, &index, &colours, &known);
    }
    if (counted) colours.count = known;
    return colours;
}

int32_t smallestDepthFor(uint32_t count) {
    if (count <= 2) return 1;
    if (count <= 16) return 4;
    if (count <= 256) return 8;
    return 24;
}

int32_t saveDepth(int32_t asked, bool rle, const PictureColours& colours) {
    // An explicit depth wins even over RLE.
    if (asked != 0) return asked;
    if (rle) return 8;
    return smallestDepthFor(colours.count);
}

bool keepsColoursExactly(const PictureColours& colours, int32_t depth) {
    // The depth test comes first and keeps the shift small. At depth 4 up to 16 colours pass;
    // kTooManyColours, 257, fails even at depth 8.
    return depth <= 8 && colours.count <= (1u << depth);
}

int32_t exactIndexedBitmap(BitmapDescriptor* source, const PictureColours& colours, int32_t bits,
                           BitmapDescriptor* record) {
    std::memset(record, 0, sizeof *record);
    RGBQUAD palette[256] = {};
    // Copies count entries into room for 256, so a count of kTooManyColours must be ruled out
    // before the call, as keepsColoursExactly does.
    std::memcpy(palette, colours.entries, sizeof(RGBQUAD) * colours.count);
    const int32_t result = hostCreateBitmap(record, BITMAP_DESCRIPTOR_SIZE, 1, source->width, source->height, bits,
                                            COLOUR_ORDER_BGR, palette, source->rowOrder, 0, 0);
    if (result != 1) return result;
    uint32_t sourcePalette[256];
    readPalette(source, sourcePalette);
    // The same colours in the same order of appearance, so the indices come out as counted.
    ColourIndex index;
    // The entries are distinct, so entry i receives index i.
    for (uint32_t i = 0; i < colours.count; ++i)
        index.find(packed(colours.entries[i].rgbRed, colours.entries[i].rgbGreen, colours.entries[i].rgbBlue));
    // A paletted source maps each stored index through one table. Palette entries the
    // picture does not use are looked up after every used colour has its index, so they
    // change none of those.
    uint8_t newIndexOf[256] = {};
    if (source->bitsPerPixel <= 8) {
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t found = index.find(sourcePalette[i]);
            // Only entries no pixel uses can find the index full; their 0 is never written to the
            // picture.
            newIndexOf[i] = uint8_t(found == ColourIndex::kEmpty ? 0 : found);
        }
    }
    const size_t stride = size_t(uint32_t(record->bytesPerRow));
    for (int32_t y = 0; y < source->height; ++y) {
        const uint8_t* in = qvBitmapRow(source, y);
        uint8_t* out = qvBitmapRow(record, y);
        // writeIndex needs cleared bytes, and this also zeroes any padding at the row's end.
        std::memset(out, 0, stride);
        // With whole bytes on both sides the table is applied directly, without the per-pixel
        // depth switches.
        if (source->bitsPerPixel == 8 && bits == 8) {
            for (int32_t x = 0; x < source->width; ++x) out[x] = newIndexOf[in[x]];
        } else if (source->bitsPerPixel <= 8) {
            for (int32_t x = 0; x < source->width; ++x)
                writeIndex(out, bits, x, newIndexOf[sourceIndex(in, source->bitsPerPixel, x)]);
        } else {
            // Every colour here was counted before, so find adds none and returns an index below
            // colours.count.
            for (int32_t x = 0; x < source->width; ++x)
                writeIndex(out, bits, x, index.find(colourAt(in, source->bitsPerPixel, nullptr, x)));
        }
    }
    return result;
}

}  // namespace clp
