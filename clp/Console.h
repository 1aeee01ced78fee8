// What the tool writes for the user on stdout and stderr. The tool's text is UTF-8; each
// platform's body (PlatformPosix.cpp, PlatformWin32.cpp) hands it on as that platform's
// terminal shows it.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The one rule by which the tool tells UTF-8 from other bytes, wherever it shows or writes
// them: the length of the well-formed UTF-8 sequence at `at`, or 0 (overlong forms,
// surrogates, code points above U+10FFFF and a sequence cut short are not well-formed);
// its code point in `point`.
size_t utf8SequenceAt(const std::string& text, size_t at, uint32_t* point);
bool isWellFormedUtf8(const std::string& text);

}  // namespace clp
