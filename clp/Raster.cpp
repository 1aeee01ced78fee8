#include "clp/Raster.h"

#include <algorithm>

namespace clp {

bool rasterSizeIsAllowed(uint32_t width, uint32_t height, uint32_t bytesPerPixel) {
    // Widened to 64 bits first: 65536 x 65536 would wrap to 0 in 32 bits and pass.
    return uint64_t(width) * height * bytesPerPixel <= kLargestRaster;
}

std::string rasterLimitText(uint32_t width, uint32_t height, uint32_t bytesPerPixel) {
    return std::to_string(width) + " x " + std::to_string(height) + " is " +
           std::to_string(uint64_t(width) * height * bytesPerPixel) + " bytes of pixels, more than this tool holds (" +
           std::to_string(kLargestRaster) + " bytes, " + std::to_string(kLargestRaster >> 20) + " MiB)";
}

void shapeRaster(Raster& raster, int32_t width, int32_t height, int32_t indexBits, bool alpha) {
    raster.width = width;
    raster.height = height;
    raster.indexBits = indexBits;
    raster.alpha = alpha && indexBits == 0;
    raster.palette.assign(indexBits != 0 ? size_t(3) << indexBits : 0, 0);
    raster.pixels.assign(size_t(width) * size_t(height) * size_t(bytesPerPixel(raster)), 0);
}

void sizeToFit(int32_t width, int32_t height, int32_t largest, int32_t* fitWidth, int32_t* fitHeight) {
    const int32_t longer = std::max(width, height);
    if (longer <= largest) {
        *fitWidth = width;
        *fitHeight = height;
        return;
    }
    const auto scaled = [&](int32_t side) {
        return std::max<int32_t>(1, int32_t((uint64_t(side) * uint64_t(largest) + uint64_t(longer) / 2) / uint64_t(longer)));
    };
    *fitWidth = scaled(width);
    *fitHeight = scaled(height);
}

namespace {

// Along one axis of `from` source pixels shrunk to `to`, both laid over [0, from × to):
// source pixel i spans `to` units from i × to, output pixel o spans `from` units from
// o × from. An output pixel's weights are its overlaps with the source pixels it meets,
// `from` in all.
struct Overlap {
    uint64_t from;
    uint64_t to;
};

uint32_t firstCovered(const Overlap& axis, uint32_t out) { return uint32_t(out * axis.from / axis.to); }
uint32_t lastCovered(const Overlap& axis, uint32_t out) { return uint32_t(((out + 1) * axis.from - 1) / axis.to); }

uint64_t coverage(const Overlap& axis, uint32_t out, uint32_t source) {
    const uint64_t begin = std::max(uint64_t(out) * axis.from, uint64_t(source) * axis.to);
    const uint64_t end = std::min(uint64_t(out + 1) * axis.from, uint64_t(source + 1) * axis.to);
    return end - begin;
}

// Red, green and blue of the source pixel; an index outside the palette is black.
const uint8_t* colourAt(const Raster& source, const uint8_t* pixel) {
    static const uint8_t kBlack[3] = {0, 0, 0};
    if (!isIndexed(source)) return pixel;
    const size_t at = size_t(*pixel) * 3;
    return at + 3 <= source.palette.size() ? &source.palette[at] : kBlack;
}

// Source row `row` reduced along its width: each output column's weighted sums.
void reduceRow(const Raster& source, uint32_t row, const Overlap& across, std::vector<uint64_t>* sums) {
    const size_t stride = size_t(source.width) * size_t(bytesPerPixel(source));
    const uint8_t* pixels = source.pixels.data() + stride * row;
    const uint32_t columns = uint32_t(sums->size() / 3);
    for (uint32_t out = 0; out < columns; ++out) {
        uint64_t red = 0, green = 0, blue = 0;
        for (uint32_t x = firstCovered(across, out); x <= lastCovered(across, out); ++x) {
            const uint64_t weight = coverage(across, out, x);
            const uint8_t* colour = colourAt(source, pixels + size_t(x) * size_t(bytesPerPixel(source)));
            red += colour[0] * weight;
            green += colour[1] * weight;
            blue += colour[2] * weight;
        }
        (*sums)[out * 3] = red;
        (*sums)[out * 3 + 1] = green;
        (*sums)[out * 3 + 2] = blue;
    }
}

}  // namespace

void shrinkRaster(const Raster& source, int32_t width, int32_t height, Raster* out) {
    shapeRaster(*out, width, height, 0);
    const Overlap across{uint64_t(source.width), uint64_t(width)};
    const Overlap down{uint64_t(source.height), uint64_t(height)};
    // Every output pixel's weights add up to the source area it covers.
    const uint64_t area = across.from * down.from;
    std::vector<uint64_t> rowSums(size_t(width) * 3);
    std::vector<uint64_t> totals(size_t(width) * 3);
    uint32_t reducedRow = UINT32_MAX;  // a source row met by two output rows is reduced once
    for (uint32_t y = 0; y < uint32_t(height); ++y) {
        std::fill(totals.begin(), totals.end(), 0);
        for (uint32_t row = firstCovered(down, y); row <= lastCovered(down, y); ++row) {
            if (row != reducedRow) reduceRow(source, row, across, &rowSums);
            reducedRow = row;
            const uint64_t weight = coverage(down, y, row);
            for (size_t i = 0; i < totals.size(); ++i) totals[i] += rowSums[i] * weight;
        }
        uint8_t* target = out->pixels.data() + size_t(y) * totals.size();
        for (size_t i = 0; i < totals.size(); ++i) target[i] = uint8_t((totals[i] + area / 2) / area);
    }
}

}  // namespace clp
