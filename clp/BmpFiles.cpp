/*
 * Encodes a Raster as an uncompressed BMP in memory and hands the finished bytes to the stream in
 * a single fwrite. encodeBmp settles the colour count once and passes it to both the headers and
 * the palette, so the pixel offset in the file header matches the palette that follows it. Rows
 * are appended after that, from the raster's last row up to its first.
 */
#include "clp/BmpFiles.h"

#include "clp/Files.h"
#include "hostside/LittleEndian.h"

namespace clp {
namespace {

using hostside::appendLe16;
using hostside::appendLe32;

// Both the image size in the headers and the row buffer in putRow come from here, so they cannot
// disagree.
uint32_t storedRowSize(const Raster& raster) {
    const uint32_t bits = isIndexed(raster) ? uint32_t(raster.indexBits) : 24;
    return uint32_t(bitmapRowBytes(bits, uint32_t(raster.width)));
}

void putHeaders(std::vector<uint8_t>& out, const Raster& raster, uint32_t colours) {
    // File header, info header and four bytes a colour: 16 colours put the pixels at 14 + 40 + 64
    // = 118.
    const uint32_t pixelOffset = 14 + 40 + 4 * colours;
    const uint32_t imageSize = storedRowSize(raster) * uint32_t(raster.height);
    out.push_back('B');
    out.push_back('M');
    appendLe32(out, pixelOffset + imageSize);
    appendLe32(out, 0);
    appendLe32(out, pixelOffset);
    appendLe32(out, 40);
    appendLe32(out, uint32_t(raster.width));
    appendLe32(out, uint32_t(raster.height));  // positive: bottom row first
    appendLe16(out, 1);
    appendLe16(out, isIndexed(raster) ? uint32_t(raster.indexBits) : 24);
    appendLe32(out, 0);  // BI_RGB
    appendLe32(out, imageSize);
    appendLe32(out, 2835);  // 72 dots per inch
    appendLe32(out, 2835);
    appendLe32(out, colours);
    appendLe32(out, 0);
}

void putPalette(std::vector<uint8_t>& out, const Raster& raster, uint32_t colours) {
    for (uint32_t i = 0; i < colours; ++i) {
        const uint8_t* rgb = &raster.palette[3 * i];
        out.insert(out.end(), {rgb[2], rgb[1], rgb[0], 0});
    }
}

// One stored row: indexes packed high bits first, or blue, green, red; zero padding.
void putRow(std::vector<uint8_t>& out, const Raster& raster, int32_t y) {
    const size_t start = out.size();
    // The zero fill matters twice: it is the padding, and indexed pixels are ORed into it. The row
    // pointer is taken after the resize, which may move the buffer.
    out.resize(start + storedRowSize(raster), 0);
    uint8_t* row = &out[start];
    const uint8_t* pixels = &raster.pixels[size_t(y) * size_t(raster.width) * size_t(bytesPerPixel(raster))];
    const int32_t bits = raster.indexBits;
    for (int32_t x = 0; x < raster.width; ++x) {
        if (!isIndexed(raster)) {
            row[3 * x] = pixels[3 * x + 2];
            row[3 * x + 1] = pixels[3 * x + 1];
            row[3 * x + 2] = pixels[3 * x];
            continue;
        }
        const int32_t bit = x * bits;
        // With 4 bits, x = 2 starts at bit 8 and shifts by 4 into the high half of byte 1; x = 3
        // starts at bit 12 and shifts by 0. The mask keeps an oversized index out of its
        // neighbours.
        row[bit / 8] |= uint8_t((pixels[x] & ((1 << bits) - 1)) << (8 - bits - bit % 8));
    }
}

// File header, info header, palette, then each row padded to 4 bytes.
std::vector<uint8_t> encodeBmp(const Raster& raster) {
    const uint32_t colours = isIndexed(raster) ? 1u << raster.indexBits : 0;
    std::vector<uint8_t> out;
    putHeaders(out, raster, colours);
    putPalette(out, raster, colours);
    for (int32_t y = raster.height - 1; y >= 0; --y) putRow(out, raster, y);
    return out;
}

}  // namespace

bool writeBmp(std::FILE* file, const Raster& raster, std::string* problem) {
    const std::vector<uint8_t> bytes = encodeBmp(raster);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size()) return true;
    *problem = systemProblem();
    return false;
}

}  // namespace clp
