#include "fuzz/ToolSupport.h"

#include <cstring>

#include "fuzz/FuzzSupport.h"

namespace clpfuzz {

bool decodeUtf8(const std::string& text, std::vector<uint32_t>* codePoints) {
    codePoints->clear();
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const size_t size = text.size();
    for (size_t i = 0; i < size;) {
        const uint8_t lead = s[i];
        const int more = lead < 0x80 ? 0 : lead >= 0xC2 && lead < 0xE0 ? 1 : lead >= 0xE0 && lead < 0xF0 ? 2
                       : lead >= 0xF0 && lead < 0xF5 ? 3 : -1;
        if (more < 0 || i + size_t(more) >= size) return false;  // a lead byte that is none, or cut off
        uint32_t c = more == 0 ? lead : lead & (0x3F >> more);
        for (int k = 1; k <= more; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        static const uint32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
        if (c < kSmallest[more] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return false;
        codePoints->push_back(c);
        i += size_t(more) + 1;
    }
    return true;
}

void requireRasterShape(const clp::Raster& raster, const char* what) {
    require(raster.width > 0 && raster.height > 0, what);
    require(raster.indexBits == 0 || raster.indexBits == 1 || raster.indexBits == 4 || raster.indexBits == 8, what);
    const size_t entries = raster.indexBits == 0 ? 0 : size_t(1) << raster.indexBits;
    require(raster.palette.size() == 3 * entries, what);
    const size_t pixels = size_t(raster.width) * size_t(raster.height);
    require(raster.pixels.size() == pixels * size_t(clp::bytesPerPixel(raster)), what);
    if (entries != 0)
        for (uint8_t index : raster.pixels) require(index < entries, what);
}

namespace {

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
