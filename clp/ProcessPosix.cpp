// The process on POSIX systems: signal handlers that remove what the tool leaves while it
// works, fork for the workers of a batch and a pipe for their results.
#include "clp/Process.h"
#include "clp/System.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

namespace clp {
namespace {

// The handler can neither allocate nor lock, so what it removes lies in fixed buffers,
// each filled before it is marked in use.
constexpr int kGuards = 8;
constexpr size_t kLongestGuardedPath = 4096;

struct Guard {
    char path[kLongestGuardedPath];
    volatile sig_atomic_t inUse;
    bool isFolder;
};

Guard guards[kGuards];

constexpr unsigned kMostWorkers = 256;
volatile pid_t workerIds[kMostWorkers];
int resultsToParent = -1;

char interruptReport[1024];
volatile size_t interruptReportLength = 0;

const int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};
// A crash (in the filter, say) removes the temporary files too, then meets the action it
// had before, which a sanitizer may have installed.
const int kCrashes[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};
struct sigaction crashActions[sizeof kCrashes / sizeof kCrashes[0]];

void removeGuarded(bool folders) {
    for (Guard& guard : guards) {
        if (guard.inUse == 0 || guard.isFolder != folders) continue;
        if (folders)
            rmdir(guard.path);
        else
            unlink(guard.path);
    }
}

extern "C" void onInterrupt(int signal) {
    removeGuarded(false);
    for (unsigned i = 0; i < kMostWorkers; ++i)
        if (workerIds[i] > 0) kill(workerIds[i], signal);
    for (unsigned i = 0; i < kMostWorkers; ++i) {
        const pid_t id = workerIds[i];
        if (id <= 0) continue;
        while (waitpid(id, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    // Folders last: only an empty one goes, once the workers have removed their files.
    removeGuarded(true);
    for (size_t done = 0; done < interruptReportLength;) {
        const ssize_t n = write(STDERR_FILENO, interruptReport + done, interruptReportLength - done);
        if (n <= 0 && errno != EINTR) break;
        done += n > 0 ? size_t(n) : 0;
    }
    _exit(128 + signal);
}

extern "C" void onCrash(int signal) {
    removeGuarded(false);
    removeGuarded(true);
    // Returning with the earlier action restored: the fault recurs, or abort raises again.
    for (size_t i = 0; i < sizeof kCrashes / sizeof kCrashes[0]; ++i)
        if (kCrashes[i] == signal) sigaction(signal, &crashActions[i], nullptr);
}

void blockInterrupts(bool block, sigset_t* saved) {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kInterrupts) sigaddset(&set, signal);
    sigprocmask(block ? SIG_BLOCK : SIG_SETMASK, block ? &set : saved, block ? saved : nullptr);
}

// A new worker inherits the parent's tables but owns none of what they name.
void forgetInherited() {
    for (Guard& guard : guards) guard.inUse = 0;
    interruptReportLength = 0;
    for (unsigned i = 0; i < kMostWorkers; ++i) workerIds[i] = 0;
}

}  // namespace

void installInterruptCleanup() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (int signal : kInterrupts) sigaddset(&action.sa_mask, signal);
    for (int signal : kInterrupts) sigaction(signal, &action, nullptr);
    struct sigaction crash;
    std::memset(&crash, 0, sizeof crash);
    crash.sa_handler = onCrash;
    sigemptyset(&crash.sa_mask);
    for (size_t i = 0; i < sizeof kCrashes / sizeof kCrashes[0]; ++i)
        sigaction(kCrashes[i], &crash, &crashActions[i]);
}

int guardTemporary(const std::string& path, bool isFolder) {
    if (path.size() >= kLongestGuardedPath) return -1;
    for (int i = 0; i < kGuards; ++i) {
        if (guards[i].inUse != 0) continue;
        std::memcpy(guards[i].path, path.c_str(), path.size() + 1);
        guards[i].isFolder = isFolder;
        guards[i].inUse = 1;
        return i;
    }
    return -1;
}

void releaseTemporary(int guard) {
    if (guard >= 0 && guard < kGuards) guards[guard].inUse = 0;
}

void removeTemporaries() {
    sigset_t saved;
    blockInterrupts(true, &saved);
    removeGuarded(false);
    removeGuarded(true);
    for (Guard& guard : guards) guard.inUse = 0;
    blockInterrupts(false, &saved);
}

void setInterruptReport(const std::string& line) {
    sigset_t saved;
    blockInterrupts(true, &saved);
    const size_t length = line.size() < sizeof interruptReport ? line.size() : sizeof interruptReport;
    std::memcpy(interruptReport, line.data(), length);
    interruptReportLength = length;
    blockInterrupts(false, &saved);
}

void holdInterrupts(bool hold) {
    static sigset_t saved;
    blockInterrupts(hold, &saved);
}

unsigned processorCount() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? unsigned(count) : 1;
}

