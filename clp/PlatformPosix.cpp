// The small seams on POSIX: arguments arrive as the bytes the user typed (UTF-8 in
// practice), the terminal takes UTF-8 as it is, the GDI stand-in needs a font file, and
// palettes come from libimagequant.
#include "clp/Platform.h"

#include <cstdlib>

#include "clp/Console.h"
#include "gdi/LinuxGdi.h"
#include "hostside/Quantize.h"

int main(int argc, char** argv) { return clp::runTool(std::vector<std::string>(argv + 1, argv + argc)); }

namespace clp {

bool writeStream(std::FILE* stream, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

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

QuantizerHook platformQuantizer() { return quantizeWithImageQuant; }

}  // namespace clp
