// BMP input as `clp save` reads it: the host's decodeFromMemory over the whole file, the
// picture taken into a raster (as the save flattens a 32-bit picture's alpha over white,
// and as `clp load` reads any bitmap) and made a bitmap again, and the tool's own BMP
// writer (clp/BmpFiles) read back by the same decoder. Input: the BMP file.
//
// A file without the BMP signature is refused. A refused file leaves no image. A decoded
// picture becomes a raster of its size, indexed at its own depth up to 8 bits; the raster
// made a bitmap again reads back to the same colours, and so does the BMP file the tool
// writes of it, at the same depth. The kernel is clean once the pictures are freed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clp/BmpFiles.h"
#include "clp/KernelBitmaps.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ToolSupport.h"
#include "host/Kernel.h"
#include "hostside/Decoder.h"
#include "quorvel/Quorvel.h"
#include "tests/support/BytesAndPixels.h"

namespace {

using clptest::le16;
using clptest::le32;

using clpfuzz::require;

// Pictures of more pixels than this are not run: ASan spends long on their blocks, and a
// small picture takes the same paths.
constexpr uint64_t kLargestPicture = 1u << 16;

bool costly(const uint8_t* data, size_t size) {
    if (size < 26) return false;
    const bool core = le32(data + 14) == 12;
    const uint64_t width = core ? le16(data + 18) : le32(data + 18);
    const int64_t height = core ? int64_t(le16(data + 20)) : int64_t(int32_t(le32(data + 22)));
    return width * uint64_t(height < 0 ? -height : height) > kLargestPicture;
}

// Decodes a BMP file into a raster as the tool does; false, with nothing held, when the
// decoder refuses it or the picture has no pixels.
bool decodeToRaster(const std::vector<uint8_t>& file, clp::Raster* raster, int32_t* bits) {
    BitmapDescriptor bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    const int32_t result = decodeFromMemory(file.data(), &bitmap, BITMAP_DESCRIPTOR_SIZE, 0, 1, uint32_t(file.size()),
                                            nullptr, nullptr);
    if (result != DECODE_OK) {
        require(qvBitmapRow(&bitmap, 0) == nullptr, "a refused file left an image");
        return false;
    }
    if (bitmap.height <= 0) {
        require(qvBitmapRow(&bitmap, 0) == nullptr, "a picture without pixels holds an image");
        return false;
    }
    std::string problem;
    const bool read = clp::rasterFromBitmap(&bitmap, raster, &problem);
    *bits = bitmap.bitsPerPixel;
    require(read, "a decoded picture the tool cannot read");
    require(raster->width == bitmap.width && raster->height == bitmap.height, "a raster of another size");
    hostFreeBitmap(&bitmap);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (costly(data, size)) return -1;
    const std::vector<uint8_t> file(data, data + size);
    clp::Raster raster;
    int32_t bits = 0;
    const bool decoded = decodeToRaster(file, &raster, &bits);
    clpfuzz::requireKernelClean({}, "decoding a BMP file");
    require(!decoded || clp::hasBmpSignature(file), "a file without the BMP signature decoded");
    if (!decoded) return 0;
    clpfuzz::requireRasterShape(raster, "a raster of another shape");
    require(raster.indexBits == (bits <= 8 ? bits : 0), "a raster of another depth");

    // As the save flattens a 32-bit picture: the raster made a bitmap, which reads back.
    BitmapDescriptor flattened;
    require(clp::bitmapFromRaster(raster, &flattened) == 1, "no bitmap of the raster");
    clp::Raster again;
    std::string problem;
    require(clp::rasterFromBitmap(&flattened, &again, &problem), "the tool's own bitmap refused");
    hostFreeBitmap(&flattened);
    clpfuzz::requireSameColours(raster, again, "a raster that does not read back from its bitmap");

    // The tool's BMP writer, read back by the decoder the save reads with.
    std::vector<uint8_t> written;
    require(clpfuzz::writtenBytes([&](std::FILE* out) { return clp::writeBmp(out, raster, &problem); }, &written),
            "the tool cannot write the raster as BMP");
    clp::Raster back;
    int32_t backBits = 0;
    require(decodeToRaster(written, &back, &backBits), "the tool's own BMP file refused");
    require(back.indexBits == raster.indexBits, "the tool's BMP file has another depth");
    clpfuzz::requireSameColours(raster, back, "the tool's BMP file has other colours");
    clpfuzz::requireKernelClean({}, "the tool's BMP file read back");
    return 0;
}
