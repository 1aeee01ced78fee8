#include "clp/Raster.h"

namespace clp {

bool rasterSizeIsAllowed(uint32_t width, uint32_t height, uint32_t bytesPerPixel) {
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

}  // namespace clp
