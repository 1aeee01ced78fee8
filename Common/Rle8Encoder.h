// The RLE8 row encoder of RLE8 saves: one row of 8-bit pixels as BI_RLE8 codes.
#pragma once

#include <cstdint>

#include "host/ResultCodes.h"

// Encodes one row of 8-bit pixels as BI_RLE8 codes into `destination`, which must hold
// 2 * length + 2 bytes, and ends it with end-of-line, or end-of-bitmap when `lastRow` is
// nonzero.
// Every call takes one scratch block of `length` bytes (hostAlloc(1, length), tagged
// kClptoolsTag) before it writes a code, and frees it before it returns. The codes never
// need it, since a pending stretch is always a slice of the row, but hosts count on that
// allocation, and on its failure being the encoder's only one: RC_OUT_OF_MEMORY, with the
// destination and `encodedLength` untouched.
int32_t encodeRle8Row(uint8_t* destination, const uint8_t* row, uint32_t length,
                      uint32_t* encodedLength, int32_t lastRow);

// The same codes, with the same scratch block, from a scan chosen by the caller, which
// must be one the CPU runs; encodeRle8Row takes the widest of them.
enum class Rle8Scan { Portable, Sse2, Avx2 };
inline constexpr Rle8Scan kRle8Scans[] = {Rle8Scan::Portable, Rle8Scan::Sse2, Rle8Scan::Avx2};
bool rle8ScanRuns(Rle8Scan scan);
int32_t encodeRle8RowWith(Rle8Scan scan, uint8_t* destination, const uint8_t* row,
                          uint32_t length, uint32_t* encodedLength, int32_t lastRow);
