// TIFF input through libtiff's RGBA interface, which reads every photometric kind, sample
// size, tiling and compression it knows, and gives the first page top row first.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <tiffio.h>

#include "clp/InputFormats.h"

namespace clp {
namespace {

struct ReadCursor {
    const std::vector<uint8_t>* file;
    toff_t offset;
};

tmsize_t readFromMemory(thandle_t handle, void* out, tmsize_t length) {
    auto* cursor = static_cast<ReadCursor*>(handle);
    const toff_t size = cursor->file->size();
    const toff_t left = cursor->offset < size ? size - cursor->offset : 0;
    const auto count = size_t(std::min<toff_t>(left, toff_t(length < 0 ? 0 : length)));
    if (count > 0) std::memcpy(out, cursor->file->data() + cursor->offset, count);
    cursor->offset += count;
    return tmsize_t(count);
}

tmsize_t writeNothing(thandle_t, void*, tmsize_t) { return 0; }

toff_t seekInMemory(thandle_t handle, toff_t offset, int whence) {
    auto* cursor = static_cast<ReadCursor*>(handle);
    const toff_t base = whence == SEEK_CUR ? cursor->offset : whence == SEEK_END ? cursor->file->size() : 0;
    cursor->offset = base + offset;
    return cursor->offset;
}

int closeNothing(thandle_t) { return 0; }

toff_t sizeOfMemory(thandle_t handle) { return static_cast<ReadCursor*>(handle)->file->size(); }

int mapNothing(thandle_t, void**, toff_t*) { return 0; }

void unmapNothing(thandle_t, void*, toff_t) {}

// libtiff's first error is kept for the message; warnings are kept quiet.
struct TiffFailure {
    char message[256];
};

int keepError(TIFF*, void* data, const char*, const char* format, va_list arguments) {
    auto* failure = static_cast<TiffFailure*>(data);
    if (failure->message[0] == '\0') std::vsnprintf(failure->message, sizeof failure->message, format, arguments);
    return 1;
}

int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Rows fetched from libtiff at a time, so that no second copy of a large picture is held:
// at least 256, and whole strips up to 64 MiB of them, since libtiff decodes a strip from
// its start for every band that begins inside it.
constexpr uint32_t kBandRows = 256;
constexpr uint64_t kLargestBand = uint64_t(64) << 20;

uint32_t bandRows(TIFF* tiff, uint32_t width, uint32_t height) {
    uint32_t stripRows = 0;
    if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &stripRows) || TIFFIsTiled(tiff)) stripRows = 0;
    const uint64_t fitting = std::max<uint64_t>(kBandRows, kLargestBand / (uint64_t(width) * 4));
    return uint32_t(std::min<uint64_t>({std::max<uint64_t>(kBandRows, stripRows), fitting, height}));
}

// libtiff hands alpha premultiplied, whatever the file stores, so that a pixel over white
// is its colour plus what the alpha leaves of the white: overWhite's rule, with its rounding.
void bandToRgb(const uint32_t* abgr, size_t count, uint8_t* rgb) {
    for (size_t i = 0; i < count; ++i, rgb += 3) {
        const uint32_t pixel = abgr[i];
        const uint32_t white = 255 - TIFFGetA(pixel);
        rgb[0] = uint8_t(std::min<uint32_t>(255, TIFFGetR(pixel) + white));
        rgb[1] = uint8_t(std::min<uint32_t>(255, TIFFGetG(pixel) + white));
        rgb[2] = uint8_t(std::min<uint32_t>(255, TIFFGetB(pixel) + white));
    }
}

bool readPicture(TIFF* tiff, Raster* raster, std::string* problem) {
    char message[1024] = "";
    TIFFRGBAImage image;
    if (!TIFFRGBAImageOK(tiff, message) || !TIFFRGBAImageBegin(&image, tiff, 0, message)) {
        *problem = message;
        return false;
    }
    const uint32_t width = image.width;
    const uint32_t height = image.height;
    bool read = width > 0 && height > 0 && rasterSizeIsAllowed(width, height, 3);
    if (!read) *problem = width == 0 || height == 0 ? "the picture has no pixels" : rasterLimitText(width, height, 3);
    if (read) {
        image.req_orientation = ORIENTATION_TOPLEFT;
        shapeRaster(*raster, int32_t(width), int32_t(height), 0);
        const uint32_t bandHeight = bandRows(tiff, width, height);
        std::vector<uint32_t> band(size_t(width) * bandHeight);
        for (uint32_t top = 0; read && top < height; top += bandHeight) {
            const uint32_t rows = std::min(bandHeight, height - top);
            image.row_offset = int(top);
            image.col_offset = 0;
            read = TIFFRGBAImageGet(&image, band.data(), width, rows) != 0;
            bandToRgb(band.data(), size_t(width) * rows, raster->pixels.data() + size_t(top) * width * 3);
        }
    }
    TIFFRGBAImageEnd(&image);
    return read;
}

}  // namespace

bool decodeTiff(const std::vector<uint8_t>& file, Raster* raster, std::string* problem) {
    ReadCursor cursor = {&file, 0};
    TiffFailure failure = {};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) {
        *problem = "libtiff has no memory";
        return false;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, keepError, &failure);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreWarning, nullptr);
    // No single allocation beyond what the tool would hold of the picture.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(kLargestRaster));
    TIFF* tiff = TIFFClientOpenExt("TIFF", "rm", &cursor, readFromMemory, writeNothing, seekInMemory, closeNothing,
                                   sizeOfMemory, mapNothing, unmapNothing, options);
    const bool read = tiff != nullptr && readPicture(tiff, raster, problem);
    if (tiff != nullptr) TIFFClose(tiff);
    TIFFOpenOptionsFree(options);
    if (!read && problem->empty()) *problem = failure.message[0] != '\0' ? failure.message : "not a TIFF file libtiff can read";
    return read;
}

}  // namespace clp
