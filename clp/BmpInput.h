// BMP input: the file `clp save` reads, or an entry's packed DIB that the filter leaves to
// the tool. The host's decoder reads it, with what it leaves to the tool around it: a
// picture embedded whole (BI_JPEG, BI_PNG) through the JPEG or PNG reader, 2-bit indexes
// widened to 4, and a damaged run-length stream kept as far as it goes. The kinds nobody's
// library here reads (64 bits a pixel, OS/2's RLE24 and Huffman coding) are refused by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/Records.h"

namespace clp {

// Whether a damaged run-length stream is kept as far as it goes (an input picture) or
// refused (an entry, as the filter refuses it).
enum class StreamDamage { Kept, Refused };

// Makes `bitmap` a kernel bitmap of the BMP file, as decodeFromMemory does; 32-bit ones
// keep their alpha. A damaged run-length stream, when kept, gives the picture up to the
// damage, index 0 beyond it, and a warning on stderr. On failure the problem is reported
// as "SHOWN: ACTION: why", and the record holds no image.
bool readBmpFile(const std::vector<uint8_t>& file, const std::string& shown, const std::string& action,
                 StreamDamage damagePolicy, BitmapDescriptor* bitmap);

// What the packed DIB's header names, when it is a layout the filter makes no bitmap of
// but readBmpFile reads or names ("an embedded PNG", "a 2-bit bitmap"); else null.
const char* kindLeftToTheTool(uint32_t headerSize, int32_t bitCount, uint32_t compression);

}  // namespace clp
