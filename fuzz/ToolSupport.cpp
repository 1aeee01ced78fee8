/*
 * Gives fuzz targets their own view of the tool's data: strict UTF-8 decoding, checks on rasters,
 * the bytes a writer produces, and the pixel count a picture file claims. statedPixels picks a
 * parser by the file's first bytes; the parsers read header fields without decoding any image,
 * through helpers that give 0 past the end of the file. Rasters should pass requireRasterShape
 * before requireSameColours, which indexes pixels and palettes without checks. The raster checks
 * end in require, which aborts, while the decoder and the writer helper report failure to the
 * caller.
 */
#include "fuzz/ToolSupport.h"

#include <algorithm>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "hostside/LittleEndian.h"

namespace clpfuzz {

// Rebuilds each code point from its lead byte and continuation bytes, refusing what strict UTF-8
// forbids. On failure the vector keeps the code points decoded before the bad one.
bool decodeUtf8(const std::string& text, std::vector<uint32_t>* codePoints) {
    codePoints->clear();
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const size_t size = text.size();
    for (size_t i = 0; i < size;) {
        const uint8_t lead = s[i];
        // The number of continuation bytes, or -1. C0 and C1 could only start overlong forms, and
        // F5 and above only values past 10FFFF.
        const int more = lead < 0x80 ? 0 : lead >= 0xC2 && lead < 0xE0 ? 1 : lead >= 0xE0 && lead < 0xF0 ? 2
                       : lead >= 0xF0 && lead < 0xF5 ? 3 : -1;
        if (more < 0 || i + size_t(more) >= size) return false;  // a lead byte that is none, or cut off
        // The mask keeps the lead's payload: 0x1F, 0x0F or 0x07 for one, two or three more bytes.
        // E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
        uint32_t c = more == 0 ? lead : lead & (0x3F >> more);
        for (int k = 1; k <= more; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        // The smallest value that needs each length, so overlong forms fail: E0 80 80 gives 0,
        // below 0x800. The test below also refuses surrogates.
        static const uint32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
        if (c < kSmallest[more] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return false;
        codePoints->push_back(c);
        i += size_t(more) + 1;
    }
    return true;
}

void requireRasterShape(const clp::Raster& raster, const char* what) {
    // Checked first, so that the conversions to size_t below start from positive numbers.
    require(raster.width > 0 && raster.height > 0, what);
    require(raster.indexBits == 0 || raster.indexBits == 1 || raster.indexBits == 4 || raster.indexBits == 8, what);
    // Four index bits mean 16 entries and so a palette of exactly 48 bytes; a raster without
    // indexes must have an empty palette.
    const size_t entries = raster.indexBits == 0 ? 0 : size_t(1) << raster.indexBits;
    require(raster.palette.size() == 3 * entries, what);
    const size_t pixels = size_t(raster.width) * size_t(raster.height);
    require(raster.pixels.size() == pixels * size_t(clp::bytesPerPixel(raster)), what);
    // Below 8 bits a stored byte can exceed the palette; this check keeps colourOf's lookup inside
    // it.
    if (entries != 0)
        for (uint8_t index : raster.pixels) require(index < entries, what);
}

namespace {

// Points at the pixel's three colour bytes, in the palette or in the pixels themselves, so an
// indexed raster can be compared with a 24-bit one.
const uint8_t* colourOf(const clp::Raster& raster, size_t pixel) {
    if (!clp::isIndexed(raster)) return &raster.pixels[3 * pixel];
    return &raster.palette[3 * size_t(raster.pixels[pixel])];
}

}  // namespace

void requireSameColours(const clp::Raster& a, const clp::Raster& b, const char* what) {
    if (a.width != b.width || a.height != b.height) {
        std::fprintf(stderr, "clpfuzz: %dx%d against %dx%d\n", a.width, a.height, b.width, b.height);
        require(false, what);
    }
    const size_t pixels = size_t(a.width) * size_t(a.height);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = colourOf(a, i);
        const uint8_t* q = colourOf(b, i);
        if (std::memcmp(p, q, 3) == 0) continue;
        std::fprintf(stderr, "clpfuzz: pixel %zu of %dx%d: %u,%u,%u against %u,%u,%u\n", i, a.width, a.height,
                     p[0], p[1], p[2], q[0], q[1], q[2]);
        require(false, what);
    }
}

bool writtenBytes(const std::function<bool(std::FILE*)>& write, std::vector<uint8_t>* bytes) {
    std::FILE* file = std::tmpfile();
    require(file != nullptr, "cannot make a temporary file");
    // Flushing brings out write errors still held in the buffer, and a stream needs a flush or a
    // seek between writing and reading. After any failure nothing is read back and `bytes` stays
    // empty.
    bool ok = write(file) && std::fflush(file) == 0 && std::fseek(file, 0, SEEK_SET) == 0;
    bytes->clear();
    uint8_t buffer[65536];
    size_t n = 0;
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
    ok = ok && std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

}  // namespace clpfuzz

namespace clpfuzz {
namespace {

uint32_t le16At(const std::vector<uint8_t>& f, size_t at) { return at + 2 <= f.size() ? hostside::le16(&f[at]) : 0; }
uint32_t le32At(const std::vector<uint8_t>& f, size_t at) { return at + 4 <= f.size() ? hostside::le32(&f[at]) : 0; }
uint32_t be16At(const std::vector<uint8_t>& f, size_t at) { return at + 2 <= f.size() ? f[at] << 8 | f[at + 1] : 0; }
uint32_t be32At(const std::vector<uint8_t>& f, size_t at) {
    return at + 4 <= f.size() ? be16At(f, at) << 16 | be16At(f, at + 2) : 0;
}
bool startsWith(const std::vector<uint8_t>& f, const char* text, size_t length, size_t at = 0) {
    return f.size() >= at + length && std::memcmp(f.data() + at, text, length) == 0;
}

uint64_t bmpPixels(const std::vector<uint8_t>& f) {
    const bool core = le32At(f, 14) == 12;
    const uint64_t width = core ? le16At(f, 18) : le32At(f, 18);
    // Widened to 64 bits before the sign is dropped, so a height of -2^31 can be negated.
    const int64_t height = core ? int64_t(le16At(f, 20)) : int64_t(int32_t(le32At(f, 22)));
    uint64_t pixels = width * uint64_t(height < 0 ? -height : height);
    // An embedded PNG or JPEG, where the pixel data would be.
    const uint32_t offset = le32At(f, 10);
    if (offset > 14 && offset < f.size()) {
        const std::vector<uint8_t> inner(f.begin() + offset, f.end());
        // An inner "BM" is not followed, so statedPixels cannot come back here and the recursion
        // ends after one level.
        if (!startsWith(inner, "BM", 2)) pixels = std::max(pixels, statedPixels(inner));
    }
    return pixels;
}

// The screen, or the first image's size where the screen states none.
uint64_t gifPixels(const std::vector<uint8_t>& f) {
    uint64_t screen = uint64_t(le16At(f, 6)) * le16At(f, 8);
    // The global palette follows the 13 bytes of header and screen: flags of 0x87 give 3 << 8 =
    // 768 bytes, so the blocks start at 781.
    size_t at = 13 + ((f.size() > 10 && (f[10] & 0x80)) ? 3u << ((f[10] & 7) + 1) : 0);
    while (at < f.size() && f[at] == 0x21) {  // extensions: label, then sub-blocks
        at += 2;
        while (at < f.size() && f[at] != 0) at += 1 + f[at];
        ++at;
    }
    const uint64_t image = at < f.size() && f[at] == 0x2C ? uint64_t(le16At(f, at + 5)) * le16At(f, at + 7) : 0;
    // The larger one counts, even where the screen states a size: a 1x1 screen with a 100x100
    // image gives 10000.
    return std::max(screen, image);
}

uint64_t jpegPixels(const std::vector<uint8_t>& f) {
    for (size_t at = 2; at + 4 <= f.size() && f[at] == 0xFF;) {
        const uint8_t marker = f[at + 1];
        // The frame headers, which hold height then width; C4, C8 and CC lie in the same range but
        // are not frames.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return uint64_t(be16At(f, at + 5)) * be16At(f, at + 7);
        if (marker == 0xDA) break;
        // A repeated FF is fill and is skipped singly. A segment's length counts its own two bytes
        // but not the marker's; even a length of 0 moves on by 2, so the walk ends.
        at += marker == 0xFF ? 1 : 2 + be16At(f, at + 2);
    }
    return 0;
}

// Tags 256 and 257 of the first directory, classic or BigTIFF.
uint64_t tiffPixels(const std::vector<uint8_t>& f) {
    const bool little = f[0] == 'I';
    const auto u16 = [&](size_t at) { return little ? le16At(f, at) : be16At(f, at); };
    const auto u32 = [&](size_t at) { return little ? le32At(f, at) : be32At(f, at); };
    const bool big = u16(2) == 43;
    // BigTIFF keeps a 64-bit offset at 8, whose low half comes first in little-endian files and
    // last in big-endian ones.
    const uint64_t directory = big ? (little ? u32(8) | uint64_t(u32(12)) << 32 : uint64_t(u32(8)) << 32 | u32(12))
                                   : u32(4);
    if (directory >= f.size()) return 0;
    // Only the low 32 bits of BigTIFF's 64-bit count are read, hence the 4 in big-endian files.
    // The loop also stops at the end of the file, whatever the count says.
    const uint64_t count = big ? u32(size_t(directory) + (little ? 0 : 4)) : u16(size_t(directory));
    const size_t first = size_t(directory) + (big ? 8 : 2);
    const size_t entrySize = big ? 20 : 12;
    uint64_t width = 0, height = 0;
    for (uint64_t i = 0; i < count && first + (i + 1) * entrySize <= f.size(); ++i) {
        const size_t entry = first + size_t(i) * entrySize;
        const size_t value = entry + (big ? 12 : 8);
        // Type 3 is a 16-bit value at the front of its field. Read as 32 bits in a big-endian
        // file, 640 would become 41943040.
        const uint64_t v = u16(entry + 2) == 3 ? u16(value) : u32(value);
        if (u16(entry) == 256) width = v;
        if (u16(entry) == 257) height = v;
    }
    return width * height;
}

uint64_t webpPixels(const std::vector<uint8_t>& f) {
    // Sizes are stored less one in 24 bits: 7F 02 00 is 639, so 640. A header cut short reads as 0
    // and therefore counts as 1.
    if (startsWith(f, "VP8X", 4, 12))
        return uint64_t((le32At(f, 24) & 0xFFFFFF) + 1) * ((le32At(f, 27) & 0xFFFFFF) + 1);
    if (startsWith(f, "VP8L", 4, 12)) {
        // Two 14-bit sizes, each less one, packed after the signature byte at 20.
        const uint32_t bits = le32At(f, 21);
        return uint64_t((bits & 0x3FFF) + 1) * (((bits >> 14) & 0x3FFF) + 1);
    }
    if (startsWith(f, "VP8 ", 4, 12)) return uint64_t(le16At(f, 26) & 0x3FFF) * (le16At(f, 28) & 0x3FFF);
    return 0;
}

}  // namespace

uint64_t statedPixels(const std::vector<uint8_t>& file) {
    if (startsWith(file, "\x89PNG", 4)) return uint64_t(be32At(file, 16)) * be32At(file, 20);
    if (startsWith(file, "BM", 2)) return bmpPixels(file);
    if (startsWith(file, "GIF", 3)) return gifPixels(file);
    if (startsWith(file, "\xFF\xD8", 2)) return jpegPixels(file);
    if (startsWith(file, "II", 2) || startsWith(file, "MM", 2)) return tiffPixels(file);
    if (startsWith(file, "RIFF", 4)) return webpPixels(file);
    return 0;
}

// The first byte picks the format, and the rest is the payload: 7 % 3 = 1 picks
// FORMAT_DSPMETAFILEPICT. `size` must be at least 1, and `*payload` points into `data`, so it
// lasts only as long as that does.
bool readFuzzedMetafileEntry(const uint8_t* data, size_t size, const uint8_t** payload, size_t* length,
                             clp::MetafileEntry* entry, std::string* problem) {
    static const uint32_t formats[3] = {clp::FORMAT_METAFILEPICT, clp::FORMAT_DSPMETAFILEPICT,
                                        clp::FORMAT_ENHMETAFILE};
    *payload = data + 1;
    *length = size - 1;
    return clp::readMetafileEntry(*payload, *length, formats[data[0] % 3], data[0] % 3 == 1, entry, problem);
}

}  // namespace clpfuzz
