// The outside programs that judge results (python3 with Pillow, ImageMagick's convert): one
// way to run them, and one rule for when they are missing. On a developer's machine the
// test skips; under CI=true it fails, so that a broken install cannot pass as green. The
// Windows build runs under Wine, where these Linux programs never run: there it skips.
// Header-only, so that test programs without the support library use it too.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace clptest {

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kConvert = "/usr/bin/convert";

// One word for the shell: in single quotes, each quote inside closed, escaped and reopened.
inline std::string shellWord(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs `program` with `arguments` through the shell, with `redirect` (say "2>/dev/null")
// behind them. The exit status, 127 when the program is not there, -1 when it did not exit.
inline int runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& redirect = "") {
    std::string command = shellWord(program);
    for (const std::string& argument : arguments) command += " " + shellWord(argument);
    if (!redirect.empty()) command += " " + redirect;
    const int status = std::system(command.c_str());
#if defined(_WIN32)
    return status;
#else
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

// Python 3 on `arguments`: a script's path, or "-c" and a program, then their arguments.
inline int runPython(const std::vector<std::string>& arguments, const std::string& redirect = "") {
    return runProgram(kPython, arguments, redirect);
}

inline bool pillowImportable() { return runPython({"-c", "import PIL"}, ">/dev/null 2>&1") == 0; }

// Whether a missing program fails the test instead of skipping it.
inline bool missingToolFails() {
#if defined(_WIN32)
    return false;
#else
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
#endif
}

}  // namespace clptest

// Ends the test for want of an outside program: a skip, or under CI=true a failure.
#define CLP_SKIP_WITHOUT(why)                                                          \
    do {                                                                               \
        if (::clptest::missingToolFails())                                             \
            GTEST_FAIL() << (why) << " (CI=true: a missing program fails the test)";    \
        GTEST_SKIP() << (why);                                                         \
    } while (0)