bool stderrIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

bool stdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

double monotonicSeconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

bool startWorkers(unsigned count, const std::function<void(unsigned)>& work, Workers* workers,
                  std::string* problem) {
    if (count > kMostWorkers) count = kMostWorkers;
    int ends[2];
    if (pipe(ends) != 0) {
        *problem = std::string("cannot make a pipe for the workers: ") + std::strerror(errno);
        return false;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    bool ok = true;
    for (unsigned k = 0; k < count && ok; ++k) {
        sigset_t saved;
        blockInterrupts(true, &saved);
        const pid_t id = fork();
        if (id == 0) {
            forgetInherited();
            blockInterrupts(false, &saved);
            close(ends[0]);
            resultsToParent = ends[1];
            work(k);
            _exit(0);
        }
        if (id > 0) {
            workerIds[k] = id;
            workers->ids.push_back(long(id));
        } else {
            *problem = std::string("cannot start a worker: ") + std::strerror(errno);
            ok = false;
        }
        blockInterrupts(false, &saved);
    }
    close(ends[1]);
    workers->results = ends[0];
    return ok;
}

namespace {

// A result travels as a head and up to kPartBytes of its detail in one write, within
// PIPE_BUF so that the parts of several workers never mix; a longer detail goes first as
// parts of the item's own, which the parent joins.
struct ResultHead {
    uint32_t item;
    uint32_t state;
    uint32_t length;
};
constexpr uint32_t kDetailPart = 0xFFFFFFFFu;
constexpr size_t kPartBytes = PIPE_BUF - sizeof(ResultHead);

void sendPart(uint32_t item, uint32_t state, const char* bytes, size_t length) {
    char message[PIPE_BUF];
    const ResultHead head{item, state, uint32_t(length)};
    std::memcpy(message, &head, sizeof head);
    std::memcpy(message + sizeof head, bytes, length);
    while (write(resultsToParent, message, sizeof head + length) < 0 && errno == EINTR) {
    }
}

bool readExactly(int from, char* into, size_t count) {
    size_t got = 0;
    while (got < count) {
        const ssize_t n = read(from, into + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += size_t(n);
    }
    return true;
}

}  // namespace

void sendResult(const WorkerResult& result, const std::string& detail) {
    size_t sent = 0;
    for (; detail.size() - sent > kPartBytes; sent += kPartBytes)
        sendPart(result.item, kDetailPart, detail.data() + sent, kPartBytes);
    sendPart(result.item, result.state, detail.data() + sent, detail.size() - sent);
}

bool receiveResult(Workers* workers, WorkerResult* result, std::string* detail) {
    for (;;) {
        ResultHead head;
        char part[PIPE_BUF];
        if (!readExactly(workers->results, reinterpret_cast<char*>(&head), sizeof head)) return false;
        if (head.length > kPartBytes || !readExactly(workers->results, part, head.length)) return false;
        std::string& joined = workers->partDetails[head.item];
        joined.append(part, head.length);
        if (head.state == kDetailPart) continue;
        *result = WorkerResult{head.item, head.state};
        if (detail != nullptr) *detail = joined;
        workers->partDetails.erase(head.item);
        return true;
    }
}

bool workersRunApart() { return true; }

bool waitForWorkers(Workers* workers) {
    bool allFinished = true;
    for (size_t k = 0; k < workers->ids.size(); ++k) {
        int status = 0;
        pid_t done;
        while ((done = waitpid(pid_t(workers->ids[k]), &status, 0)) < 0 && errno == EINTR) {
        }
        allFinished = allFinished && done > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        workerIds[k] = 0;
    }
    if (workers->results >= 0) close(workers->results);
    workers->results = -1;
    workers->ids.clear();
    workers->partDetails.clear();
    return allFinished;
}

}  // namespace clp
