// The process on Windows. Ctrl+C, Ctrl+Break and a closed console reach a handler of
// SetConsoleCtrlHandler, on a thread of its own, which removes what the tool leaves while
// it works and exits with the status of the POSIX signal nearest in meaning (130 for
// Ctrl+C, 143 for Ctrl+Break, 129 for a closed console). Windows has no fork: a batch's
// "workers" run one after another in this process, their results queued for the parent.
#include "clp/Process.h"
#include "clp/System.h"

#include <windows.h>

#include <csignal>
#include <deque>

#include "clp/Platform.h"

namespace clp {
namespace {

constexpr int kGuards = 8;

struct Guard {
    std::wstring path;
    bool isFolder = false;
    bool inUse = false;
};

// The handler thread reads the table while the tool's thread changes it.
CRITICAL_SECTION guardLock;
Guard guards[kGuards];
std::deque<WorkerResult> queuedResults;
std::deque<std::string> queuedDetails;
std::string interruptReport;

// FileDispositionInfoEx and its flags, which the headers give only to Windows 10 targets.
constexpr int kDispositionInfoEx = 21;
constexpr DWORD kDeleteWithPosixSemantics = 0x1 | 0x2;

// A file the tool's other thread may still be writing loses its name at once where the
// system deletes with POSIX semantics, so that the folder it stands in can go too; else
// it goes when that thread's handle closes.
void removeNow(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD flags = kDeleteWithPosixSemantics;
        const BOOL removed = SetFileInformationByHandle(file, static_cast<FILE_INFO_BY_HANDLE_CLASS>(kDispositionInfoEx),
                                                        &flags, sizeof flags);
        CloseHandle(file);
        if (removed) return;
    }
    DeleteFileW(path.c_str());
}

void removeGuarded() {
    EnterCriticalSection(&guardLock);
    for (const bool folders : {false, true})
        for (const Guard& guard : guards) {
            if (!guard.inUse || guard.isFolder != folders) continue;
            if (folders)
                RemoveDirectoryW(guard.path.c_str());
            else
                removeNow(guard.path);
        }
    LeaveCriticalSection(&guardLock);
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    removeGuarded();
    EnterCriticalSection(&guardLock);
    DWORD written = 0;
    if (!interruptReport.empty())
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), interruptReport.data(), DWORD(interruptReport.size()), &written,
                  nullptr);
    LeaveCriticalSection(&guardLock);
    const int status = event == CTRL_C_EVENT ? 130 : event == CTRL_BREAK_EVENT ? 143 : 129;
    ExitProcess(UINT(status));
}

// A crash (in the filter, say) removes the temporary files too, then ends the tool as it
// would have: a fault goes on to the system's handling, abort to its exit status 3.
LONG WINAPI onCrash(EXCEPTION_POINTERS*) {
    removeGuarded();
    return EXCEPTION_CONTINUE_SEARCH;
}

extern "C" void onAbort(int) { removeGuarded(); }

}  // namespace

void installInterruptCleanup() {
    InitializeCriticalSection(&guardLock);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    SetUnhandledExceptionFilter(onCrash);
    std::signal(SIGABRT, onAbort);
}

int guardTemporary(const std::string& path, bool isFolder) {
    EnterCriticalSection(&guardLock);
    int entry = -1;
    for (int i = 0; i < kGuards && entry < 0; ++i) {
        if (guards[i].inUse) continue;
        guards[i].path = widen(path);
        guards[i].isFolder = isFolder;
        guards[i].inUse = true;
        entry = i;
    }
    LeaveCriticalSection(&guardLock);
    return entry;
}

void releaseTemporary(int guard) {
    if (guard < 0 || guard >= kGuards) return;
    EnterCriticalSection(&guardLock);
    guards[guard].inUse = false;
    LeaveCriticalSection(&guardLock);
}

void removeTemporaries() {
    removeGuarded();
    EnterCriticalSection(&guardLock);
    for (Guard& guard : guards) guard.inUse = false;
    LeaveCriticalSection(&guardLock);
}

void setInterruptReport(const std::string& line) {
    EnterCriticalSection(&guardLock);
    interruptReport = line;
    LeaveCriticalSection(&guardLock);
}

// guardTemporary takes the handler's lock, so nothing comes between a file and its guard.
void holdInterrupts(bool) {}

unsigned processorCount() {
    SYSTEM_INFO facts;
    GetSystemInfo(&facts);
    return facts.dwNumberOfProcessors > 0 ? unsigned(facts.dwNumberOfProcessors) : 1;
}

bool stderrIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool stdoutIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

double monotonicSeconds() {
    LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

bool startWorkers(unsigned count, const std::function<void(unsigned)>& work, Workers* workers, std::string*) {
    queuedResults.clear();
    queuedDetails.clear();
    for (unsigned k = 0; k < count; ++k) work(k);
    workers->results = 0;
    return true;
}

void sendResult(const WorkerResult& result, const std::string& detail) {
    queuedResults.push_back(result);
    queuedDetails.push_back(detail);
}

bool receiveResult(Workers*, WorkerResult* result, std::string* detail) {
    if (queuedResults.empty()) return false;
    *result = queuedResults.front();
    if (detail != nullptr) *detail = queuedDetails.front();
    queuedResults.pop_front();
    queuedDetails.pop_front();
    return true;
}

bool waitForWorkers(Workers*) { return true; }

bool workersRunApart() { return false; }

}  // namespace clp
