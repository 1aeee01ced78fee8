// On Windows text is drawn by the real GDI, which always has a font for its device contexts.
#include "clp/Fonts.h"

namespace clp {

std::string missingFontProblem() { return std::string(); }

}  // namespace clp
