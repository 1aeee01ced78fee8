#include "clp/PngFiles.h"

#include <cerrno>
#include <csetjmp>
#include <cstring>

#include <png.h>
#include <zlib.h>

namespace clp {
namespace {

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
                 indexed ? PNG_COLOR_TYPE_PALETTE : raster.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE,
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
    shapeRaster(sample, raster.width, bands * rows, raster.indexBits, raster.alpha);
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

// A palette's indices one a byte; every other kind as 8-bit red, green, blue and alpha, the
// values as stored: 16 bits scaled to 8 with rounding, and no gamma applied, whatever gAMA
// or sRGB chunk the file has, as other viewers show it.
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

// The rows of one pass and where they lie in the picture: all of a plain picture in one
// pass; each of an interlaced picture's seven a sparse grid of it, read as rows of their
// own, so that no more than one row is held before it is laid into the raster.
struct Pass {
    int number;  // -1 for a plain picture
    uint32_t rows;
    uint32_t columns;
};

Pass passOf(png_structp png, png_infop info, int number) {
    const uint32_t width = png_get_image_width(png, info);
    const uint32_t height = png_get_image_height(png, info);
    if (number < 0) return Pass{number, height, width};
    return Pass{number, PNG_PASS_ROWS(height, number), PNG_PASS_COLS(width, number)};
}

uint32_t pictureRow(const Pass& pass, uint32_t row) {
    return pass.number < 0 ? row : PNG_ROW_FROM_PASS_ROW(row, pass.number);
}

uint32_t pictureColumn(const Pass& pass, uint32_t column) {
    return pass.number < 0 ? column : PNG_COL_FROM_PASS_COL(column, pass.number);
}

// One row of a pass into the raster: indices as they are, colours laid over white.
void layRow(const uint8_t* row, const Pass& pass, uint32_t y, Raster* raster) {
    const size_t first = size_t(y) * size_t(raster->width);
    if (isIndexed(*raster)) {
        for (uint32_t x = 0; x < pass.columns; ++x) raster->pixels[first + pictureColumn(pass, x)] = row[x];
        return;
    }
    for (uint32_t x = 0; x < pass.columns; ++x) {
        const uint8_t* rgba = row + 4 * size_t(x);
        uint8_t* rgb = &raster->pixels[3 * (first + pictureColumn(pass, x))];
        for (int c = 0; c < 3; ++c) rgb[c] = overWhite(rgba[c], rgba[3]);
    }
}

// Between setjmp and the end only the caller's objects are touched, so the longjmp skips
// no destructor. *tooLarge says why a picture beyond the raster's limit is refused.
bool readPicture(png_structp png, png_infop info, ReadCursor* cursor, Raster* raster, std::vector<uint8_t>* row,
                 std::string* tooLarge) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_set_read_fn(png, cursor, readFromMemory);
    // PNG allows rows and columns up to 2^31 - 1; libpng's own default stops at 1,000,000.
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
    png_read_update_info(png, info);
    const size_t rowBytes = size_t(width) * (paletted ? 1 : 4);
    if (png_get_rowbytes(png, info) != rowBytes) png_error(png, "libpng gave rows of an unexpected size");
    shapeRaster(*raster, int32_t(width), int32_t(height), paletted ? 8 : 0);
    if (paletted) readPalette(png, info, raster);
    row->assign(rowBytes, 0);
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    // libpng reads no row of a pass that has none, or none of its columns.
    for (int number = interlaced ? 0 : -1; number < (interlaced ? 7 : 0); ++number) {
        const Pass pass = passOf(png, info, number);
        if (pass.rows == 0 || pass.columns == 0) continue;
        for (uint32_t y = 0; y < pass.rows; ++y) {
            png_read_row(png, row->data(), nullptr);
            layRow(row->data(), pass, pictureRow(pass, y), raster);
        }
    }
    // The picture is whole with its last row; the chunks after it are not read, so a file
    // that lost its end after the pixels is read as other viewers read it.
    return true;
}

}  // namespace

bool hasPngSignature(const std::vector<uint8_t>& file) {
    return file.size() >= 8 && png_sig_cmp(file.data(), 0, 8) == 0;
}

bool decodePng(const std::vector<uint8_t>& file, Raster* raster, std::string* problem) {
    PngFailure failure = {};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, onPngError, onPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    ReadCursor cursor = {&file, 0};
    std::vector<uint8_t> row;
    std::string tooLarge;
    const bool read = info != nullptr && readPicture(png, info, &cursor, raster, &row, &tooLarge);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read && !tooLarge.empty()) *problem = tooLarge;
    if (!read && tooLarge.empty()) *problem = failure.message[0] != '\0' ? failure.message : "libpng has no memory";
    return read;
}

bool writePng(std::FILE* file, const Raster& raster, std::string* problem) {
    Destination destination = {file, 0};
    return writeWith(raster, chooseCompression(raster), &destination, problem);
}

}  // namespace clp
