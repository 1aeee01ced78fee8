// On Windows the arguments are taken as UTF-16 (wmain), so that names outside the ANSI
// code page survive, and handed to the tool as UTF-8. stdout and stderr are binary: the
// tool writes the same bytes as on POSIX, and ConsoleWin32.cpp draws text on a console.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "clp/Tool.h"
#include "clp/WideText.h"

int wmain(int argc, wchar_t** argv) {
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
