// The verbs. Each takes the words after its name and returns the exit status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clp/CommandLine.h"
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

// The words of verb `verb` parsed with its own options and `shared` ones (the batch's, a
// file list's): a usage problem is reported and --help written to standard output, and
// either ends the verb with `*status`. Returns whether the verb goes on.
bool readVerbWords(const char* verb, const std::vector<std::string>& words, const std::vector<KnownOption>& own,
                   const std::vector<KnownOption>& shared, const std::string& help, ParsedWords* parsed, int* status);

// The end of a verb that writes every entry of a file it can (load --all, extract): a file
// of which nothing was written, nothing failed, says `nothingWritten`; a damaged directory
// is said too. True when something was written, nothing failed and the directory is whole.
bool endEveryEntry(const std::string& shown, const std::string& damage, uint32_t written, bool failed,
                   const char* nothingWritten);

// The filter library named by the verb's --filter, else the one before the verb, else
// CLP_FILTER, else the one installed beside the tool. Reports and returns false when it
// cannot be loaded.
bool openChosenFilter(const std::string* verbFilter, const GlobalOptions& global, FilterLibrary* library);

}  // namespace clp
