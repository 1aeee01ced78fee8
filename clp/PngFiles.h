// PNG files through libpng: read with its simplified interface (the full one past its
// default limit of 1,000,000 columns or rows), written with the full one for the
// compression settings and the size limits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "clp/Raster.h"

namespace clp {

bool hasPngSignature(const std::vector<uint8_t>& file);

// A paletted file becomes an 8-bit indexed picture with its own palette; any other file
// becomes red, green and blue, with transparency laid over white.
bool decodePng(const std::vector<uint8_t>& file, Raster* raster, std::string* problem);

// An indexed picture is written as a paletted PNG of its 2^indexBits colours, so 1, 4
// and 8 bits keep their depth; any other as 8-bit RGB.
bool writePng(std::FILE* file, const Raster& raster, std::string* problem);

}  // namespace clp
