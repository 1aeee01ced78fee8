// PNG, BMP, JPEG, GIF, TIFF and WebP files through WIC: its PNG decoder and encoder, its
// BMP encoder, and its decoders of the other inputs.
#include "clp/BmpFiles.h"
#include "clp/InputFormats.h"
#include "clp/PngFiles.h"

#include <cstring>

#include "clp/WicPictures.h"

namespace clp {

bool hasPngSignature(const std::vector<uint8_t>& file) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return file.size() >= 8 && std::memcmp(file.data(), kSignature, 8) == 0;
}

namespace {

uint32_t bigEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// WIC's decoder makes room for the whole picture as it opens the file, so the raster's
// limit is checked first, from the header chunk, as libpng's reader checks it.
bool withinRasterLimit(const std::vector<uint8_t>& file, std::string* problem) {
    constexpr size_t kHeaderEnd = 8 + 8 + 13;
    if (file.size() < kHeaderEnd || std::memcmp(&file[12], "IHDR", 4) != 0) return true;
    const uint32_t width = bigEndian32(&file[16]);
    const uint32_t height = bigEndian32(&file[20]);
    const uint32_t pixelBytes = file[25] == 3 ? 1 : 3;  // colour type 3: palette indexes
    if (width == 0 || height == 0 || rasterSizeIsAllowed(width, height, pixelBytes)) return true;
    *problem = "the picture, " + rasterLimitText(width, height, pixelBytes);
    return false;
}

}  // namespace

bool decodePng(const std::vector<uint8_t>& file, Raster* raster, std::string* problem) {
    return withinRasterLimit(file, problem) && decodeWithWic(file, WicContainer::Png, raster, problem);
}

bool writePng(std::FILE* file, const Raster& raster, std::string* problem) {
    return writeWithWic(file, raster, WicContainer::Png, problem);
}

bool writeBmp(std::FILE* file, const Raster& raster, std::string* problem) {
    return writeWithWic(file, raster, WicContainer::Bmp, problem);
}

bool decodeJpeg(const std::vector<uint8_t>& file, Raster* raster, std::string* problem) {
    return decodeWithWic(file, WicContainer::Jpeg, raster, problem);
}

bool decodeGif(const std::vector<uint8_t>& file, Raster* raster, std::string* problem) {
    return decodeWithWic(file, WicContainer::Gif, raster, problem);
}

bool decodeTiff(const std::vector<uint8_t>& file, Raster* raster, std::string* problem) {
    return decodeWithWic(file, WicContainer::Tiff, raster, problem);
}

bool decodeWebp(const std::vector<uint8_t>& file, Raster* raster, std::string* problem) {
    return decodeWithWic(file, WicContainer::Webp, raster, problem);
}

}  // namespace clp
