// The pictures `clp save` reads besides PNG and BMP: JPEG, GIF, TIFF and WebP, each known
// by its signature, whatever the file's name. On Linux Debian's libraries read them
// (libjpeg-turbo, giflib, libtiff, libwebp: JpegFiles.cpp, GifFiles.cpp, TiffFiles.cpp,
// WebpFiles.cpp); on Windows WIC's decoders (FormatsWic.cpp).
//
// Every reader gives red, green and blue, top row first, with transparency laid over white
// by overWhite; an animated GIF or WebP gives its first frame, a multi-page TIFF its first
// page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clp/Raster.h"
#include "host/Records.h"

namespace clp {

enum class PictureKind { Unknown, Png, Bmp, Jpeg, Gif, Tiff, Webp };

// The kind the file's first bytes name.
PictureKind pictureKindOf(const std::vector<uint8_t>& file);

// "JPEG", "GIF", ... as a message names the kind.
const char* pictureKindName(PictureKind kind);

// The file read by the reader of its kind, PNG's among them (not BMP, which the host's
// decoder reads into a kernel bitmap); false with `problem` set when it cannot be read.
bool decodeRasterFile(PictureKind kind, const std::vector<uint8_t>& file, Raster* raster, std::string* problem);

// A registered entry's stored PNG, JPEG, GIF or BMP file as a raster, read as `save` reads
// its input; the BMP reader names its own failures as `shown` (`problem` then empty).
bool decodeStoredPicture(const std::vector<uint8_t>& file, const std::string& shown, Raster* raster,
                         std::string* problem);

// Makes `bitmap` a kernel bitmap of the picture file, read by the reader of the kind its
// first bytes name, as `clp save` reads its input: a BMP file through readBmpFile into a
// bitmap of its depth (a damaged run-length stream kept, with a warning), 32 bits
// flattened over white; the other kinds through a raster. On failure the problem is
// reported as "SHOWN: why" and the record holds no image; the record is emptied first, so
// that it can be freed whatever happens.
bool readPictureFile(const std::vector<uint8_t>& file, const std::string& shown, BitmapDescriptor* bitmap);

// The readers of the kinds above; false with `problem` set when the file cannot be read.
bool decodeJpeg(const std::vector<uint8_t>& file, Raster* raster, std::string* problem);
bool decodeGif(const std::vector<uint8_t>& file, Raster* raster, std::string* problem);
bool decodeTiff(const std::vector<uint8_t>& file, Raster* raster, std::string* problem);
bool decodeWebp(const std::vector<uint8_t>& file, Raster* raster, std::string* problem);

}  // namespace clp
