// A console shows UTF-16 through WriteConsoleW, whatever its code page; a file or a pipe
// gets the UTF-8 bytes, as on POSIX.
#include "clp/Console.h"

#include <windows.h>

#include "clp/WideText.h"

namespace clp {
namespace {

HANDLE consoleOf(std::FILE* stream) {
    const HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

}  // namespace

bool writeStream(std::FILE* stream, const std::string& text) {
    const HANDLE console = consoleOf(stream);
    if (console == nullptr) return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    std::fflush(stream);
    const std::wstring wide = widen(text);
    DWORD written = 0;
    return wide.empty() || (WriteConsoleW(console, wide.data(), DWORD(wide.size()), &written, nullptr) &&
                            written == wide.size());
}

}  // namespace clp
