/*
 * Answers platformQuantizer with the WIC quantizer; a build links one definition.
 */
#include "clp/Palettes.h"

#include "hostside/QuantizeWic.h"

namespace clp {

QuantizerHook platformQuantizer() { return quantizeWithWic; }

}  // namespace clp
