// JPEG, GIF, TIFF and WebP input through WIC's decoders.
#include "clp/InputFormats.h"
#include "clp/WicPictures.h"

namespace clp {

// Like the three readers below, this passes everything to decodeWithWic and differ only in the
// container it names. The result and `problem` come straight from there, as decodeRasterFile hands
// them on to its caller.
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
