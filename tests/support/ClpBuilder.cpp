/*
 * Builds clipboard files, packed DIBs, BMP files and plain RLE streams in memory. The builder's
 * setters only record entries and overrides; bytes() then lays out the head, the directory and the
 * payloads, and applies the cut last, so it can be called repeatedly. makeDib and dibPixelsOffset
 * take header size, entry size and palette count from the same helpers, which keeps the reported
 * offset equal to where the pixels land. The encoders share one row loop that adds the end codes.
 */
#include "tests/support/ClpBuilder.h"
#include "tests/support/BytesAndPixels.h"

#include <algorithm>
#include <cstring>

namespace clptest {

namespace {
// Format id 2, length 4, offset 4 and a name field of 79 bytes.
constexpr size_t kEntrySize = 89;
constexpr size_t kHeaderSize = 4;

// Grows the file with zeros up to the end of `data` but never shrinks it. Bytes already there are
// overwritten, so of two overlapping payloads the later one wins.
void placeAt(Bytes& file, size_t offset, const Bytes& data) {
    if (file.size() < offset + data.size()) file.resize(offset + data.size(), 0);
    std::copy(data.begin(), data.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
}
}  // namespace

// The Bytes forms check the whole field lies inside, then read or write it in place.
void writeLe16(Bytes& bytes, size_t offset, uint16_t value) { putLe16(&bytes.at(offset + 1) - 1, value); }

// Testing the last byte covers the whole field: in 4 bytes, offset 0 passes and offset 1 throws
// std::out_of_range.
void writeLe32(Bytes& bytes, size_t offset, uint32_t value) { putLe32(&bytes.at(offset + 3) - 3, value); }

uint32_t readLe32(const Bytes& bytes, size_t offset) { return le32(&bytes.at(offset + 3) - 3); }

ClpFileBuilder& ClpFileBuilder::fileId(uint16_t id) {
    fileId_ = id;
    return *this;
}

// Changes only the number in the head. The directory keeps one entry per add(), so payload offsets
// do not move.
ClpFileBuilder& ClpFileBuilder::formatCount(uint16_t count) {
    formatCount_ = count;
    return *this;
}

ClpFileBuilder& ClpFileBuilder::add(ClpEntry entry) {
    entries_.push_back(std::move(entry));
    return *this;
}

ClpFileBuilder& ClpFileBuilder::text(const std::string& payload) {
    ClpEntry entry;
    entry.formatId = FORMAT_TEXT;
    entry.payload.assign(payload.begin(), payload.end());
    entry.name = "Text";
    return add(std::move(entry));
}

ClpFileBuilder& ClpFileBuilder::dib(Bytes payload) {
    ClpEntry entry;
    entry.formatId = FORMAT_DIB;
    entry.payload = std::move(payload);
    entry.name = "DIB Bitmap";
    return add(std::move(entry));
}

ClpFileBuilder& ClpFileBuilder::other(uint16_t formatId, Bytes payload) {
    ClpEntry entry;
    entry.formatId = formatId;
    entry.payload = std::move(payload);
    entry.name = "Other";
    return add(std::move(entry));
}

ClpFileBuilder& ClpFileBuilder::cutAt(size_t size) {
    cutAt_ = size;
    return *this;
}

// Depends on the number of entries, so ask after the last add(): each further entry moves all
// default payloads by 89 bytes. With payloads of 16 and 10 bytes, entry 0 lands at 4 + 2 * 89 =
// 182 and entry 1 at 198. Entries not stored, or with an offset of their own, take no room here.
uint32_t ClpFileBuilder::payloadOffset(size_t index) const {
    size_t offset = kHeaderSize + kEntrySize * entries_.size();
    for (size_t i = 0; i < index && i < entries_.size(); ++i) {
        if (entries_[i].storePayload && !entries_[i].dataOffset) offset += entries_[i].payload.size();
    }
    return static_cast<uint32_t>(offset);
}

Bytes ClpFileBuilder::bytes() const {
    Bytes file(kHeaderSize + kEntrySize * entries_.size(), 0);
    writeLe16(file, 0, fileId_);
    writeLe16(file, 2, formatCount_ ? *formatCount_ : static_cast<uint16_t>(entries_.size()));
    for (size_t i = 0; i < entries_.size(); ++i) {
        const ClpEntry& entry = entries_[i];
        const size_t at = kHeaderSize + kEntrySize * i;
        const uint32_t offset = entry.dataOffset ? *entry.dataOffset : payloadOffset(i);
        writeLe16(file, at, entry.formatId);
        writeLe32(file, at + 2,
                  entry.dataLength ? *entry.dataLength : static_cast<uint32_t>(entry.payload.size()));
        writeLe32(file, at + 6, offset);
        // 78 of the 79 bytes at most, so that a zero always ends the name.
        const size_t nameLength = std::min<size_t>(entry.name.size(), 78);
        std::memcpy(&file[at + 10], entry.name.data(), nameLength);
    }
    // Default-placed payloads first, in entry order, then those at offsets of their own.
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].storePayload && !entries_[i].dataOffset)
            placeAt(file, payloadOffset(i), entries_[i].payload);
    }
    // Runs after the head, directory and default payloads are in place, so a chosen offset may
    // overwrite any of them.
    for (const ClpEntry& entry : entries_) {
        if (entry.storePayload && entry.dataOffset) placeAt(file, *entry.dataOffset, entry.payload);
    }
    // Only shortens: a cut beyond the end changes nothing, and the directory still tells the full
    // lengths.
    if (cutAt_ && *cutAt_ < file.size()) file.resize(*cutAt_);
    return file;
}

