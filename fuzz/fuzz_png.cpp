// PNG input as `clp save` reads it (clp/PngFiles decodePng: libpng on Linux, the Windows
// Imaging Component in clp.exe), and the tool's own PNG writer read back by it. Input:
// the PNG file.
//
// A file without the PNG signature is refused; every refusal gives a reason. A decoded
// picture is a raster whose sizes hold together (indexed with its palette, or red, green,
// blue), and the PNG the tool writes of it decodes to the same colours. Each file is read
// as it is and once more with its chunks' CRCs made right, which a mutation breaks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "clp/PngFiles.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ToolSupport.h"

namespace {

using clpfuzz::require;

// Pictures of more pixels than this are not run: the decoder holds them whole, ASan spends
// long on such blocks, and a small picture takes the same paths.
constexpr uint64_t kLargestPicture = 1u << 16;

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

uint32_t crc32Of(const uint8_t* bytes, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// The file with every whole chunk's CRC made right, so that a mutation reaches the
// decoder behind libpng's check of it.
std::vector<uint8_t> withRightCrcs(std::vector<uint8_t> file) {
    size_t at = 8;
    while (at + 12 <= file.size()) {
        const uint64_t length = be32(&file[at]);
        if (at + 12 + length > file.size()) break;
        const uint32_t crc = crc32Of(&file[at + 4], size_t(length) + 4);
        for (int k = 0; k < 4; ++k) file[at + 8 + size_t(length) + k] = uint8_t(crc >> (24 - 8 * k));
        at += 12 + size_t(length);
    }
    return file;
}

// The size the IHDR chunk, first behind the signature, gives.
bool costly(const uint8_t* data, size_t size) {
    if (size < 24) return false;
    return uint64_t(be32(data + 16)) * be32(data + 20) > kLargestPicture;
}

void decodeAndWriteBack(const std::vector<uint8_t>& file) {
    clp::Raster raster;
    std::string problem;
    const bool decoded = clp::decodePng(file, &raster, &problem);
    require(!decoded || clp::hasPngSignature(file), "a file without the PNG signature decoded");
    if (!decoded) {
        require(!problem.empty(), "a PNG refused without a reason");
        return;
    }
    clpfuzz::requireRasterShape(raster, "a decoded PNG of another shape");

    std::vector<uint8_t> written;
    require(clpfuzz::writtenBytes([&](std::FILE* out) { return clp::writePng(out, raster, &problem); }, &written),
            "the tool cannot write the raster as PNG");
    clp::Raster back;
    require(clp::decodePng(written, &back, &problem), "the tool's own PNG refused");
    clpfuzz::requireRasterShape(back, "the tool's own PNG decodes to another shape");
    clpfuzz::requireSameColours(raster, back, "the tool's own PNG has other colours");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (costly(data, size)) return -1;
    const std::vector<uint8_t> file(data, data + size);
    decodeAndWriteBack(file);
    if (clp::hasPngSignature(file)) decodeAndWriteBack(withRightCrcs(file));
    return 0;
}
