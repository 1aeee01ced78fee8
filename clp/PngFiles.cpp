#include "clp/PngFiles.h"

#include <cstring>

#include <png.h>

namespace clp {
namespace {

const png_color kWhite = {255, 255, 255};

std::string pngProblem(const png_image& image) {
    return image.message[0] != '\0' ? std::string(image.message) : std::string("not a PNG file libpng can read");
}

}  // namespace

bool hasPngSignature(const std::vector<uint8_t>& file) {
    return file.size() >= 8 && png_sig_cmp(file.data(), 0, 8) == 0;
}

bool decodePng(const std::vector<uint8_t>& file, Raster* raster, std::string* problem) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        *problem = pngProblem(image);
        return false;
    }
    const bool paletted = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    if (!rasterSizeIsAllowed(image.width, image.height, paletted ? 1 : 3)) {
        png_image_free(&image);
        *problem = "the picture is too large for this tool";
        return false;
    }
    image.format = paletted ? PNG_FORMAT_RGB_COLORMAP : PNG_FORMAT_RGB;
    shapeRaster(*raster, int32_t(image.width), int32_t(image.height), paletted ? 8 : 0);
    // The palette is read into a full 256-entry table, so every index byte has a colour.
    if (!png_image_finish_read(&image, &kWhite, raster->pixels.data(), 0,
                               paletted ? raster->palette.data() : nullptr)) {
        *problem = pngProblem(image);
        return false;
    }
    return true;
}

bool writePng(std::FILE* file, const Raster& raster, std::string* problem) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = uint32_t(raster.width);
    image.height = uint32_t(raster.height);
    image.format = isIndexed(raster) ? PNG_FORMAT_RGB_COLORMAP : PNG_FORMAT_RGB;
    image.colormap_entries = isIndexed(raster) ? 1u << raster.indexBits : 0;
    if (!png_image_write_to_stdio(&image, file, 0, raster.pixels.data(), 0,
                                  isIndexed(raster) ? raster.palette.data() : nullptr)) {
        *problem = pngProblem(image);
        return false;
    }
    return true;
}

}  // namespace clp