DibFields dibFields(int32_t width, int32_t height, uint16_t bitCount, uint32_t compression) {
    DibFields fields;
    fields.width = width;
    fields.height = height;
    fields.bitCount = bitCount;
    fields.compression = compression;
    return fields;
}

// For example, 3 pixels of 24 bits are 72 bits, rounded up to three words: 12 bytes.
uint32_t dibStride(int32_t width, uint16_t bitCount) {
    return static_cast<uint32_t>(rowStride(bitCount, static_cast<uint32_t>(width)));
}

// Fills the padding too. Values wrap at 256: with seed 0, row 9, column 2 gives 279 + 14 + 1 =
// 294, stored as 38. A height below 0 gives no rows, and with width 0 the buffer is empty, so the
// division by `stride` is never reached.
Bytes patternRows(int32_t width, int32_t height, uint16_t bitCount, uint8_t seed) {
    const uint32_t stride = dibStride(width, bitCount);
    Bytes rows(static_cast<size_t>(stride) * static_cast<size_t>(std::max(height, 0)));
    for (size_t i = 0; i < rows.size(); ++i) {
        const size_t row = i / stride;
        const size_t column = i % stride;
        rows[i] = static_cast<uint8_t>(seed + row * 31 + column * 7 + (row >> 3));
    }
    return rows;
}

// Bits count from the high bit of byte 0. Five 4-bit pixels use bits 0 to 19, so bits 20 to 31 are
// cleared: the low half of byte 2 and all of byte 3. `rows` must hold `height` full strides.
void clearRowPadding(Bytes& rows, int32_t width, int32_t height, uint16_t bitCount) {
    const uint32_t stride = dibStride(width, bitCount);
    const uint32_t usedBits = static_cast<uint32_t>(width) * bitCount;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = rows.data() + static_cast<size_t>(y) * stride;
        for (uint32_t bit = usedBits; bit < stride * 8; ++bit)
            row[bit / 8] = static_cast<uint8_t>(row[bit / 8] & ~(0x80u >> (bit % 8)));
    }
}

// Blue sits in the low byte, because makeDib writes the value low byte first. Red wraps: index 40
// gives 280 & 0xFF = 24.
uint32_t paletteColour(uint32_t index) {
    const uint32_t blue = index & 0xFF;
    const uint32_t green = (255 - index) & 0xFF;
    const uint32_t red = (index * 7) & 0xFF;
    return blue | (green << 8) | (red << 16);
}

