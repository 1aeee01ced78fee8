#include "clp/Batch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>

#include "clp/Console.h"
#include "clp/Files.h"
#include "clp/Process.h"
#include "clp/Progress.h"
#include "clp/Report.h"

namespace clp {

std::string nameWithoutExtension(const std::string& path) {
    const size_t slash = lastSeparator(path);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

namespace {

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
    size_t total = 0;
    size_t written = 0;
    size_t failed = 0;
};

std::string summaryOf(const Tally& tally) {
    return "clp: " + std::to_string(tally.total) + " files: " + std::to_string(tally.written) + " written, " +
           std::to_string(tally.failed) + " failed";
}

// What an interrupt prints before the tool exits: the summary so far, the bar cleared.
void keepInterruptSummary(const Tally& tally) {
    const size_t left = tally.total - tally.written - tally.failed;
    setInterruptReport(std::string(tally.progress.enabled ? "\r\033[K" : "") + summaryOf(tally) + ", " +
                       std::to_string(left) + " not converted (interrupted)\n");
}

// One item converted; memory running out fails that file, not the batch.
bool convertOne(const std::function<bool(const BatchItem&)>& convert, const BatchItem& item) {
    return convertCatchingMemory(shownInput(item.input), [&] { return convert(item); });
}

void count(const BatchItem& item, bool converted, Tally* tally) {
    if (converted)
        ++tally->written;
    else
        ++tally->failed;
    if (converted) reportWritten(item.input, item.output);
    advanceProgress(&tally->progress);
    keepInterruptSummary(*tally);
}

void runHere(const std::vector<BatchItem>& items, const std::vector<bool>& runs,
             const std::function<bool(const BatchItem&)>& convert, Tally* tally) {
    for (size_t i = 0; i < items.size(); ++i)
        if (runs[i]) count(items[i], convertOne(convert, items[i]), tally);
}

constexpr uint32_t kNotStarted = 0;

// One round of workers over `pending`: worker k takes its k-th, (k + jobs)-th, ... item.
// Each item's state comes back through the results; one a worker never began stays
// kNotStarted.
void runRound(const std::vector<BatchItem>& items, const std::vector<size_t>& pending,
              unsigned jobs, const std::function<bool(const BatchItem&)>& convert,
              std::vector<uint32_t>* states, Tally* tally) {
    Workers workers;
    std::string problem;
    if (!startWorkers(
            jobs,
            [&](unsigned k) {
                for (size_t j = k; j < pending.size(); j += jobs) {
                    const size_t i = pending[j];
                    sendResult(WorkerResult{uint32_t(i), ITEM_STARTED});
                    sendResult(WorkerResult{uint32_t(i),
                                            convertOne(convert, items[i]) ? ITEM_CONVERTED : ITEM_FAILED});
                }
            },
            &workers, &problem))
        reportProblem("batch", problem);
    WorkerResult result;
    while (receiveResult(&workers, &result)) {
        if (result.item >= items.size() || (*states)[result.item] > ITEM_STARTED) continue;
        (*states)[result.item] = result.state;
        if (result.state != ITEM_STARTED)
            count(items[result.item], result.state == ITEM_CONVERTED, tally);
    }
    const std::vector<long> ids = workers.ids;
    waitForWorkers(&workers);
    // A worker killed outright (SIGKILL) removed nothing: what it may have left under its
    // own name beside the file it was writing goes now.
    for (size_t j = 0; j < pending.size(); ++j)
        if ((*states)[pending[j]] == ITEM_STARTED && j % jobs < ids.size())
            removeWorkerLeftover(items[pending[j]].output, ids[j % jobs]);
}

// Rounds of workers until every item has been tried: the items a crashed worker never
// began go to the next round, the one it was converting counts as failed.
void runInWorkers(const std::vector<BatchItem>& items, const std::vector<bool>& runs, unsigned jobs,
                  const std::function<bool(const BatchItem&)>& convert, Tally* tally) {
    std::vector<uint32_t> states(items.size(), kNotStarted);
    std::vector<size_t> pending;
    for (size_t i = 0; i < items.size(); ++i)
        if (runs[i]) pending.push_back(i);
    while (!pending.empty()) {
        runRound(items, pending, jobs < pending.size() ? jobs : unsigned(pending.size()), convert,
                 &states, tally);
        std::vector<size_t> untried;
        for (size_t i : pending) {
            if (states[i] == kNotStarted) untried.push_back(i);
            if (states[i] != ITEM_STARTED) continue;
            reportProblem(items[i].input, "not converted: its worker stopped while converting it");
            count(items[i], false, tally);
        }
        // No worker could begin anything: stop rather than try for ever.
        const bool stuck = untried.size() == pending.size();
        for (size_t i : stuck ? untried : std::vector<size_t>()) {
            reportProblem(items[i].input, "not converted: no worker could be started");
            count(items[i], false, tally);
        }
        pending = stuck ? std::vector<size_t>() : untried;
    }
}

// The value of --jobs: a whole number from 1 to kMostJobs; processorCount() without it.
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

}  // namespace

bool convertCatchingMemory(const std::string& input, const std::function<bool()>& work) {
    const unsigned mark = temporaryMark();
    try {
        return work();
    } catch (const std::bad_alloc&) {
        removeTemporariesSince(mark);
        reportProblem(input, outOfMemoryText());
        return false;
    }
}

std::vector<BatchItem> planBatch(const std::vector<std::string>& inputs, const std::string& folder,
                                 const std::string& extension) {
    std::vector<BatchItem> items;
    for (const std::string& input : inputs)
        items.push_back({input, folder + "/" + nameWithoutExtension(input) + "." + extension});
    return items;
}

int runBatch(const std::vector<BatchItem>& items, const std::string& folder, unsigned jobs,
             const std::function<bool(const BatchItem&)>& convert) {
    OutputFolder made;
    if (!openOutputFolder(folder, &made)) return EXIT_FAILED;
    const std::vector<bool> runs = refuseSharedOutputs(items);
    Tally tally;
    tally.total = items.size();
    tally.failed = items.size();
    for (bool run : runs) tally.failed -= run ? 1 : 0;
    beginProgress(&tally.progress, "files", items.size());
    clearLineBeforeMessages(tally.progress.enabled);
    advanceProgress(&tally.progress, tally.failed);
    keepInterruptSummary(tally);
    size_t runnable = items.size() - tally.failed;
    if (jobs > runnable) jobs = unsigned(runnable);
    if (jobs <= 1)
        runHere(items, runs, convert, &tally);
    else
        runInWorkers(items, runs, jobs, convert, &tally);
    endProgress(&tally.progress);
    clearLineBeforeMessages(false);
    setInterruptReport("");
    closeOutputFolder(&made);
    if (verbosity() != Verbosity::Quiet || tally.failed > 0) printTo(stderr, "%s\n", summaryOf(tally).c_str());
    return tally.failed == 0 ? EXIT_OK : EXIT_FAILED;
}

std::string folderOptionProblem(const std::string& folder) {
    const PathKind kind = pathKind(folder);
    if (kind != PathKind::File && kind != PathKind::Other) return "";
    return "-o names the folder to write into, and '" + folder + "' is a file";
}

const std::vector<KnownOption> kBatchOptions = {{"o", true},     {"jobs", true},     {"force", false},
                                                 {"f", false},    {"quiet", false},   {"q", false},
                                                 {"verbose", false}, {"v", false}};

std::string readBatchForm(const ParsedWords& parsed, BatchForm* form) {
    if (!chooseVerbosity(parsed)) return "-q and -v cannot both be given";
    form->force = hasOption(parsed, "force") || hasOption(parsed, "f");
    const std::string* folder = findOption(parsed, "o");
    const std::string* jobs = findOption(parsed, "jobs");
    form->batch = folder != nullptr;
    if (!form->batch) return jobs != nullptr ? "--jobs is for the batch form, FILE... -o DIR" : "";
    form->folder = *folder;
    if (!parseJobs(jobs, &form->jobs))
        return "--jobs needs a number from 1 to " + std::to_string(kMostJobs) + ", not '" + *jobs + "'";
    if (parsed.operands.empty()) return "-o DIR needs at least one FILE";
    if (isStandardStream(form->folder))
        return "-o names a folder; '-' (standard output) takes one file, without -o";
    if (hasStandardInput(parsed.operands))
        return "'-' (standard input) cannot be one of a batch's files";
    return folderOptionProblem(form->folder);
}

}  // namespace clp
