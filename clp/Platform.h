// The few seams whose bodies differ by platform and are a line or two each, written once
// per system in PlatformPosix.cpp and PlatformWin32.cpp (chosen in clp/CMakeLists.txt):
// the entry point hands the tool its words, text entries need a font, save's palettes
// need a builder, and on Windows names and console text are UTF-16.
#pragma once

#include <string>
#include <vector>

#include "hostside/Conversion.h"

namespace clp {

// Runs the verb the words name (UTF-8, the program's name left out); returns the exit
// status. The platform's entry point calls it.
int runTool(const std::vector<std::string>& words);

// Whether text entries can be drawn: on Linux the GDI stand-in draws with the font file
// that CLP_GDI_FONT names, else with the DejaVu Sans Mono that fontconfig finds; on
// Windows the real GDI always has one. Empty when a font is at hand; else why not, and
// which setting to use.
std::string missingFontProblem();

// The palette builder behind the save's 4- and 8-bit conversions: libimagequant on Linux,
// WIC's on Windows.
QuantizerHook platformQuantizer();

#ifdef _WIN32
// UTF-8, as the tool holds text, and UTF-16, as Windows' wide calls take it.
std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);
#endif

}  // namespace clp
