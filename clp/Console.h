// What the tool writes for the user on stdout and stderr. The tool's text is UTF-8; each
// platform's body (ConsolePosix.cpp, ConsoleWin32.cpp) hands it on as that platform's
// terminal shows it.
#pragma once

#include <cstdio>
#include <string>

namespace clp {

// Writes `text` to stdout or stderr; false when it cannot be written.
bool writeStream(std::FILE* stream, const std::string& text);

// printf into writeStream.
bool printTo(std::FILE* stream, const char* format, ...);

}  // namespace clp
