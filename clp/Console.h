// What the tool writes for the user on stdout and stderr. The tool's text is UTF-8; each
// platform's body (PlatformPosix.cpp, PlatformWin32.cpp) hands it on as that platform's
// terminal shows it.
#pragma once

#include <cstdio>
#include <string>

namespace clp {

// Writes `text` to stdout or stderr; false when it cannot be written.
bool writeStream(std::FILE* stream, const std::string& text);

// printf into writeStream.
bool printTo(std::FILE* stream, const char* format, ...);

// Text that came from a file (a stored name, a path) as it may be shown: nothing in it
// can drive a terminal. ESC becomes \e, every other C0 control and DEL \xNN, a C1
// control \u0080 to \u009f, and each byte that is not part of well-formed UTF-8 \xNN;
// the rest, UTF-8 included, stays as it is.
std::string escapeControls(const std::string& text);

}  // namespace clp
