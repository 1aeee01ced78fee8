// BMP input as `clp save` reads it: readBmpFile (clp/BmpInput: the host's decoder, 2-bit
// indexes widened, an embedded PNG or JPEG through its reader, a damaged run-length stream
// kept as far as it goes), the picture taken into a raster (as the save flattens a 32-bit
// picture's alpha over white, and as `clp load` reads any bitmap) and made a bitmap again,
// and the tool's own BMP writer (clp/BmpFiles) read back. Input: the BMP file.
//
// Only files with the BMP signature are run: every caller has seen it before (the save by
// pictureKindOf, the load by wrapping the entry). Each file is read twice, as the save
// keeps a damaged stream and as the load refuses it. A refusal leaves no image and gives a
// reason. Where both read it, the pictures agree and the save warns of nothing but a
// run-length stream that ends without its end code; where only the save does, it warns of
// the damage. A picture becomes a raster of its size, indexed at its own depth up to 8
// bits; the raster made a bitmap again reads back to the same colours, and so does the BMP
// file the tool writes of it, at the same depth, without a word. The kernel is clean once
// the pictures are freed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clp/BmpFiles.h"
#include "clp/BmpInput.h"
#include "clp/KernelBitmaps.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ToolSupport.h"
#include "host/Kernel.h"
#include "quorvel/Quorvel.h"

namespace {

using clpfuzz::require;

constexpr uint64_t kLargestPicture = 1u << 16;

bool warned() {
    for (const std::string& message : clpfuzz::reportedMessages())
        if (message.find(": warning: the RLE") != std::string::npos) return true;
    return false;
}

// Reads a BMP file into a raster through readBmpFile; false, with nothing held and a reason
// given, when it is refused. `warning` tells whether it warned of damage.
bool readToRaster(const std::vector<uint8_t>& file, clp::StreamDamage policy, clp::Raster* raster, int32_t* bits,
                  bool* warning) {
    clpfuzz::reportedMessages().clear();
    BitmapDescriptor bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    const bool read = clp::readBmpFile(file, "input.bmp", "cannot read the BMP file", policy, &bitmap);
    *warning = warned();
    if (!read) {
        require(qvBitmapRow(&bitmap, 0) == nullptr, "a refused file left an image");
        require(!clpfuzz::reportedMessages().empty(), "a BMP file refused without a reason");
        require(!*warning, "a refused file warned of damage it kept");
        return false;
    }
    require(bitmap.width > 0 && bitmap.height > 0, "a picture without pixels read");
    std::string problem;
    const bool taken = clp::rasterFromBitmap(&bitmap, raster, &problem);
    *bits = bitmap.bitsPerPixel;
    require(taken, "a decoded picture the tool cannot read");
    require(raster->width == bitmap.width && raster->height == bitmap.height, "a raster of another size");
    hostFreeBitmap(&bitmap);
    return true;
}

// The compression field of an info header (0 behind a core header).
uint32_t compressionOf(const std::vector<uint8_t>& file) {
    if (file.size() < 34 || file[14] == 12) return 0;
    return uint32_t(file[30]) | uint32_t(file[31]) << 8 | uint32_t(file[32]) << 16 | uint32_t(file[33]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    if (!clp::hasBmpSignature(file) || clpfuzz::statedPixels(file) > kLargestPicture) return -1;
    clp::Raster raster, strict;
    int32_t bits = 0, strictBits = 0;
    bool warning = false, strictWarning = false;
    const bool decoded = readToRaster(file, clp::StreamDamage::Kept, &raster, &bits, &warning);
    const bool strictlyDecoded = readToRaster(file, clp::StreamDamage::Refused, &strict, &strictBits, &strictWarning);
    clpfuzz::requireKernelClean({}, "reading a BMP file");
    require(decoded || !strictlyDecoded, "a file the load reads and the save refuses");
    if (!decoded) return 0;
    const uint32_t compression = compressionOf(file);
    const bool runLength = compression == 1 || compression == 2;
    if (strictlyDecoded) {
        require(strictBits == bits, "the save and the load read other depths");
        clpfuzz::requireSameColours(raster, strict, "the save and the load read other colours");
        require(!warning || runLength, "a warning of damage for a picture without runs");
    } else {
        require(warning && runLength, "a damaged picture kept without a warning");
    }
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

    // The tool's BMP writer, read back as the save reads it, with nothing to say.
    std::vector<uint8_t> written;
    require(clpfuzz::writtenBytes([&](std::FILE* out) { return clp::writeBmp(out, raster, &problem); }, &written),
            "the tool cannot write the raster as BMP");
    clp::Raster back;
    int32_t backBits = 0;
    require(readToRaster(written, clp::StreamDamage::Kept, &back, &backBits, &warning), "the tool's own BMP file refused");
    require(clpfuzz::reportedMessages().empty(), "the tool's own BMP file read with a message");
    require(back.indexBits == raster.indexBits, "the tool's BMP file has another depth");
    clpfuzz::requireSameColours(raster, back, "the tool's BMP file has other colours");
    clpfuzz::requireKernelClean({}, "the tool's BMP file read back");
    return 0;
}
