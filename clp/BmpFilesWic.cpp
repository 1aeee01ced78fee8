// BMP files through WIC's BMP encoder.
#include "clp/BmpFiles.h"

#include "clp/Files.h"
#include "clp/WicPictures.h"

namespace clp {

bool writeBmp(std::FILE* file, const Raster& raster, std::string* problem) {
    std::vector<uint8_t> bytes;
    if (!encodeWithWic(raster, WicContainer::Bmp, &bytes, problem)) return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size()) return true;
    *problem = systemProblem();
    return false;
}

}  // namespace clp
