// PNG files through libpng's full interface, for the exact values the file stores, the
// compression settings and PNG's own size limits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "clp/Raster.h"

namespace clp {

bool hasPngSignature(const std::vector<uint8_t>& file);

// A paletted file becomes an 8-bit indexed picture with its own palette; any other file
// becomes red, green and blue. Transparency is laid over white in the stored values, 16-bit
// samples are rounded to 8 bits, and no gamma is applied.
bool decodePng(const std::vector<uint8_t>& file, Raster* raster, std::string* problem);

// An indexed picture is written as a paletted PNG of its 2^indexBits colours, so 1, 4
// and 8 bits keep their depth; any other as 8-bit RGB.
bool writePng(std::FILE* file, const Raster& raster, std::string* problem);

}  // namespace clp
