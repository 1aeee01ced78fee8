// What the verbs share: their words read, and the end of a verb over every entry.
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

bool endEveryEntry(const std::string& shown, const std::string& damage, uint32_t written, bool failed,
                   const char* nothingWritten) {
    if (written == 0 && !failed && damage.empty()) reportProblem(shown, std::string(nothingWritten) + kSeeList);
    // What 'clp list' says of the file, and its exit status.
    if (!damage.empty()) reportProblem(shown, damage);
    return !failed && written > 0 && damage.empty();
}

}  // namespace clp
