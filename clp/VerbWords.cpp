// What every verb does first with its words.
#include <cstdio>

#include "clp/Commands.h"
#include "clp/Console.h"
#include "clp/Report.h"

namespace clp {

bool readVerbWords(const char* verb, const std::vector<std::string>& words, const std::vector<KnownOption>& own,
                   const std::vector<KnownOption>& shared, const std::string& help, ParsedWords* parsed, int* status) {
    std::vector<KnownOption> known = own;
    known.insert(known.end(), shared.begin(), shared.end());
    *parsed = parseWords(words, known);
    if (!parsed->problem.empty()) {
        *status = reportUsage(verb, parsed->problem);
        return false;
    }
    if (hasOption(*parsed, "help")) {
        writeStream(stdout, help);  // a failed write is the tool's to report, as it ends
        *status = EXIT_OK;
        return false;
    }
    return true;
}

}  // namespace clp
