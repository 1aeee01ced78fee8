// Any picture file as `clp save` reads it: readPictureFile (clp/InputFormats), which picks
// the reader by the file's first bytes (PNG, BMP, JPEG, GIF, TIFF, WebP: Debian's libraries,
// WIC in clp.exe) and makes the save's kernel bitmap of it. Input: the file.
//
// A file of no kind the tool knows is refused; every refusal gives a reason and leaves no
// image. A picture read is a bitmap of 1, 4, 8, 16 or 24 bits (32 are flattened over white)
// whose raster holds together: positive size within the tool's limit, pixels of exactly
// width x height x bytes a pixel, a full palette for an indexed one and every index within
// it. For the kinds read through a raster, that raster holds together too and the bitmap
// shows its colours. The kernel is clean once the picture is freed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "clp/InputFormats.h"
#include "clp/KernelBitmaps.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ToolSupport.h"
#include "host/Kernel.h"
#include "quorvel/Quorvel.h"

namespace {

using clpfuzz::require;

constexpr uint64_t kLargestPicture = 1u << 16;

void requireWithinLimits(const clp::Raster& raster, const char* what) {
    clpfuzz::requireRasterShape(raster, what);
    require(clp::rasterSizeIsAllowed(uint32_t(raster.width), uint32_t(raster.height),
                                     uint32_t(clp::bytesPerPixel(raster))),
            what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    if (clpfuzz::statedPixels(file) > kLargestPicture) return -1;
    const clp::PictureKind kind = clp::pictureKindOf(file);
    clpfuzz::reportedMessages().clear();
    BitmapDescriptor bitmap;
    const bool read = clp::readPictureFile(file, "input", &bitmap);
    if (!read) {
        require(qvBitmapRow(&bitmap, 0) == nullptr, "a refused picture left an image");
        require(!clpfuzz::reportedMessages().empty(), "a picture refused without a reason");
        clpfuzz::requireKernelClean({}, "a refused picture");
        return 0;
    }
    require(kind != clp::PictureKind::Unknown, "a file of no known kind read");
    const int32_t bits = bitmap.bitsPerPixel;
    require(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24, "a bitmap of a depth the save takes not");
    clp::Raster raster;
    std::string problem;
    require(clp::rasterFromBitmap(&bitmap, &raster, &problem), "the tool cannot read the bitmap it made");
    hostFreeBitmap(&bitmap);
    clpfuzz::requireKernelClean({}, "a picture read and freed");
    requireWithinLimits(raster, "the picture's raster does not hold together");
    require(raster.indexBits == (bits <= 8 ? bits : 0), "a raster of another depth than its bitmap");

    if (kind == clp::PictureKind::Bmp) return 0;
    clp::Raster decoded;
    require(clp::decodeRasterFile(kind, file, &decoded, &problem), "a picture read once and refused the next time");
    requireWithinLimits(decoded, "a decoded raster does not hold together");
    clpfuzz::requireSameColours(decoded, raster, "the bitmap shows other colours than the decoded raster");
    return 0;
}
