#include "clp/Report.h"

#include <cstdio>

#include "clp/Console.h"
#include "clp/ResultNames.h"

namespace clp {

void reportResult(const std::string& file, const std::string& action, int32_t result,
                  const std::string& detail) {
    const std::string lead = action.empty() ? std::string() : action + ": ";
    const std::string tail = detail.empty() ? std::string() : " (" + detail + ")";
    printTo(stderr, "clp: %s: %s%s%s\n", file.c_str(), lead.c_str(), describeResult(result).c_str(),
                 tail.c_str());
}

void reportProblem(const std::string& file, const std::string& problem) {
    printTo(stderr, "clp: %s: %s\n", file.c_str(), problem.c_str());
}

int reportUsage(const std::string& verb, const std::string& problem) {
    const std::string help = verb.empty() ? "clp --help" : "clp " + verb + " --help";
    printTo(stderr, "clp: %s\nTry '%s'.\n", problem.c_str(), help.c_str());
    return EXIT_USAGE;
}

}  // namespace clp
