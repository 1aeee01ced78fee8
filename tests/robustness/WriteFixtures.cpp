// Writes the robustness fixtures as NAME.clp into the folder named on the command line,
// for the fuzz targets' seed corpora (fuzz/make-corpus.py).
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/robustness/RobustnessSupport.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    for (const clprobust::Fixture& fixture : clprobust::fixtures()) {
        std::ofstream out(std::string(argv[1]) + "/" + fixture.name + ".clp", std::ios::binary);
        out.write(reinterpret_cast<const char*>(fixture.file.data()),
                  static_cast<std::streamsize>(fixture.file.size()));
        if (!out) return 1;
    }
    return 0;
}
