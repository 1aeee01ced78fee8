/*
 * Keeps one opened filter library for the whole test program and stops the program if it cannot be
 * opened.
 */
#include "tests/support/FilterBeside.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "hostside/FilterLibrary.h"

namespace clptest {

const FilterLibrary& filterBesideProgram() {
    static FilterLibrary library;
    // Static, so later calls skip the opening.
    static const int32_t opened = openFilterLibrary(defaultFilterPath(), &library);
    if (opened != FILTER_LIBRARY_OK) {
        std::fprintf(stderr, "cannot load %s: %s\n", defaultFilterPath().c_str(), library.error.c_str());
        std::abort();
    }
    return library;
}

}  // namespace clptest
