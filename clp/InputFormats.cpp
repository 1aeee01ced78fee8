/*
 * Tells a picture file's kind from its leading bytes and turns the file into a kernel bitmap or a
 * raster. readPictureFile and decodeStoredPicture both ask pictureKindOf first and then part on
 * BMP: that kind goes through readBmpFile, the others through decodeRasterFile to the reader of
 * their kind. The first ends in a bitmap, so it converts the decoded raster; the second ends in a
 * raster, so it converts a BMP's bitmap.
 */
#include "clp/InputFormats.h"

#include <cstring>

#include "clp/BmpFiles.h"
#include "clp/BmpInput.h"
#include "clp/KernelBitmaps.h"
#include "clp/PngFiles.h"
#include "clp/Report.h"
#include "host/Kernel.h"

namespace clp {
namespace {

// The length is passed because some signatures hold a NUL, where strlen would stop short. The size
// is compared first, so a file shorter than the signature is a mismatch and memcmp stays inside
// the buffer.
bool beginsWith(const std::vector<uint8_t>& file, const char* signature, size_t length, size_t at = 0) {
    return file.size() >= at + length && std::memcmp(file.data() + at, signature, length) == 0;
}

// A 32-bit picture from the decoder carries alpha, which the save's conversion does not
// read: it becomes 24 bits, composited over white.
bool flattenAlpha(const std::string& shown, BitmapDescriptor* bitmap) {
    if (bitmap->bitsPerPixel != 32) return true;
    Raster raster;
    std::string problem;
    const bool read = rasterFromBitmap(bitmap, &raster, &problem);
    // Freed before `read` is looked at, so the 32-bit bitmap is released on both paths and the
    // record can take the new one below.
    hostFreeBitmap(bitmap);
    if (!read) {
        reportProblem(shown, problem);
        return false;
    }
    const int32_t result = bitmapFromRaster(raster, bitmap);
    if (result != 1) reportResult(shown, "cannot prepare a bitmap of the picture", result);
    return result == 1;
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
    // Bytes 4 to 7 hold the RIFF size and are skipped, so at least 12 bytes are needed. A RIFF
    // file of another form, such as WAV, ends as Unknown.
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

bool readPictureFile(const std::vector<uint8_t>& file, const std::string& shown, BitmapDescriptor* bitmap) {
    std::memset(bitmap, 0, sizeof *bitmap);
    const PictureKind kind = pictureKindOf(file);
    // readBmpFile is given `shown` and the wording and reports its own failures, so nothing is
    // added here. On failure flattenAlpha is not reached.
    if (kind == PictureKind::Bmp)
        return readBmpFile(file, shown, "cannot read the BMP file", StreamDamage::Kept, bitmap) && flattenAlpha(shown, bitmap);
    if (kind == PictureKind::Unknown) {
        reportProblem(shown, "not a picture clp reads (PNG, BMP, JPEG, GIF, TIFF or WebP)");
        return false;
    }
    Raster raster;
    std::string problem;
    if (!decodeRasterFile(kind, file, &raster, &problem)) {
        reportProblem(shown, std::string("cannot read the ") + pictureKindName(kind) + " file: " + problem);
        return false;
    }
    const int32_t result = bitmapFromRaster(raster, bitmap);
    if (result != 1) reportResult(shown, "cannot prepare a bitmap of the picture", result);
    return result == 1;
}


bool decodeStoredPicture(const std::vector<uint8_t>& file, const std::string& shown, Raster* raster,
                         std::string* problem) {
    const PictureKind kind = pictureKindOf(file);
    // An Unknown kind goes this way too, and comes back with decodeRasterFile's "no reader"
    // message.
    if (kind != PictureKind::Bmp) return decodeRasterFile(kind, file, raster, problem);
    BitmapDescriptor bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    problem->clear();  // the BMP reader names its own failures
    // Unlike readPictureFile, this refuses a damaged stream. It needs no flattenAlpha, as the
    // bitmap becomes a raster anyway. The record was zeroed above because it is freed below even
    // when the read fails.
    const bool ok = readBmpFile(file, shown, "cannot decode it", StreamDamage::Refused, &bitmap) &&
                    rasterFromBitmap(&bitmap, raster, problem);
    hostFreeBitmap(&bitmap);
    return ok;
}

}  // namespace clp
