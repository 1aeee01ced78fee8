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
// three (red, green, blue) at 24.
Bytes topDownPixels(BitmapDescriptor* record);

// The same as one string a row, a hex digit a pixel ('?' for an index above 15).
std::vector<std::string> hexRows(BitmapDescriptor* record);

// A BMP file: 40-byte header, `colours` palette entries, then `data` (rows or a stream).
Bytes bmpFile(int32_t width, int32_t height, uint16_t bitCount, uint32_t compression,
              const Bytes& data, uint32_t colours = 16);

}  // namespace hosttest
