// BMP output: the plain Windows layout, written here because Debian's libraries that write
// BMP either widen every paletted picture to 8 bits or bring a pile of dependencies.
#pragma once

#include <cstdint>
#include <vector>

#include "clp/Raster.h"

namespace clp {

bool hasBmpSignature(const std::vector<uint8_t>& file);

// File header, 40-byte info header, 2^indexBits colours for an indexed picture, then the
// rows bottom row first, each padded to 4 bytes: 1, 4 or 8 bits with a palette, or 24.
std::vector<uint8_t> encodeBmp(const Raster& raster);

}  // namespace clp
