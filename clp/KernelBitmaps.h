// Moving pictures between the kernel's bitmaps, as the filter fills and reads them, and the
// tool's rasters, as image files hold them.
#pragma once

#include <cstdint>
#include <string>

#include "clp/Raster.h"
#include "host/Records.h"
#include "hostside/Decoder.h"

namespace clp {

// Copies a bitmap of 1, 4, 8, 16, 24 or 32 bits per pixel the right way up: row 0 is the
// bottom row when rowOrder is 4, else the top row. Indexed bitmaps keep their depth and
// palette; the others become red, green and blue. 16 and 32-bit pixels are read by `masks`,
// or when it is null as the host decoder leaves them: 5-5-5, and blue, green, red, alpha.
// Alpha is composited over white. False, with `problem` set, for a depth it cannot read
// or a picture too large to hold.
bool rasterFromBitmap(BitmapDescriptor* bitmap, Raster* raster, std::string* problem,
                      const ChannelMasks* masks = nullptr);

// Makes `record` a kernel bitmap of the raster, bottom row first: 8 bits with the raster's
// palette for an indexed raster, 24 bits otherwise. Returns hostCreateBitmap's result.
int32_t bitmapFromRaster(const Raster& raster, BitmapDescriptor* record);

}  // namespace clp
