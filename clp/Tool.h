// The tool's command line, once the platform's entry point (EntryPosix.cpp,
// EntryWin32.cpp) has it as UTF-8 words, the program's name left out.
#pragma once

#include <string>
#include <vector>

namespace clp {

// Runs the verb the words name; returns the exit status.
int runTool(const std::vector<std::string>& words);

}  // namespace clp
