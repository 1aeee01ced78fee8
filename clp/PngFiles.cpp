#include "clp/PngFiles.h"

#include <cerrno>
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

// libpng's errors end in a longjmp back to the function that called setjmp; the message is
// kept for the caller.
struct PngFailure {
    char message[200];
};

void onPngError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// Where the PNG goes: a stdio file, or nowhere with only its size counted.
struct Destination {
    std::FILE* file;
    uint64_t bytes;
};

void countBytes(png_structp png, png_bytep, png_size_t length) {
    static_cast<Destination*>(png_get_io_ptr(png))->bytes += length;
}

void flushNothing(png_structp) {}

// libpng's own stdio writer says only "Write Error"; the system's reason is kept instead.
void writeToFile(png_structp png, png_bytep data, png_size_t length) {
    std::FILE* file = static_cast<Destination*>(png_get_io_ptr(png))->file;
    errno = 0;
    if (std::fwrite(data, 1, length, file) != length)
        png_error(png, errno != 0 ? std::strerror(errno) : "a write to the file failed");
}

void flushFile(png_structp png) {
    std::FILE* file = static_cast<Destination*>(png_get_io_ptr(png))->file;
    errno = 0;
    if (std::fflush(file) != 0) png_error(png, errno != 0 ? std::strerror(errno) : "a write to the file failed");
}

// Everything between setjmp and the end is plain data, so the longjmp skips no destructor.
bool writeRows(png_structp png, png_infop info, const Raster& raster, Compression compression,
               Destination* destination) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    if (destination->file != nullptr)
        png_set_write_fn(png, destination, writeToFile, flushFile);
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
    PngFailure failure = {};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onPngError, onPngWarning);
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

// libpng's simplified reader keeps libpng's default limit of 1,000,000 rows and columns;
// a larger picture is read through the full interface, with the limits raised.
constexpr uint32_t kSimplifiedReaderLimit = 1000000;

uint32_t bigEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// The width and height in the header chunk, which a PNG file has first.
bool beyondSimplifiedReader(const std::vector<uint8_t>& file) {
    if (file.size() < 24) return false;
    return bigEndian32(file.data() + 16) > kSimplifiedReaderLimit || bigEndian32(file.data() + 20) > kSimplifiedReaderLimit;
}

struct ReadCursor {
    const std::vector<uint8_t>* file;
    size_t offset;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* cursor = static_cast<ReadCursor*>(png_get_io_ptr(png));
    if (length > cursor->file->size() - cursor->offset) png_error(png, "the file ends inside the picture");
    std::memcpy(out, cursor->file->data() + cursor->offset, length);
    cursor->offset += length;
}

uint8_t overWhite(uint8_t value, uint8_t alpha) {
    return uint8_t((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

void layOverWhite(const uint8_t* rgba, uint32_t width, uint8_t* rgb) {
    for (uint32_t x = 0; x < width; ++x)
        for (uint32_t c = 0; c < 3; ++c) rgb[3 * x + c] = overWhite(rgba[4 * x + c], rgba[4 * x + 3]);
}

// The palette, with its transparency laid over white, into all 256 entries of the raster's.
void readPalette(png_structp png, png_infop info, Raster* raster) {
    png_colorp colours = nullptr;
    int count = 0;
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    png_get_PLTE(png, info, &colours, &count);
    png_get_tRNS(png, info, &alphas, &alphaCount, nullptr);
    for (int i = 0; i < count && i < 256; ++i) {
        const uint8_t alpha = i < alphaCount ? alphas[i] : 255;
        raster->palette[3 * i] = overWhite(colours[i].red, alpha);
        raster->palette[3 * i + 1] = overWhite(colours[i].green, alpha);
        raster->palette[3 * i + 2] = overWhite(colours[i].blue, alpha);
    }
}

// A palette's indices one a byte; every other kind as 8-bit red, green, blue and alpha.
void askForBytes(png_structp png, bool paletted) {
    if (paletted) {
        png_set_packing(png);
        return;
    }
    png_set_scale_16(png);
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
}

// As decodePng, through the full interface. Between setjmp and the end only the caller's
// objects are touched, so the longjmp skips no destructor. *tooLarge says why a picture
// beyond the raster's limit is refused.
bool readLargePicture(png_structp png, png_infop info, ReadCursor* cursor, Raster* raster,
                      std::vector<uint8_t>* rgba, std::string* tooLarge) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_set_read_fn(png, cursor, readFromMemory);
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(png, info);
    const uint32_t width = png_get_image_width(png, info);
    const uint32_t height = png_get_image_height(png, info);
    const bool paletted = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
    if (!rasterSizeIsAllowed(width, height, paletted ? 1 : 3)) {
        *tooLarge = "the picture, " + rasterLimitText(width, height, paletted ? 1 : 3);
        return false;
    }
    askForBytes(png, paletted);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    shapeRaster(*raster, int32_t(width), int32_t(height), paletted ? 8 : 0);
    if (paletted) readPalette(png, info, raster);
    const size_t stride = size_t(width) * (paletted ? 1 : 3);
    if (paletted) {
        for (int pass = 0; pass < passes; ++pass)
            for (uint32_t y = 0; y < height; ++y) png_read_row(png, raster->pixels.data() + y * stride, nullptr);
        png_read_end(png, nullptr);
        return true;
    }
    // Each pass of an interlaced picture adds pixels to every row, so those rows are all
    // kept until the last pass; a plain picture needs one row at a time.
    const uint32_t keptRows = passes > 1 ? height : 1;
    rgba->assign(size_t(4) * width * keptRows, 0);
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t* row = rgba->data() + size_t(4) * width * (keptRows > 1 ? y : 0);
            png_read_row(png, row, nullptr);
            if (pass == passes - 1) layOverWhite(row, width, raster->pixels.data() + y * stride);
        }
    }
    png_read_end(png, nullptr);
    return true;
}

bool decodeLargePng(const std::vector<uint8_t>& file, Raster* raster, std::string* problem) {
    PngFailure failure = {};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, onPngError, onPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    ReadCursor cursor = {&file, 0};
    std::vector<uint8_t> rgba;
    std::string tooLarge;
    const bool read = info != nullptr && readLargePicture(png, info, &cursor, raster, &rgba, &tooLarge);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read && !tooLarge.empty()) *problem = tooLarge;
    if (!read && tooLarge.empty()) *problem = failure.message[0] != '\0' ? failure.message : "libpng has no memory";
    return read;
}

}  // namespace

bool hasPngSignature(const std::vector<uint8_t>& file) {
    return file.size() >= 8 && png_sig_cmp(file.data(), 0, 8) == 0;
}

bool decodePng(const std::vector<uint8_t>& file, Raster* raster, std::string* problem) {
    if (beyondSimplifiedReader(file)) return decodeLargePng(file, raster, problem);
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
        *problem = "the picture, " + rasterLimitText(image.width, image.height, paletted ? 1 : 3);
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
