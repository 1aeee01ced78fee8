// BMP output. On Linux the plain Windows layout is written here (BmpFiles.cpp), because
// Debian's libraries that write BMP either widen every paletted picture to 8 bits or bring
// a pile of dependencies; on Windows WIC writes it (FormatsWic.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "clp/Raster.h"

namespace clp {

inline bool hasBmpSignature(const std::vector<uint8_t>& file) {
    return file.size() >= 2 && file[0] == 'B' && file[1] == 'M';
}

// A 40-byte info header, 2^indexBits colours for an indexed picture, then the rows bottom
// row first: 1, 4 or 8 bits with a palette, or 24.
bool writeBmp(std::FILE* file, const Raster& raster, std::string* problem);

}  // namespace clp