namespace {

constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kV4HeaderSize = 108;
constexpr uint32_t kV5HeaderSize = 124;
constexpr uint32_t kLcsSrgb = 0x73524742;    // 'sRGB'
constexpr uint32_t kLcsGmImages = 4;

// Does not look at clrUsed, so a test can make the header's colour count disagree with the table.
uint32_t defaultPaletteEntries(const DibFields& fields) {
    if (fields.paletteEntries) return *fields.paletteEntries;
    return fields.bitCount >= 1 && fields.bitCount <= 8 ? 1u << fields.bitCount : 0u;
}

// Only uncompressed pictures get default pixels. With another compression and no `pixels`, the
// payload ends without any.
Bytes defaultPixels(const DibFields& fields) {
    if (!fields.pixels.empty() || fields.compression != 0) return fields.pixels;
    const int32_t rows = fields.height < 0 ? -fields.height : fields.height;
    return patternRows(fields.width, rows, fields.bitCount);
}

// Width and height keep their low 16 bits, so a height of -1 is written as 65535.
Bytes coreHeader(const DibFields& fields) {
    Bytes header(kCoreHeaderSize, 0);
    writeLe32(header, 0, fields.headerSize);
    writeLe16(header, 4, static_cast<uint16_t>(fields.width));
    writeLe16(header, 6, static_cast<uint16_t>(fields.height));
    writeLe16(header, 8, 1);
    writeLe16(header, 10, fields.bitCount);
    return header;
}

// The BITMAPINFOHEADER fields and what follows them in longer headers, cut or padded with
// zeros to `size` bytes.
Bytes infoHeader(const DibFields& fields, uint32_t size, uint32_t pixelBytes) {
    // At least 124 bytes at first, so that every write below fits; the resize at the end cuts the
    // header to `size`. A 16-byte header thus keeps the fields up to the bit count, and a 52-byte
    // one loses the fourth mask, which starts at byte 52.
    Bytes header(std::max<uint32_t>(size, kV5HeaderSize), 0);
    writeLe32(header, 0, fields.headerSize);
    writeLe32(header, 4, static_cast<uint32_t>(fields.width));
    writeLe32(header, 8, static_cast<uint32_t>(fields.height));
    writeLe16(header, 12, 1);
    writeLe16(header, 14, fields.bitCount);
    writeLe32(header, 16, fields.compression);
    writeLe32(header, 20, pixelBytes);
    writeLe32(header, 24, 2835);
    writeLe32(header, 28, 2835);
    writeLe32(header, 32, fields.clrUsed);
    const bool holdsMasks = size == 52 || size == 56 || size == kV4HeaderSize || size == kV5HeaderSize;
    for (size_t i = 0; holdsMasks && i < fields.headerMasks.size() && i < 4; ++i)
        writeLe32(header, 40 + 4 * i, fields.headerMasks[i]);
    if (size == kV4HeaderSize || size == kV5HeaderSize) writeLe32(header, 56, kLcsSrgb);
    if (size == kV5HeaderSize) writeLe32(header, 108, kLcsGmImages);
    header.resize(size);
    return header;
}

}  // namespace

// biSize 16 writes 16 bytes, 13 writes 40. A huge biSize needs `writtenHeaderSize`, or makeDib
// would allocate that many bytes.
uint32_t dibWrittenHeaderSize(const DibFields& fields) {
    if (fields.writtenHeaderSize) return *fields.writtenHeaderSize;
    if (fields.headerSize == kCoreHeaderSize || fields.headerSize >= 16) return fields.headerSize;
    return kInfoHeaderSize;
}

// Follows the biSize claimed, not the bytes written: biSize 12 means 3-byte entries even when
// `writtenHeaderSize` is set.
uint32_t dibColourEntrySize(const DibFields& fields) {
    return fields.headerSize == kCoreHeaderSize ? 3 : 4;
}

// With the defaults at 8 bits this is 40 + 4 * 256 = 1064.
uint32_t dibPixelsOffset(const DibFields& fields) {
    return dibWrittenHeaderSize(fields) + dibColourEntrySize(fields) * defaultPaletteEntries(fields) +
           static_cast<uint32_t>(fields.masks.size());
}

