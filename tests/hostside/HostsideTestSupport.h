// What the host side's tests share: fixture files, and a decoded bitmap's pixels read
// back in the picture's own order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/Records.h"
#include "tests/support/ClpBuilder.h"

namespace hosttest {

using clptest::Bytes;

// The bytes of tests/hostside/fixtures/<name>; empty when it cannot be read.
Bytes readFixture(const std::string& name);

// decodeFromMemory on a whole buffer, with the arguments the filter passes.
int32_t decodeBytes(const Bytes& file, BitmapDescriptor* record);

// The picture in `record`, top row first: one byte per pixel (its index) up to 8 bits,
// three (red, green, blue) at 24, four (red, green, blue, alpha) at 32.
Bytes topDownPixels(BitmapDescriptor* record);

// The same as one string a row, a hex digit a pixel ('?' for an index above 15).
std::vector<std::string> hexRows(BitmapDescriptor* record);

// A BMP file: 40-byte header, `colours` palette entries, then `data` (rows or a stream).
Bytes bmpFile(int32_t width, int32_t height, uint16_t bitCount, uint32_t compression,
              const Bytes& data, uint32_t colours = 16);

// A BMP file laid out by the published layouts, whatever the header size: a 12-byte core
// header, an OS/2 2.x header of 16 to 64 bytes (the 40-byte fields it holds whole, zeros
// after), or a V4/V5 header with the masks at 40. Masks go behind a 40-byte header.
struct BmpPlan {
    uint32_t headerSize = 40;
    int32_t width = 1;
    int32_t height = 1;  // negative: top-down
    uint16_t bitCount = 8;
    uint32_t compression = 0;
    std::vector<uint32_t> masks;  // red, green, blue (, alpha)
    Bytes palette;                // blue, green, red of each entry; 3 or 4 bytes by header
    Bytes data;                   // stored rows or a run-length stream
};

Bytes layoutBmp(const BmpPlan& plan);

}  // namespace hosttest
