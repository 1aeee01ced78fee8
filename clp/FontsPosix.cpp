// On POSIX text is drawn by the GDI stand-in, which needs a font file.
#include "clp/Fonts.h"

#include <cstdlib>

#include "gdi/LinuxGdi.h"

namespace clp {

std::string missingFontProblem() {
    const HDC dc = gdiCreateReferenceDC();
    if (dc != nullptr) {
        gdiDeleteDC(dc);
        return std::string();
    }
    const char* setting = std::getenv("CLP_GDI_FONT");
    const std::string chosen = setting != nullptr && *setting != '\0'
                                   ? "CLP_GDI_FONT=" + std::string(setting) + " is no font file FreeType can load"
                                   : std::string("CLP_GDI_FONT is not set");
    return "no usable font to draw the text: " + chosen +
           ", and fontconfig finds no DejaVu Sans Mono; set CLP_GDI_FONT to the path of a TrueType or "
           "OpenType font file (or install fonts-dejavu-core)";
}

}  // namespace clp
