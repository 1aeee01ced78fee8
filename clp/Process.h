// The tool's process: clean interrupts, worker processes of a batch, the number of
// processors and whether stderr is a terminal. What differs between systems is here, with
// the POSIX bodies in ProcessPosix.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace clp {

// On SIGINT, SIGTERM and SIGHUP the guarded temporary files and folders are removed,
// workers are handed the signal and waited for, and the tool exits with 128 + the signal
// (130, 143, 129). A crash removes them too, then ends the tool as it would have.
void installInterruptCleanup();

// Removes every guarded file and folder and forgets them: for a failure that leaves the
// usual paths of cleaning up behind.
void removeTemporaries();

// A line the interrupt's handler writes on stderr before the tool exits, such as a batch's
// summary so far; empty for none. Kept in a fixed buffer (up to 1 KiB), changed with
// interrupts held.
void setInterruptReport(const std::string& line);

// Holds SIGINT, SIGTERM and SIGHUP back while a temporary file is made and guarded, so
// that none of them comes between the two; not nested.
void holdInterrupts(bool hold);

unsigned processorCount();
bool stderrIsTerminal();
bool stdoutIsTerminal();
// Seconds from a fixed point, for rates and time left.
double monotonicSeconds();

// What a worker tells the parent of one item: that it began, or how it ended.
enum : uint32_t { ITEM_STARTED = 1, ITEM_FAILED = 2, ITEM_CONVERTED = 3 };
struct WorkerResult {
    uint32_t item;
    uint32_t state;
};

struct Workers {
    std::vector<long> ids;
    int results = -1;  // what the parent reads results from
    std::map<uint32_t, std::string> partDetails;  // each item's detail while its parts arrive
};

// Runs `work(k, count)` in `count` worker processes, k from 0; a worker sends each result
// with sendResult. Standard output and stderr are flushed first.
bool startWorkers(unsigned count, const std::function<void(unsigned)>& work, Workers* workers,
                  std::string* problem);
// Called in a worker. `detail`, of any length, reaches the parent whole with the result or
// not at all.
void sendResult(const WorkerResult& result, const std::string& detail = std::string());
// The next result from any worker, with its detail; false once every worker has finished.
bool receiveResult(Workers* workers, WorkerResult* result, std::string* detail = nullptr);
// Waits for every worker; false when any of them did not finish normally.
bool waitForWorkers(Workers* workers);
// Whether workers are processes of their own; where they are not (Windows) startWorkers
// runs each worker's share in turn and their results come back once all have run.
bool workersRunApart();

}  // namespace clp
