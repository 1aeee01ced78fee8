#include "clp/PngFiles.h"

#include <csetjmp>
#include <cstring>

#include <png.h>
#include <zlib.h>

namespace clp {
namespace {

const png_color kWhite = {255, 255, 255};

std::string pngProblem(const png_image& image) {
    return image.message[0] != '\0' ? std::string(image.message) : std::string("not a PNG file libpng can read");
}

// How the rows are compressed. Measured on 4096 x 4096 pictures (bench/clp): a photo
// compresses best and several times faster with run-length matches over libpng's adaptive
// filters, where a screenshot, all flat areas and repeated glyphs, needs real LZ77 matches
// and is then smallest unfiltered.
struct Compression {
    int level;
    int strategy;
    int filters;
};

constexpr Compression kPhotoCompression = {3, Z_RLE, PNG_ALL_FILTERS};
constexpr Compression kGraphicsCompression = {4, Z_DEFAULT_STRATEGY, PNG_FILTER_NONE};

// libpng's errors end in a longjmp back to writeRows; the message is kept for the caller.
struct WriteFailure {
    char message[200];
};

void onWriteError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<WriteFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}

void onWriteWarning(png_structp, png_const_charp) {}

// Where the PNG goes: a stdio file, or nowhere with only its size counted.
struct Destination {
    std::FILE* file;
    uint64_t bytes;
};

void countBytes(png_structp png, png_bytep, png_size_t length) {
    static_cast<Destination*>(png_get_io_ptr(png))->bytes += length;
}

void flushNothing(png_structp) {}

// Everything between setjmp and the end is plain data, so the longjmp skips no destructor.
bool writeRows(png_structp png, png_infop info, const Raster& raster, Compression compression,
               Destination* destination) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    if (destination->file != nullptr)
        png_init_io(png, destination->file);
    else
        png_set_write_fn(png, destination, countBytes, flushNothing);
    // PNG allows rows and columns up to 2^31 - 1; libpng's own default stops at 1,000,000.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_compression_level(png, compression.level);
    png_set_compression_strategy(png, compression.strategy);
    png_set_compression_buffer_size(png, 256 * 1024);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, compression.filters);
    const bool indexed = isIndexed(raster);
    png_set_IHDR(png, info, png_uint_32(raster.width), png_uint_32(raster.height), indexed ? raster.indexBits : 8,
                 indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_color palette[256];
    const int entries = indexed ? 1 << raster.indexBits : 0;
    for (int i = 0; i < entries; ++i)
        palette[i] = png_color{raster.palette[3 * i], raster.palette[3 * i + 1], raster.palette[3 * i + 2]};
    if (indexed) png_set_PLTE(png, info, palette, entries);
    png_write_info(png, info);
    // The raster holds one index a byte; libpng packs them to 1 or 4 bits.
    if (indexed && raster.indexBits < 8) png_set_packing(png);
    const size_t stride = size_t(raster.width) * size_t(bytesPerPixel(raster));
    for (int32_t y = 0; y < raster.height; ++y)
        png_write_row(png, raster.pixels.data() + size_t(y) * stride);
    png_write_end(png, info);
    return true;
}

bool writeWith(const Raster& raster, Compression compression, Destination* destination, std::string* problem) {
    WriteFailure failure = {};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onWriteError, onWriteWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    const bool written = info != nullptr && writeRows(png, info, raster, compression, destination);
    png_destroy_write_struct(&png, &info);
    if (!written) *problem = failure.message[0] != '\0' ? failure.message : "libpng has no memory";
    return written;
}

// Bands of rows spread over the picture, kSampleBands of kSampleRows each (all of a small
// picture), as one picture of the same width.
constexpr int32_t kSampleBands = 8;
constexpr int32_t kSampleRows = 16;

Raster sampleOf(const Raster& raster) {
    const int32_t bands = raster.height > kSampleBands * kSampleRows ? kSampleBands : 1;
    const int32_t rows = bands == 1 ? raster.height : kSampleRows;
    Raster sample;
    shapeRaster(sample, raster.width, bands * rows, raster.indexBits);
    sample.palette = raster.palette;
    const size_t stride = size_t(raster.width) * size_t(bytesPerPixel(raster));
    for (int32_t band = 0; band < bands; ++band) {
        const size_t first = size_t(raster.height - rows) * size_t(band) / size_t(bands > 1 ? bands - 1 : 1);
        std::memcpy(sample.pixels.data() + size_t(band) * size_t(rows) * stride,
                    raster.pixels.data() + first * stride, size_t(rows) * stride);
    }
    return sample;
}

// The compression that makes the smaller file of a sample of the picture.
Compression chooseCompression(const Raster& raster) {
    const Raster sample = sampleOf(raster);
    Destination photo = {nullptr, 0};
    Destination graphics = {nullptr, 0};
    std::string ignored;
    if (!writeWith(sample, kPhotoCompression, &photo, &ignored) ||
        !writeWith(sample, kGraphicsCompression, &graphics, &ignored))
        return kPhotoCompression;
    return photo.bytes <= graphics.bytes ? kPhotoCompression : kGraphicsCompression;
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
    Destination destination = {file, 0};
    return writeWith(raster, chooseCompression(raster), &destination, problem);
}

}  // namespace clp
