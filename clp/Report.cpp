#include "clp/Report.h"

#include <cstdio>

#include "clp/Console.h"
#include "clp/Files.h"
#include "clp/Raster.h"
#include "clp/ResultNames.h"

namespace clp {
namespace {

Verbosity chosenVerbosity = Verbosity::Normal;
// "\r" and erase-line, when a progress bar may stand on the line the message goes to.
const char* linePrefix = "";

}  // namespace

void setVerbosity(Verbosity chosen) { chosenVerbosity = chosen; }
Verbosity verbosity() { return chosenVerbosity; }

void clearLineBeforeMessages(bool clear) { linePrefix = clear ? "\r\033[K" : ""; }

void reportWritten(const std::string& input, const std::string& output) {
    if (chosenVerbosity == Verbosity::Verbose)
        printTo(stderr, "%sclp: %s -> %s\n", linePrefix, input.c_str(), output.c_str());
}

void reportNote(const std::string& file, const std::string& note) {
    if (chosenVerbosity == Verbosity::Quiet) return;
    printTo(stderr, "%sclp: %s: note: %s\n", linePrefix, file.c_str(), note.c_str());
}

void reportResult(const std::string& file, const std::string& action, int32_t result,
                  const std::string& detail) {
    const std::string lead = action.empty() ? std::string() : action + ": ";
    const std::string tail = detail.empty() ? std::string() : " (" + detail + ")";
    printTo(stderr, "%sclp: %s: %s%s%s\n", linePrefix, file.c_str(), lead.c_str(), describeResult(result).c_str(),
                 tail.c_str());
}

void reportProblem(const std::string& file, const std::string& problem) {
    printTo(stderr, "%sclp: %s: %s\n", linePrefix, file.c_str(), problem.c_str());
}

const char kSeeList[] = "; 'clp list' shows what it holds";

std::string outOfMemoryText() {
    return "ran out of memory; clp holds pictures of up to " + std::to_string(kLargestRaster >> 20) +
           " MiB of pixels and reads inputs of up to " + std::to_string(kLargestInputFile >> 20) +
           " MiB, which a 32-bit process may not find room for beside the rest";
}

int reportUsage(const std::string& verb, const std::string& problem) {
    const std::string help = verb.empty() ? "clp --help" : "clp " + verb + " --help";
    printTo(stderr, "clp: %s\nTry '%s'.\n", problem.c_str(), help.c_str());
    return EXIT_USAGE;
}

}  // namespace clp
