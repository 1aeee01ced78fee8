// A picture as image files hold it and people see it: top row first, either one palette
// index a pixel or red, green and blue. Both file formats and the kernel bitmaps meet here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace clp {

struct Raster {
    int32_t width = 0;
    int32_t height = 0;
    int32_t indexBits = 0;         // 1, 4 or 8 for an indexed picture; 0 for red, green, blue
    bool alpha = false;            // colour with alpha: red, green, blue, alpha, 4 × width bytes a row
    std::vector<uint8_t> palette;  // red, green, blue for each of 2^indexBits entries
    std::vector<uint8_t> pixels;   // rows of width (indexed), 3 × width or 4 × width bytes, top row first
};

// The most pixel bytes the tool holds for one picture. A 32-bit process has little more
// room than this in one piece, and a plain refusal beats running out of memory midway.
constexpr uint64_t kLargestRaster = 256u * 1024u * 1024u;

// The depths a device-independent bitmap has.
inline bool isBitmapDepth(int32_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The bytes of one stored bitmap row: `bits` a pixel, padded to whole 32-bit words.
inline uint64_t bitmapRowBytes(uint32_t bits, uint32_t width) { return (uint64_t(bits) * width + 31) / 32 * 4; }

inline bool isIndexed(const Raster& raster) { return raster.indexBits != 0; }
inline int32_t bytesPerPixel(const Raster& raster) { return isIndexed(raster) ? 1 : raster.alpha ? 4 : 3; }

// A colour value laid over white by its alpha, in the values as stored (sRGB, as every
// viewer without transparency shows them), rounded.
inline uint8_t overWhite(uint32_t value, uint32_t alpha) {
    return uint8_t((value * alpha + 255u * (255u - alpha) + 127u) / 255u);
}

// False when a picture of this size would not fit within kLargestRaster.
bool rasterSizeIsAllowed(uint32_t width, uint32_t height, uint32_t bytesPerPixel);

// Why a picture of this size is refused, with the numbers: "W x H is N bytes of pixels,
// more than this tool holds (268435456 bytes, 256 MiB)".
std::string rasterLimitText(uint32_t width, uint32_t height, uint32_t bytesPerPixel);

// Sizes `raster` for the picture: zeroed pixels, a black palette of 2^indexBits entries;
// `alpha` gives a colour picture its fourth channel.
void shapeRaster(Raster& raster, int32_t width, int32_t height, int32_t indexBits, bool alpha = false);

// The size of a picture of width x height once it fits within largest x largest: its
// longer side `largest`, the other in proportion (rounded to the nearest, at least 1). A
// picture that fits already keeps its size: it is never enlarged.
void sizeToFit(int32_t width, int32_t height, int32_t largest, int32_t* fitWidth, int32_t* fitHeight);

// `source` reduced to width x height (neither larger than the source's) as red, green,
// blue: each pixel the average of the source area it covers, partly covered source pixels
// weighted by their share, in the values as stored. Integer arithmetic throughout, so
// every build gives the same bytes.
void shrinkRaster(const Raster& source, int32_t width, int32_t height, Raster* out);

}  // namespace clp
