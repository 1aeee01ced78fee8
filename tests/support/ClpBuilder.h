// Clipboard files and bitmap payloads made in memory for tests, with every field open to
// being set to a value a sound writer would never write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace clptest {

using Bytes = std::vector<uint8_t>;

enum : uint16_t { FORMAT_TEXT = 1, FORMAT_DIB = 8 };

// One directory entry. By default the payload is stored behind the directory and the
// entry tells its true length and offset; each can be overridden.
struct ClpEntry {
    uint16_t formatId = FORMAT_DIB;
    Bytes payload;
    std::optional<uint32_t> dataLength;  // default: payload.size()
    std::optional<uint32_t> dataOffset;  // default: next free byte after the directory
    bool storePayload = true;            // false: the entry points at bytes not written
    std::string name;                    // cut to 78 characters
};

class ClpFileBuilder {
public:
    ClpFileBuilder& fileId(uint16_t id);
    ClpFileBuilder& formatCount(uint16_t count);  // default: the number of entries added
    ClpFileBuilder& add(ClpEntry entry);
    ClpFileBuilder& text(const std::string& payload);
    ClpFileBuilder& dib(Bytes payload);
    ClpFileBuilder& other(uint16_t formatId, Bytes payload = Bytes(16, 0xAB));
    ClpFileBuilder& cutAt(size_t size);  // the file ends after this many bytes

    // Offset at which entry `index`'s payload lands when placed by default.
    uint32_t payloadOffset(size_t index) const;
    Bytes bytes() const;

private:
    uint16_t fileId_ = 0xC350;
    std::optional<uint16_t> formatCount_;
    std::vector<ClpEntry> entries_;
    std::optional<size_t> cutAt_;
};

// A packed DIB: header, colour table, then `pixels` (stored rows or a compressed stream).
// The header is written in the layout its size names:
// - 12: BITMAPCOREHEADER (width and height as unsigned 16 bits, planes, bit count), then
//   a colour table of 3-byte entries (blue, green, red);
// - 16 and up, that many bytes: the BITMAPINFOHEADER fields as far as the header holds
//   them (a short OS/2 2.x header cuts them; beyond 40 bytes all is zero except, for 52,
//   56, 108 (V4) and 124 (V5), `headerMasks` at 40 and, for V4 and V5, the sRGB colour
//   space and V5's rendering intent), then 4-byte colour entries;
// - 0 to 11 and 13 to 15, sizes of no layout: biSize of a 40-byte header.
// `writtenHeaderSize` overrides the bytes written, for a biSize that no file could hold.
struct DibFields {
    int32_t width = 1;
    int32_t height = 1;  // negative: rows stored top-down (not in a core header)
    uint16_t bitCount = 8;
    uint32_t compression = 0;
    uint32_t clrUsed = 0;
    uint32_t headerSize = 40;                  // biSize
    std::optional<uint32_t> writtenHeaderSize;  // default: by headerSize, as above
    std::vector<uint32_t> headerMasks;          // red, green, blue, alpha
    std::optional<uint32_t> paletteEntries;  // default: 2^bitCount up to 8 bits, else 0
    Bytes masks;   // written between the colour table and the pixels (bit-field masks)
    Bytes pixels;  // default: patternRows(width, |height|, bitCount)
};

// The fields of a `width` by `height` picture of `bitCount` bits, each other field at its
// default: the one way tests start a DibFields.
DibFields dibFields(int32_t width, int32_t height, uint16_t bitCount = 8, uint32_t compression = 0);

// The header bytes makeDib writes for `fields`, the size of one colour entry, and where
// the pixels begin (header, colour table and `masks`), counted from the payload's start.
uint32_t dibWrittenHeaderSize(const DibFields& fields);
uint32_t dibColourEntrySize(const DibFields& fields);
uint32_t dibPixelsOffset(const DibFields& fields);

uint32_t dibStride(int32_t width, uint16_t bitCount);
// Stored rows with a different, recognisable byte at every position.
Bytes patternRows(int32_t width, int32_t height, uint16_t bitCount, uint8_t seed = 0);
// The bits of every stored row beyond `width` pixels set to zero, as a decoder leaves them.
void clearRowPadding(Bytes& rows, int32_t width, int32_t height, uint16_t bitCount);
// Palette entry i: blue i, green 255 - i, red i * 7, reserved 0.
uint32_t paletteColour(uint32_t index);
Bytes makeDib(const DibFields& fields);

// A BMP file (14-byte file header + packed DIB) as other tools read it; the first form
// for a 40-byte header and `colourEntries` 4-byte colours, the second for any header.
Bytes makeBmpFile(const Bytes& packedDib, uint32_t colourEntries);
Bytes makeBmpFile(const DibFields& fields);

// RLE8 stream of rows given bottom row first: each row as runs, end-of-line between rows,
// end-of-bitmap at the end. Written by rules of the published format, not by the filter.
Bytes encodeRle8Simple(const Bytes& rows, int32_t width, int32_t height);
// RLE4 stream of 4-bit rows, as encoded runs of the row's byte pairs, by the same rules.
Bytes encodeRle4Simple(const Bytes& rows, int32_t width, int32_t height);

void writeLe16(Bytes& bytes, size_t offset, uint16_t value);
void writeLe32(Bytes& bytes, size_t offset, uint32_t value);
uint32_t readLe32(const Bytes& bytes, size_t offset);

}  // namespace clptest
