// What the tool tells the user when something fails: always on stderr, naming the file,
// each message with its controls escaped (escapeControls), as names from files may hold any.
#pragma once

#include <cstdint>
#include <string>

namespace clp {

enum : int {
    EXIT_OK = 0,
    EXIT_FAILED = 1,  // a file could not be read, converted or written
    EXIT_USAGE = 2,   // the command line itself is wrong
};

// "clp: FILE: ACTION: RC_NAME (value): meaning (detail)"; an empty action or detail is
// left out.
void reportResult(const std::string& file, const std::string& action, int32_t result,
                  const std::string& detail = std::string());
// How much the tool says beyond its errors: -q, the default, -v.
enum class Verbosity { Quiet, Normal, Verbose };
void setVerbosity(Verbosity chosen);
Verbosity verbosity();

// "clp: INPUT -> OUTPUT" under -v, once a file is written.
void reportWritten(const std::string& input, const std::string& output);

// Whether every message first clears its line, on which a progress bar may stand.
void clearLineBeforeMessages(bool clear);

// "clp: FILE: note: text", a remark on a file that was handled all the same; not under -q.
void reportNote(const std::string& file, const std::string& note);

// "clp: FILE: problem"
void reportProblem(const std::string& file, const std::string& problem);
// The pointer that a "holds no ..." message ends with.
extern const char kSeeList[];

// What the tool says when memory runs out midway: the size limits it keeps, so that the
// user knows what fits.
std::string outOfMemoryText();

// "clp: problem" and a pointer to --help; returns EXIT_USAGE.
int reportUsage(const std::string& verb, const std::string& problem);

}  // namespace clp
