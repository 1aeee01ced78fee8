// The byte layouts the filter reads and writes: the clipboard file's header and directory
// entries and the bitmap headers of its payloads, with Windows' names of the formats and
// compressions, and the little-endian field readers and writers.
#pragma once

#include <cstdint>

#include "host/HostApi.h"

// The clipboard file layout: header, directory entries and the bitmap payload's header.
enum : uint32_t {
    CLP_FILE_ID = 0xC350,
    CLP_FILE_HEADER_SIZE = 4,
    CLP_HEADER_FILE_ID = 0,       // u16
    CLP_HEADER_FORMAT_COUNT = 2,  // u16
    CLP_FORMAT_ENTRY_SIZE = 89,
    CLP_ENTRY_FORMAT_ID = 0,    // u16
    CLP_ENTRY_DATA_LENGTH = 2,  // u32
    CLP_ENTRY_DATA_OFFSET = 6,  // u32
    CLP_ENTRY_FORMAT_NAME = 10,

    BITMAP_INFO_HEADER_SIZE = 40,
    BITMAP_CORE_HEADER_SIZE = 12,
    BITMAP_FILE_HEADER_SIZE = 14,
    BIH_SIZE = 0,             // u32
    BIH_WIDTH = 4,            // i32
    BIH_HEIGHT = 8,           // i32
    BIH_PLANES = 12,          // u16
    BIH_BIT_COUNT = 14,       // u16
    BIH_COMPRESSION = 16,     // u32
    BIH_SIZE_IMAGE = 20,      // u32
    BIH_X_PELS_PER_METER = 24,
    BIH_Y_PELS_PER_METER = 28,
    BIH_CLR_USED = 32,        // u32
    BCH_WIDTH = 4,            // u16 of a 12-byte core header
    BCH_HEIGHT = 6,           // u16
    BCH_BIT_COUNT = 10,       // u16
    RGB_TRIPLE_SIZE = 3,      // a core header's colour entry: blue, green, red
    SHORTEST_OS2_HEADER_SIZE = 16,
};

// Windows' own names for the clipboard formats and compressions; windows.h already has them.
#if !defined(_WIN32)
enum : uint32_t {
    CF_TEXT = 1,
    CF_DIB = 8,
    BI_RGB = 0,
    BI_RLE8 = 1,
    BI_RLE4 = 2,
    BI_BITFIELDS = 3,
};
#endif

// Little-endian fields of file bytes, read and written without pointer casts.
inline uint16_t readLe16(const uint8_t* bytes, uint32_t offset) {
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline uint32_t readLe32(const uint8_t* bytes, uint32_t offset) {
    return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

inline void writeLe16(uint8_t* bytes, uint32_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

inline void writeLe32(uint8_t* bytes, uint32_t offset, uint32_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
    bytes[offset + 2] = static_cast<uint8_t>(value >> 16);
    bytes[offset + 3] = static_cast<uint8_t>(value >> 24);
}
