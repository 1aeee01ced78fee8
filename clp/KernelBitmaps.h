// Moving pictures between the kernel's bitmaps, as the filter fills and reads them, and the
// tool's rasters, as image files hold them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// The same a row at a time, as a load delivers them: beginRasterOfBitmap shapes `raster`
// for a bitmap of this size and depth (false, with `problem` set, as above), copyBitmapRow
// puts one stored row of the bitmap (row 0 the bottom one when rowOrder is 4) in its
// place, and the palette comes last, from the bitmap the load set it in.
struct RasterRows {
    Raster* raster = nullptr;
    int32_t bits = 0;
    int32_t rowOrder = 0;
    ChannelMasks masks{};
    std::vector<uint8_t> bgra;  // one row of unpacked colour
};
bool beginRasterOfBitmap(const BitmapDescriptor& bitmap, Raster* raster, RasterRows* rows, std::string* problem,
                         const ChannelMasks* masks = nullptr);
void copyBitmapRow(RasterRows* rows, int32_t bitmapRow, const uint8_t* row);
void copyBitmapPalette(const BitmapDescriptor* bitmap, Raster* raster);

// Makes `record` a kernel bitmap of the raster, bottom row first: 8 bits with the raster's
// palette for an indexed raster, 24 bits otherwise. Returns hostCreateBitmap's result.
int32_t bitmapFromRaster(const Raster& raster, BitmapDescriptor* record);

}  // namespace clp
