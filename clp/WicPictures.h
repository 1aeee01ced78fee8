// Pictures through the Windows Imaging Component (Windows only): WIC decodes PNG, BMP,
// JPEG, GIF, TIFF and WebP (where the system has a decoder for it) and encodes PNG and BMP;
// the tool only lays the pixels out as its rasters hold them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "clp/Raster.h"

namespace clp {

enum class WicContainer { Png, Bmp, Jpeg, Gif, Tiff, Webp };

// The first frame of the file: a paletted one becomes an 8-bit indexed raster with its own
// palette, any other red, green and blue; transparency is laid over white. A container the
// system has no decoder for is named: "this system's WIC has no WebP decoder".
bool decodeWithWic(const std::vector<uint8_t>& file, WicContainer container, Raster* raster, std::string* problem);

// An indexed raster is written with its 2^indexBits colours at its own depth, any other
// as 24-bit colour.
bool encodeWithWic(const Raster& raster, WicContainer container, std::vector<uint8_t>* bytes, std::string* problem);

// The raster encoded as above, then written to `file`.
bool writeWithWic(std::FILE* file, const Raster& raster, WicContainer container, std::string* problem);

}  // namespace clp
