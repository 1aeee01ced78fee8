#include "clp/InputFormats.h"

#include <cstring>

#include "clp/BmpFiles.h"
#include "clp/PngFiles.h"

namespace clp {
namespace {

bool beginsWith(const std::vector<uint8_t>& file, const char* signature, size_t length, size_t at = 0) {
    return file.size() >= at + length && std::memcmp(file.data() + at, signature, length) == 0;
}

}  // namespace

PictureKind pictureKindOf(const std::vector<uint8_t>& file) {
    if (hasPngSignature(file)) return PictureKind::Png;
    if (hasBmpSignature(file)) return PictureKind::Bmp;
    if (beginsWith(file, "\xFF\xD8\xFF", 3)) return PictureKind::Jpeg;
    if (beginsWith(file, "GIF87a", 6) || beginsWith(file, "GIF89a", 6)) return PictureKind::Gif;
    // Classic TIFF, and BigTIFF's 64-bit offsets, in either byte order.
    if (beginsWith(file, "II*\0", 4) || beginsWith(file, "MM\0*", 4) || beginsWith(file, "II+\0", 4) ||
        beginsWith(file, "MM\0+", 4))
        return PictureKind::Tiff;
    if (beginsWith(file, "RIFF", 4) && beginsWith(file, "WEBP", 4, 8)) return PictureKind::Webp;
    return PictureKind::Unknown;
}

const char* pictureKindName(PictureKind kind) {
    switch (kind) {
    case PictureKind::Png: return "PNG";
    case PictureKind::Bmp: return "BMP";
    case PictureKind::Jpeg: return "JPEG";
    case PictureKind::Gif: return "GIF";
    case PictureKind::Tiff: return "TIFF";
    case PictureKind::Webp: return "WebP";
    case PictureKind::Unknown: break;
    }
    return "unknown";
}

bool decodeRasterFile(PictureKind kind, const std::vector<uint8_t>& file, Raster* raster, std::string* problem) {
    switch (kind) {
    case PictureKind::Png: return decodePng(file, raster, problem);
    case PictureKind::Jpeg: return decodeJpeg(file, raster, problem);
    case PictureKind::Gif: return decodeGif(file, raster, problem);
    case PictureKind::Tiff: return decodeTiff(file, raster, problem);
    case PictureKind::Webp: return decodeWebp(file, raster, problem);
    case PictureKind::Bmp:
    case PictureKind::Unknown: break;
    }
    *problem = "no reader for this kind of file";
    return false;
}

}  // namespace clp
