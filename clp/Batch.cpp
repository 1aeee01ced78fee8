#include "clp/Batch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "clp/Files.h"
#include "clp/Process.h"
#include "clp/Progress.h"
#include "clp/Report.h"

namespace clp {
namespace {

std::string nameWithoutExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

// Whether each item may run: false for the second and later inputs of one output name.
std::vector<bool> refuseSharedOutputs(const std::vector<BatchItem>& items) {
    std::vector<bool> runs(items.size(), true);
    std::map<std::string, size_t> firstOf;
    for (size_t i = 0; i < items.size(); ++i) {
        const auto found = firstOf.emplace(items[i].output, i);
        if (found.second) continue;
        runs[i] = false;
        reportProblem(items[i].input, "would be written as " + items[i].output + ", as " +
                                          items[found.first->second].input + " is; not converted");
    }
    return runs;
}

struct Tally {
    Progress progress;
    size_t written = 0;
    size_t failed = 0;
};

void count(const BatchItem& item, bool converted, Tally* tally) {
    if (converted) ++tally->written; else ++tally->failed;
    if (converted) reportWritten(item.input, item.output);
    advanceProgress(&tally->progress);
}

void runHere(const std::vector<BatchItem>& items, const std::vector<bool>& runs,
             const std::function<bool(const BatchItem&)>& convert, Tally* tally) {
    for (size_t i = 0; i < items.size(); ++i)
        if (runs[i]) count(items[i], convert(items[i]), tally);
}

// Worker k takes items k, k + jobs, k + 2 jobs, ...; the parent counts what they send,
// and an item a worker never reported (it crashed) as failed.
bool runInWorkers(const std::vector<BatchItem>& items, const std::vector<bool>& runs, unsigned jobs,
                  const std::function<bool(const BatchItem&)>& convert, Tally* tally) {
    Workers workers;
    std::string problem;
    const bool started = startWorkers(jobs, [&](unsigned k) {
        for (size_t i = k; i < items.size(); i += jobs)
            if (runs[i]) sendResult(WorkerResult{uint32_t(i), convert(items[i]) ? 1u : 0u});
    }, &workers, &problem);
    if (!started) reportProblem("batch", problem);
    std::vector<bool> reported(items.size(), false);
    WorkerResult result;
    while (receiveResult(&workers, &result)) {
        if (result.item >= items.size() || reported[result.item]) continue;
        reported[result.item] = true;
        count(items[result.item], result.converted != 0, tally);
    }
    const bool finished = waitForWorkers(&workers);
    for (size_t i = 0; i < items.size(); ++i) {
        if (!runs[i] || reported[i]) continue;
        reportProblem(items[i].input, "not converted: its worker stopped before it");
        count(items[i], false, tally);
    }
    return started && finished;
}

}  // namespace

std::vector<BatchItem> planBatch(const std::vector<std::string>& inputs, const std::string& folder,
                                 const std::string& extension) {
    std::vector<BatchItem> items;
    for (const std::string& input : inputs)
        items.push_back({input, folder + "/" + nameWithoutExtension(input) + "." + extension});
    return items;
}

int runBatch(const std::vector<BatchItem>& items, const std::string& folder, unsigned jobs,
             const std::function<bool(const BatchItem&)>& convert) {
    std::string problem;
    if (!makeFolder(folder, &problem)) {
        reportProblem(folder, problem);
        return EXIT_FAILED;
    }
    const std::vector<bool> runs = refuseSharedOutputs(items);
    Tally tally;
    tally.failed = items.size();
    for (bool run : runs) tally.failed -= run ? 1 : 0;
    beginProgress(&tally.progress, "files", items.size());
    clearLineBeforeMessages(tally.progress.enabled);
    advanceProgress(&tally.progress, tally.failed);
    size_t runnable = items.size() - tally.failed;
    if (jobs > runnable) jobs = unsigned(runnable);
    if (jobs <= 1)
        runHere(items, runs, convert, &tally);
    else
        runInWorkers(items, runs, jobs, convert, &tally);
    endProgress(&tally.progress);
    clearLineBeforeMessages(false);
    if (verbosity() != Verbosity::Quiet || tally.failed > 0)
        std::fprintf(stderr, "clp: %zu files: %zu written, %zu failed\n", items.size(), tally.written, tally.failed);
    return tally.failed == 0 ? EXIT_OK : EXIT_FAILED;
}

bool parseJobs(const std::string* text, unsigned* jobs) {
    if (text == nullptr) {
        *jobs = processorCount() < kMostJobs ? processorCount() : kMostJobs;
        return true;
    }
    if (text->empty() || (*text)[0] < '0' || (*text)[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text->c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < 1 || value > kMostJobs) return false;
    *jobs = unsigned(value);
    return true;
}

}  // namespace clp