Bytes makeDib(const DibFields& fields) {
    const Bytes pixels = defaultPixels(fields);
    const uint32_t size = dibWrittenHeaderSize(fields);
    // The core layout needs both sizes to be 12; otherwise the info layout is used, still with the
    // biSize asked for.
    Bytes dib = fields.headerSize == kCoreHeaderSize && size == kCoreHeaderSize
                    ? coreHeader(fields)
                    : infoHeader(fields, size, static_cast<uint32_t>(pixels.size()));
    const uint32_t entries = defaultPaletteEntries(fields);
    const uint32_t entrySize = dibColourEntrySize(fields);
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t colour = paletteColour(i);
        // Three-byte entries stop before the reserved byte.
        for (uint32_t byte = 0; byte < entrySize; ++byte)
            dib.push_back(static_cast<uint8_t>(colour >> (8 * byte)));
    }
    dib.insert(dib.end(), fields.masks.begin(), fields.masks.end());
    dib.insert(dib.end(), pixels.begin(), pixels.end());
    return dib;
}

Bytes makeBmpFile(const Bytes& packedDib, uint32_t colourEntries) {
    Bytes file(14, 0);
    file[0] = 'B';
    file[1] = 'M';
    writeLe32(file, 2, static_cast<uint32_t>(14 + packedDib.size()));
    // 54 is the 14-byte file header plus a 40-byte info header; 256 colours put the pixels at
    // 1078.
    writeLe32(file, 10, 54 + 4 * colourEntries);
    file.insert(file.end(), packedDib.begin(), packedDib.end());
    return file;
}

Bytes makeBmpFile(const DibFields& fields) {
    Bytes file = makeBmpFile(makeDib(fields), 0);
    // Replaces the offset written by the first form, which assumes a 40-byte header.
    writeLe32(file, 10, 14 + dibPixelsOffset(fields));
    return file;
}

namespace {

// Rows given bottom row first, each written by `putRow` and followed by end-of-line, the
// last by end-of-bitmap (alone when there are no rows).
template <typename PutRow>
Bytes encodeRowsSimple(const Bytes& rows, int32_t width, int32_t height, uint16_t bitCount,
                       PutRow putRow) {
    const uint32_t stride = dibStride(width, bitCount);
    Bytes out;
    for (int32_t y = 0; y < height; ++y) {
        putRow(out, rows.data() + static_cast<size_t>(y) * stride);
        out.push_back(0);
        // Two rows end with 0 0 and then 0 1.
        out.push_back(y + 1 == height ? 1 : 0);
    }
    if (height <= 0) {
        out.push_back(0);
        out.push_back(1);
    }
    return out;
}

}  // namespace

// Writes encoded runs only, never absolute stretches. A row 5 5 5 9 becomes 3 5, 1 9. The count is
// one byte, so 300 equal pixels become runs of 255 and 45. Stopping at `width` keeps the padding
// out of the stream.
Bytes encodeRle8Simple(const Bytes& rows, int32_t width, int32_t height) {
    return encodeRowsSimple(rows, width, height, 8, [width](Bytes& out, const uint8_t* row) {
        int32_t x = 0;
        while (x < width) {
            int32_t run = 1;
            while (x + run < width && run < 255 && row[x + run] == row[x]) ++run;
            out.push_back(static_cast<uint8_t>(run));
            out.push_back(row[x]);
            x += run;
        }
    });
}

// An RLE4 run alternates the high and low halves of its byte, so a run of 2 reproduces any pair.
// At width 3, bytes 0x12 0x34 give 2 0x12, 1 0x34, and the last low half is not drawn.
Bytes encodeRle4Simple(const Bytes& rows, int32_t width, int32_t height) {
    return encodeRowsSimple(rows, width, height, 4, [width](Bytes& out, const uint8_t* row) {
        for (int32_t x = 0; x < width; x += 2) {
            out.push_back(static_cast<uint8_t>(width - x >= 2 ? 2 : 1));
            out.push_back(row[x / 2]);
        }
    });
}

}  // namespace clptest
