// PNG files through WIC's PNG decoder and encoder.
#include "clp/PngFiles.h"

#include <cstring>

#include "clp/WicPictures.h"

namespace clp {

// The length is tested first, so a file shorter than eight bytes, even an empty one, is simply not
// a PNG and the comparison never reads past the end of the data.
bool hasPngSignature(const std::vector<uint8_t>& file) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return file.size() >= 8 && std::memcmp(file.data(), kSignature, 8) == 0;
}

bool decodePng(const std::vector<uint8_t>& file, Raster* raster, std::string* problem) {
    return decodeWithWic(file, WicContainer::Png, raster, problem);
}

bool writePng(std::FILE* file, const Raster& raster, std::string* problem) {
    return writeWithWic(file, raster, WicContainer::Png, problem);
}

}  // namespace clp
