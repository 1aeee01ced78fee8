// Whether text entries can be drawn: the GDI stand-in draws with the font file that
// CLP_GDI_FONT names, else with the DejaVu Sans Mono that fontconfig finds.
#pragma once

#include <string>

namespace clp {

// Empty when a font is at hand; else why not, and which setting to use.
std::string missingFontProblem();

}  // namespace clp
