// The format helpers of the filter: directory, description, measurement, bitmap decoding,
// text rendering and RLE8 encoding.
#pragma once

#include <cstdint>

#include "host/Gdi.h"
#include "host/Kernel.h"
#include "host/Records.h"
#include "host/ResultCodes.h"

// Source tags for hostAlloc, hostFree and hostGetScreenDC: the unit that makes the call.
inline constexpr char16_t kClpTag[] = u"Common\\Clp";
inline constexpr char16_t kClptoolsTag[] = u"Common\\clptools";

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

    // Top-down rows are read in blocks of at most this many bytes (or of one row, when a
    // row is longer), the last stored rows first.
    DIB_ROW_BLOCK_BYTES = 64 * 1024,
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

// ==== inspection and loading ====

// The file header as the readers use it: the id is checked on reading, not kept.
struct ClpFileHeader {
    uint16_t formatCount;
};

// A directory entry as the readers use it; the format name is never looked at.
struct ClpFormatEntry {
    uint16_t formatId;
    uint32_t dataLength;
    uint32_t dataOffset;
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

// The colour table read behind a bitmap entry's header: `count` entries, or none.
struct DibPalette {
    RGBQUAD* entries;
    uint32_t count;
};

ClpFormatEntry decodeFormatEntry(const uint8_t* entryBytes);

// File access from the start of the file. A position past the 32-bit offset range is not
// sought, and the read meant for it fails as a short read.
bool seekFromStart(int32_t file, uint64_t position);
bool readExact(int32_t file, void* buffer, uint32_t count);
int32_t readAt(int32_t file, uint64_t position, void* buffer, uint32_t count);

int32_t checkFileHeader(int32_t file, ClpFileHeader* header);
int32_t readFormatDirectory(uint32_t count, uint8_t* table, int32_t file);

// Reads biSize, then the rest of the header it names (at most 40 bytes in all), so that a
// small entry near the file's end is not refused for bytes it does not need. A 1- to 8-bit
// header whose biClrUsed is above 2^bits is damaged: RC_READ_FAILED, `layout` untouched.
int32_t readDibLayout(int32_t file, const ClpFormatEntry& entry, DibLayout* layout);

int32_t describeDibEntry(InfoRequest* request, const ClpFormatEntry& entry);
int32_t measureTextEntry(InfoRequest* request, const ClpFormatEntry& entry);

// 2^bitCount entries for 1 to 8 bits, else none.
uint32_t dibPaletteSize(uint16_t bitCount);
int16_t dibColourCount(const DibLayout& layout);
uint32_t rowFlags(uint32_t rowIndex, uint32_t rowCount);
int32_t loadDibRows(LoadRequest* request, int32_t file, const ClpFormatEntry& entry,
                    const DibLayout& layout, int16_t colours, DibPalette palette);
int32_t loadRleDibRows(LoadRequest* request, int32_t file, const ClpFormatEntry& entry,
                       const DibLayout& layout, int16_t colours, DibPalette palette);
int32_t renderTextEntry(LoadRequest* request, int32_t file, const ClpFormatEntry& entry);

// ==== saving ====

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
// SAVE_HEAD_SIZE bytes. A payload whose length does not fit the entry's 32 bits is refused
// with RC_WRITE_FAILED.
int32_t buildFileHead(uint8_t* head, const BitmapDescriptor& work, int32_t bitsPerPixel, bool rle8);

// Encodes one row of 8-bit pixels as BI_RLE8 codes into `destination`, which must hold
// 2 * length + 2 bytes, and ends it with end-of-line, or end-of-bitmap when `lastRow` is
// nonzero. RC_OUT_OF_MEMORY leaves the destination and `encodedLength` untouched.
int32_t encodeRle8Row(uint8_t* destination, const uint8_t* row, uint32_t length,
                      uint32_t* encodedLength, int32_t lastRow);

// The same codes from a scan chosen by the caller, which must be one the CPU runs;
// encodeRle8Row takes the widest of them.
enum class Rle8Scan { Portable, Sse2, Avx2 };
inline constexpr Rle8Scan kRle8Scans[] = {Rle8Scan::Portable, Rle8Scan::Sse2, Rle8Scan::Avx2};
bool rle8ScanRuns(Rle8Scan scan);
int32_t encodeRle8RowWith(Rle8Scan scan, uint8_t* destination, const uint8_t* row,
                          uint32_t length, uint32_t* encodedLength, int32_t lastRow);
