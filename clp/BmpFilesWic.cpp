// BMP files through WIC's BMP encoder.
#include "clp/BmpFiles.h"

#include "clp/WicPictures.h"

namespace clp {

bool writeBmp(std::FILE* file, const Raster& raster, std::string* problem) {
    return writeWithWic(file, raster, WicContainer::Bmp, problem);
}

}  // namespace clp
