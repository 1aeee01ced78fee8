// The verbs. Each takes the words after its name and returns the exit status.
#pragma once

#include <string>
#include <vector>

#include "hostside/FilterLibrary.h"

namespace clp {

// What stood before the verb and holds for it.
struct GlobalOptions {
    std::string filterPath;  // --filter before the verb, or empty
};

int runList(const std::vector<std::string>& words, const GlobalOptions& global);
int runText(const std::vector<std::string>& words, const GlobalOptions& global);
int runInfo(const std::vector<std::string>& words, const GlobalOptions& global);
int runLoad(const std::vector<std::string>& words, const GlobalOptions& global);
int runSave(const std::vector<std::string>& words, const GlobalOptions& global);
int runExtract(const std::vector<std::string>& words, const GlobalOptions& global);
int runThumbnail(const std::vector<std::string>& words, const GlobalOptions& global);

// The filter library named by the verb's --filter, else the one before the verb, else
// CLP_FILTER, else the one installed beside the tool. Reports and returns false when it
// cannot be loaded.
bool openChosenFilter(const std::string* verbFilter, const GlobalOptions& global, FilterLibrary* library);

}  // namespace clp
