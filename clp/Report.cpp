/*
 * Builds the messages the tool sends to stderr. Each failure is also handed to recordFailure, as
 * plain text, while the printed copy goes through escapeControls. Two file-level variables shape
 * the output: the verbosity, which can silence notes and written-file lines but not failures, and
 * a prefix that erases a progress bar from the line. reportUsage goes around both, printing by
 * itself and giving its caller the exit status to return.
 */
#include "clp/Report.h"

#include <cstdio>

#include "clp/Console.h"
#include "clp/Files.h"
#include "clp/Manifest.h"
#include "clp/Raster.h"
#include "hostside/ResultNames.h"

namespace clp {
namespace {

Verbosity chosenVerbosity = Verbosity::Normal;
// "\r" and erase-line, when a progress bar may stand on the line the message goes to.
const char* linePrefix = "";

// Every message names files and may quote what they hold: each line is escaped whole.
void printMessage(const std::string& message) {
    // The prefix stays outside escapeControls, which would otherwise escape the carriage return
    // and erase sequence it is made of.
    printTo(stderr, "%sclp: %s\n", linePrefix, escapeControls(message).c_str());
}

}  // namespace

void setVerbosity(Verbosity chosen) { chosenVerbosity = chosen; }
Verbosity verbosity() { return chosenVerbosity; }

void clearLineBeforeMessages(bool clear) { linePrefix = clear ? "\r\033[K" : ""; }

void reportWritten(const std::string& input, const std::string& output) {
    if (chosenVerbosity == Verbosity::Verbose) printMessage(input + " -> " + output);
}

void reportNote(const std::string& file, const std::string& note) {
    if (chosenVerbosity == Verbosity::Quiet) return;
    printMessage(file + ": note: " + note);
}

void reportResult(const std::string& file, const std::string& action, int32_t result,
                  const std::string& detail) {
    const std::string lead = action.empty() ? std::string() : action + ": ";
    const std::string tail = detail.empty() ? std::string() : " (" + detail + ")";
    const ResultName* name = findResultName(result);
    // findResultName gives null for a code without an entry; such a failure is recorded under
    // "result " and its number, so the record still tells codes apart.
    recordFailure(name != nullptr ? name->name : "result " + std::to_string(result),
                  file + ": " + lead + describeResult(result) + tail);
    printMessage(file + ": " + lead + describeResult(result) + tail);
}

void reportProblem(const std::string& file, const std::string& problem) {
    recordFailure("problem", file + ": " + problem);
    printMessage(file + ": " + problem);
}

const char kSeeList[] = "; 'clp list' shows what it holds";

std::string outOfMemoryText() {
    // The shift by 20 turns bytes into MiB: 268435456 >> 20 is 256.
    return "ran out of memory; clp holds pictures of up to " + std::to_string(kLargestRaster >> 20) +
           " MiB of pixels and reads inputs of up to " + std::to_string(kLargestInputFile >> 20) +
           " MiB, which a 32-bit process may not find room for beside the rest";
}

int reportUsage(const std::string& verb, const std::string& problem) {
    const std::string help = verb.empty() ? "clp --help" : "clp " + verb + " --help";
    printTo(stderr, "clp: %s\nTry '%s'.\n", escapeControls(problem).c_str(), help.c_str());
    return EXIT_USAGE;
}

}  // namespace clp
