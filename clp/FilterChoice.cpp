/*
 * Finds and opens the filter library for a verb, and reports a failure itself, so that the caller
 * need only stop.
 */
#include <cstdlib>

#include "clp/Commands.h"
#include "clp/Files.h"
#include "clp/Report.h"

namespace clp {

bool openChosenFilter(const std::string* verbFilter, const GlobalOptions& global, FilterLibrary* library) {
    const char* environment = std::getenv("CLP_FILTER");
    std::string path = defaultFilterPath();
    // Each later source overrides the earlier ones; an empty CLP_FILTER counts as unset.
    if (environment != nullptr && environment[0] != '\0') path = environment;
    if (!global.filterPath.empty()) path = global.filterPath;
    if (verbFilter != nullptr) path = *verbFilter;
    const int32_t result = openFilterLibrary(kernelPath(path), library);
    if (result == FILTER_LIBRARY_OK) return true;
    reportResult(path, "cannot use it as the filter library", result, library->error);
    return false;
}

}  // namespace clp
