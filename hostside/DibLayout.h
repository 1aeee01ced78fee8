// Where the parts of a bitmap header lie, for a packed DIB and for a BMP file behind its
// 14-byte file header alike: the header's kind and fields, the colour masks, the colour
// table and, for a packed DIB, the pixels. The decoder and the tool's readers all read
// headers here; the filter keeps a reader of its own.
//
// Two readings:
//   Published     the layouts of the format only (core, OS/2 2.x ending at a field, 40,
//                 V4, V5), the whole header held; masks only in a 40-byte header and the
//                 sizes that lay them out inside (52, 56, V4, V5); a colour table of at
//                 most 2^bits entries at 1 to 8 bits, none above.
//   AsTheFilter   as fltInfo and fltLoad read a clipboard entry: a size below 16 (but 12)
//                 is a 40-byte header, any other is read as far as its first 40 bytes;
//                 masks behind 40 bytes, or inside a header of 52 bytes or more; compression
//                 3 of a 1-bit picture in a shorter header is OS/2's Huffman coding, not
//                 bit fields; biClrUsed above 2^bits at 1 to 8 bits is damage, and above 8
//                 bits its low 16 bits, as a signed count, size the table (none if negative).
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostside/Decoder.h"

enum : int32_t {
    DIB_LAYOUT_OK = 1,
    DIB_LAYOUT_NO_HEADER = -261,          // fewer than 4 bytes: not even the header's size
    DIB_LAYOUT_UNKNOWN_HEADER = -262,     // (Published) a header size that is no layout of the format
    DIB_LAYOUT_HEADER_CUT = -263,         // the bytes end inside the header
    DIB_LAYOUT_TOO_MANY_COLOURS = -264,   // (AsTheFilter) biClrUsed above 2^bits at 1 to 8 bits
    DIB_LAYOUT_NO_MASKS = -265,           // bit fields in a header that holds no colour masks
    DIB_LAYOUT_MASKS_CUT = -266,          // the bytes end inside the colour masks (the last code)
};

namespace hostside {

enum class DibReading { Published, AsTheFilter };

enum class MaskPlace {
    None,     // not a bit-field picture: the depth's default masks
    Behind,   // 12 or 16 bytes behind a 40-byte header
    Inside,   // at 40, 44, 48 (and 52) of a longer header
    Missing,  // bit fields, but the header lays out no masks
};

struct DibLayout {
    uint32_t headerSize;  // as stored; AsTheFilter, 40 for the sizes read as 40 bytes
    uint32_t fieldBytes;  // of the header, those whose fields are read: the rest count as 0
    bool core;            // 12 bytes: 16-bit width, height and bit count, 3-byte colours
    int32_t width;
    int32_t height;       // as stored: negative for top-down rows
    int32_t bitCount;
    uint32_t compression;
    uint32_t sizeImage;
    uint32_t clrUsed;
    MaskPlace masks;
    uint32_t maskCount;          // 3, or 4 with an alpha mask
    uint32_t colourEntrySize;    // 3 behind a core header, else 4
    uint32_t colourCount;        // entries the header declares, by the reading's rule
    uint64_t colourTableOffset;  // from the header's first byte: behind it and any masks there
    uint64_t pixelOffset;        // of a packed DIB: behind the colour table
};

// The headers of the format: core, OS/2 2.x ending at a field (the 40-byte one among
// them), V4 and V5.
bool dibHeaderSizeIsKnown(uint32_t size);
// The sizes that lay out colour masks, behind the header or inside it.
bool dibHeaderHoldsMasks(uint32_t size);
// OS/2 2.x headers other than those sizes: in them compressions 3 and 4 mean Huffman
// coding and RLE24.
bool isOs2HeaderSize(uint32_t size);

// The fields of the first 40 bytes (12 of a core header) as far as `fieldBytes` of the
// header hold them, the rest 0; the masks, the colour table and the pixels are not placed.
// `header` holds at least 4 bytes.
DibLayout readDibFields(const uint8_t* header, uint32_t fieldBytes);

// The header's layout from the `available` bytes at `header`. DIB_LAYOUT_OK, or the first
// of DIB_LAYOUT_NO_HEADER, _UNKNOWN_HEADER, _HEADER_CUT and _TOO_MANY_COLOURS that applies;
// `layout` holds the fields read up to the failure. The masks are checked by readDibMasks.
int32_t readDibLayout(const uint8_t* header, size_t available, DibReading reading, DibLayout* layout);

// The colour masks of a bit-field picture (the depth's defaults otherwise):
// DIB_LAYOUT_NO_MASKS where the header holds none, DIB_LAYOUT_MASKS_CUT where the
// `available` bytes end inside them.
int32_t readDibMasks(const uint8_t* header, size_t available, const DibLayout& layout, ChannelMasks* masks);

}  // namespace hostside
