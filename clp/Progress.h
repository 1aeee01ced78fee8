// A progress bar on stderr for long work: items or rows done, the rate and the time left.
// It is drawn only when stderr is a terminal, the tool is not quiet, and the work has run
// for a second, so short work and pipes see nothing.
#pragma once

#include <cstdint>

namespace clp {

struct Progress {
    const char* unit = "files";  // what is counted, plural
    uint64_t total = 0;
    uint64_t done = 0;
    double started = 0;
    double drawn = 0;  // when the bar was last drawn, or 0
    bool enabled = false;
};

void beginProgress(Progress* progress, const char* unit, uint64_t total);
void advanceProgress(Progress* progress, uint64_t count = 1);
// Clears the bar, so that what follows on stderr starts on a clean line.
void endProgress(Progress* progress);
// Clears the bar for a message; the next advance draws it again.
void interruptProgress(Progress* progress);

}  // namespace clp
