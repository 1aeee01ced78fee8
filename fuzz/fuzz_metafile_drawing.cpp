// The metafile path of `clp load --entry N`: an entry read by the tool's checks
// (clp/Metafiles), then, when they take it, drawn as the tool draws it (libwmf or
// libemf2svg to SVG, the SVG made to stand alone and checked with expat, librsvg to
// pixels). Input: as fuzz_metafiles's, one byte choosing the entry's kind (a
// CF_METAFILEPICT of a 0xC350 file, of an NT file, or a CF_ENHMETAFILE), then its payload.
//
// The libraries are not instrumented, so a fault inside them shows only at the calls ASan
// intercepts (copies, frees) or as a crash; either is a payload the checks should refuse.
// Pictures stated larger than 512 pixels a side are not drawn (the target returns -1): the
// drawing's cost grows with the picture, and the paths are those of small ones.
#include <cstddef>
#include <cstdint>
#include <string>

#include "clp/MetafileDrawing.h"
#include "clp/Metafiles.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ToolSupport.h"

namespace {

using clpfuzz::require;

constexpr int32_t kLargestDrawnSide = 512;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return -1;
    const uint8_t* payload = nullptr;
    size_t length = 0;
    clp::MetafileEntry entry;
    std::string problem;
    if (!clpfuzz::readFuzzedMetafileEntry(data, size, &payload, &length, &entry, &problem)) return 0;
    if (entry.size.width > kLargestDrawnSide || entry.size.height > kLargestDrawnSide) return -1;
    clp::Raster raster;
    if (!clp::drawMetafilePicture(entry, &raster, &problem)) {
        require(!problem.empty(), "a metafile is refused without a reason");
        return 0;
    }
    require(raster.width == entry.size.width && raster.height == entry.size.height && raster.indexBits == 0 &&
                !raster.alpha && raster.pixels.size() == size_t(raster.width) * size_t(raster.height) * 3,
            "a metafile is drawn at another size than it states");
    return 0;
}
