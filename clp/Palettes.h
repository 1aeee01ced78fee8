// The palette builder behind the save's 4- and 8-bit conversions: libimagequant on Linux
// (PalettesImageQuant.cpp), WIC's on Windows (PalettesWic.cpp).
#pragma once

#include "hostside/Conversion.h"

namespace clp {

QuantizerHook platformQuantizer();

}  // namespace clp
