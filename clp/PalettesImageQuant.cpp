/*
 * Answers platformQuantizer with the libimagequant quantizer; a build links one definition.
 */
#include "clp/Palettes.h"

#include "hostside/Quantize.h"

namespace clp {

QuantizerHook platformQuantizer() { return quantizeWithImageQuant; }

}  // namespace clp
