// The small seams on Windows: arguments are taken as UTF-16 (wmain), so that names outside
// the ANSI code page survive, and handed to the tool as UTF-8; a console shows UTF-16
// through WriteConsoleW, whatever its code page, while a file or a pipe gets the UTF-8
// bytes as on POSIX; the real GDI always has a font; palettes come from WIC's builder.
#include "clp/Platform.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "clp/Console.h"
#include "hostside/QuantizeWic.h"

int wmain(int argc, wchar_t** argv) {
    // Binary streams: the tool writes the same bytes as on POSIX, and writeStream draws
    // text on a console.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The progress bar redraws its line with terminal sequences, which a console reads
    // once asked to.
    DWORD mode = 0;
    const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    if (GetConsoleMode(console, &mode)) SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) words.push_back(clp::narrow(argv[i]));
    return clp::runTool(words);
}

namespace clp {
namespace {

HANDLE consoleOf(std::FILE* stream) {
    const HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

}  // namespace

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(size_t(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &wide[0], length);
    return wide;
}

std::string narrow(const std::wstring& utf16) {
    if (utf16.empty()) return std::string();
    const int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(length > 0 ? length : 0), '\0');
    if (length > 0) WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), &utf8[0], length, nullptr, nullptr);
    return utf8;
}

bool writeStream(std::FILE* stream, const std::string& text) {
    const HANDLE console = consoleOf(stream);
    if (console == nullptr) return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    std::fflush(stream);
    const std::wstring wide = widen(text);
    DWORD written = 0;
    return wide.empty() || (WriteConsoleW(console, wide.data(), DWORD(wide.size()), &written, nullptr) &&
                            written == wide.size());
}

std::string missingFontProblem() { return std::string(); }

QuantizerHook platformQuantizer() { return quantizeWithWic; }

}  // namespace clp
