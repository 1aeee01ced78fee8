// The published BMP layout's sizes, offsets and compression codes, for the host side and
// the tool's readers alike (the filter keeps its own). Own names: windows.h already
// defines BI_RGB and the rest as macros.
#pragma once

#include <cstdint>

namespace hostside {
namespace bmp {

enum : uint32_t {
    FILE_HEADER_SIZE = 14,
    FILE_OFF_BITS = 10,
    CORE_HEADER_SIZE = 12,
    OS2_SHORTEST_HEADER = 16,
    INFO_HEADER_SIZE = 40,
    OS2_SHORT_FIELDS_END = 48,   // usUnits, usReserved, usRecording, usRendering from 40
    OS2_LONGEST_HEADER = 64,
    V4_HEADER_SIZE = 108,
    V5_HEADER_SIZE = 124,
    MASKS_IN_HEADER = 52,        // red, green and blue masks at 40, 44 and 48
    ALPHA_MASK_IN_HEADER = 56,   // and the alpha mask at 52
    COMPRESSION_RGB = 0,
    COMPRESSION_RLE8 = 1,
    COMPRESSION_RLE4 = 2,
    COMPRESSION_BITFIELDS = 3,   // behind an OS/2 header: 1-bit Huffman coding
    COMPRESSION_JPEG = 4,        // behind an OS/2 header: RLE24
    COMPRESSION_PNG = 5,
    COMPRESSION_ALPHABITFIELDS = 6,
};

}  // namespace bmp
}  // namespace hostside
