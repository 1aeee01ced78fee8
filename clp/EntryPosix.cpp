// On POSIX the arguments arrive as the bytes the user typed, UTF-8 in practice.
#include "clp/Tool.h"

int main(int argc, char** argv) { return clp::runTool(std::vector<std::string>(argv + 1, argv + argc)); }
