/*
 * Runs a list of conversions as one batch, in this process or shared among workers, and turns the
 * outcome into an exit code. Reading the options leaves the manifest choices in a variable of this
 * file, which runBatch picks up later, so the options must be read before the batch runs. Each
 * item is first planned; those planned to run go through the caller's convert function, and each
 * comes back as an outcome and a line for the manifest. With workers, the lines and states travel
 * back as results, and the parent does the writing and counting.
 */
#include "clp/Batch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>

#include "clp/Console.h"
#include "clp/Files.h"
#include "clp/Manifest.h"
#include "clp/Process.h"
#include "clp/Progress.h"
#include "clp/Report.h"

namespace clp {

// Only the last extension goes, so "a.tar.gz" gives "a.tar". A dot in first place is part of the
// name, so ".profile" stays whole instead of becoming empty.
std::string nameWithoutExtension(const std::string& path) {
    std::string name = baseNameOf(path);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

namespace {

// The --manifest and --resume of the batch form last read.
struct RecordChoices {
    std::string manifest;
    std::string resume;
};
// Set by readBatchForm and read by runBatch, whose parameters do not carry these two paths.
RecordChoices chosenRecords;

// What a batch keeps of its records: the manifest it writes and the earlier one's records.
struct Records {
    bool kept = false;  // each item is recorded: for a manifest, or to redo under --resume
    Manifest manifest;
    // Looked up by the input's path exactly as the batch gives it, so the same file named by
    // another path finds no record.
    std::map<std::string, ItemRecord> earlier;
};

// The earlier record of `input`, or null.
const ItemRecord* earlierRecord(const Records& records, const std::string& input) {
    const auto found = records.earlier.find(input);
    return found == records.earlier.end() ? nullptr : &found->second;
}

// Also reached under --resume alone, when records are kept but no manifest has been opened.
void writeRecord(Records* records, const ItemRecord& record) { writeManifestLine(&records->manifest, manifestLine(record)); }

// A failure that the batch itself finds, said on stderr and recorded.
void reportRefusal(Records* records, const std::string& input, const std::string& error, const std::string& problem) {
    reportProblem(input, problem);
    if (records->kept) writeRecord(records, failedRecord(input, error, input + ": " + problem));
}

// Only Run items reach the convert function. Refused ones count as failed and Skipped ones as
// skipped before the first conversion begins.
enum class Plan { Run, Refused, Skipped };

// What becomes of each item: refused for the second and later inputs of one output name,
// skipped when the earlier manifest shows it done and nothing has changed since.
std::vector<Plan> planItems(const std::vector<BatchItem>& items, Records* records) {
    std::vector<Plan> plans(items.size(), Plan::Run);
    std::map<std::string, size_t> firstOf;
    for (size_t i = 0; i < items.size(); ++i) {
        // emplace leaves an existing entry alone, so the map keeps the first item of each output
        // name and found.first->second is its index. With a/x.png and b/x.jpg both going to
        // out/x.clp, the first runs and the second is refused, naming a/x.png. Names are compared
        // as text.
        const auto found = firstOf.emplace(items[i].output, i);
        if (found.second) continue;
        plans[i] = Plan::Refused;
        reportRefusal(records, items[i].input, "same-output",
                      "would be written as " + items[i].output + ", as " + items[found.first->second].input +
                          " is; not converted");
    }
    for (size_t i = 0; i < items.size(); ++i) {
        const ItemRecord* earlier = earlierRecord(*records, items[i].input);
        // The order of the tests matters: a refused item already has its record and must not get a
        // second one, and the pointer is tested before it is followed.
        if (plans[i] != Plan::Run || earlier == nullptr || !stillAsRecorded(*earlier)) continue;
        plans[i] = Plan::Skipped;
        // A copy of the earlier record with only the result changed, so the new manifest still
        // describes the input and outputs of a file not converted this time.
        ItemRecord skipped = *earlier;
        skipped.result = "skipped";
        writeRecord(records, skipped);
    }
    return plans;
}

// Each item is counted once, under written, failed or skipped, so the three never add up to more
// than total.
struct Tally {
    Progress progress;
    size_t total = 0;
    size_t written = 0;
    size_t failed = 0;
    size_t skipped = 0;
};

// Gives, for example, "clp: 3 files: 2 written, 1 failed"; the skipped part appears only when
// something was skipped.
std::string summaryOf(const Tally& tally) {
    return "clp: " + std::to_string(tally.total) + (tally.total == 1 ? " file: " : " files: ") +
           std::to_string(tally.written) + " written, " + std::to_string(tally.failed) + " failed" +
           (tally.skipped > 0 ? ", " + std::to_string(tally.skipped) + " skipped (done before)" : std::string());
}

// What an interrupt prints before the tool exits: the summary so far, the bar cleared.
void keepInterruptSummary(const Tally& tally) {
    // The subtraction is unsigned and would wrap if an item were counted twice. With 10 items, 4
    // written, 1 failed and 2 skipped, 3 are left.
    const size_t left = tally.total - tally.written - tally.failed - tally.skipped;
    // The whole text is made now, so an interrupt prints the counts as they stood at the last
    // call; this must be called again after every change to the tally.
    setInterruptReport(std::string(tally.progress.enabled ? "\r\033[K" : "") + summaryOf(tally) + ", " +
                       std::to_string(left) + " not converted (interrupted)\n");
}

// One item converted; memory running out fails that file, not the batch. With records
// kept, `line` is its line of the manifest.
bool convertOne(const std::function<bool(const BatchItem&)>& convert, const BatchItem& item, const Records& records,
                std::string* line) {
    // Here `line` is left as it came, which is empty for both callers.
    if (!records.kept) return convertCatchingMemory(shownInput(item.input), [&] { return convert(item); });
    // The record is open while the conversion runs, because convertCatchingMemory notes a memory
    // failure in it through recordFailure. finishRecord is handed no record, so items must be
    // converted one after another within a process.
    beginRecord(item.input, earlierRecord(records, item.input));
    const bool converted = convertCatchingMemory(shownInput(item.input), [&] { return convert(item); });
    if (converted) recordOutput(item.output);
    *line = manifestLine(finishRecord(converted));
    return converted;
}

// Called once for each item that was planned to run, whatever became of it. The interrupt summary
// is renewed last, so that it includes this item.
void count(const BatchItem& item, bool converted, Tally* tally) {
    if (converted)
        ++tally->written;
    else
        ++tally->failed;
    if (converted) reportWritten(item.input, item.output);
    advanceProgress(&tally->progress);
    keepInterruptSummary(*tally);
}

void runHere(const std::vector<BatchItem>& items, const std::vector<Plan>& plans,
             const std::function<bool(const BatchItem&)>& convert, Records* records, Tally* tally) {
    for (size_t i = 0; i < items.size(); ++i) {
        if (plans[i] != Plan::Run) continue;
        std::string line;
        const bool converted = convertOne(convert, items[i], *records, &line);
        writeManifestLine(&records->manifest, line);
        count(items[i], converted, tally);
    }
}

// States are compared by order as well as by value: runRound relies on this and ITEM_STARTED being
// below the two finished states.
constexpr uint32_t kNotStarted = 0;

// One round of workers over `pending`: worker k takes its k-th, (k + jobs)-th, ... item.
// Each item's state comes back through the results; one a worker never began stays
// kNotStarted.
void runRound(const std::vector<BatchItem>& items, const std::vector<size_t>& pending,
              unsigned jobs, const std::function<bool(const BatchItem&)>& convert, Records* records,
              std::vector<uint32_t>* states, Tally* tally) {
    Workers workers;
    std::string problem;
    // A failed start is reported but does not end the round: results are still received from any
    // workers that did start, and items nobody began stay kNotStarted for runInWorkers to deal
    // with.
    if (!startWorkers(
            jobs,
            [&](unsigned k) {
                // With 5 pending items and 2 jobs, worker 0 takes positions 0, 2 and 4, and worker
                // 1 takes 1 and 3.
                for (size_t j = k; j < pending.size(); j += jobs) {
                    const size_t i = pending[j];
                    // Sent before the work begins, so that a crash leaves the item marked as
                    // started. Otherwise it would look untouched and be tried again in the next
                    // round.
                    sendResult(WorkerResult{uint32_t(i), ITEM_STARTED});
                    std::string line;
                    const bool converted = convertOne(convert, items[i], *records, &line);
                    sendResult(WorkerResult{uint32_t(i), converted ? ITEM_CONVERTED : ITEM_FAILED}, line);
                }
            },
            &workers, &problem))
        reportProblem("batch", problem);
    WorkerResult result;
    std::string line;
    while (receiveResult(&workers, &result, &line)) {
        // Drops a result whose index is out of range and any further result for a finished item,
        // so that no item is counted or written to the manifest twice.
        if (result.item >= items.size() || (*states)[result.item] > ITEM_STARTED) continue;
        (*states)[result.item] = result.state;
        if (result.state == ITEM_STARTED) continue;
        writeManifestLine(&records->manifest, line);
        count(items[result.item], result.state == ITEM_CONVERTED, tally);
    }
    // Copied before waitForWorkers is given the structure, since the clean-up below needs the ids
    // afterwards. Position j belonged to worker j % jobs: with 3 jobs, position 5 was worker 2's.
    // There may be fewer ids than jobs, hence the bound check.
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
void runInWorkers(const std::vector<BatchItem>& items, const std::vector<Plan>& plans, unsigned jobs,
                  const std::function<bool(const BatchItem&)>& convert, Records* records, Tally* tally) {
    // Indexed by the item's place in `items`, not in `pending`, and kept across rounds, while
    // `pending` shrinks and its positions change.
    std::vector<uint32_t> states(items.size(), kNotStarted);
    std::vector<size_t> pending;
    for (size_t i = 0; i < items.size(); ++i)
        if (plans[i] == Plan::Run) pending.push_back(i);
    while (!pending.empty()) {
        // No more workers than pending items, so each has at least one to take; later rounds may
        // therefore use fewer.
        runRound(items, pending, jobs < pending.size() ? jobs : unsigned(pending.size()), convert, records,
                 &states, tally);
        // Suppose 2 workers share items 0 to 4 and worker 0 crashes on item 2. Item 0 is done,
        // item 2 fails below, and item 4 goes alone into the next round.
        std::vector<size_t> untried;
        for (size_t i : pending) {
            if (states[i] == kNotStarted) untried.push_back(i);
            // Still marked as started after the round means that no outcome came back, so runRound
            // has neither counted nor recorded the item.
            if (states[i] != ITEM_STARTED) continue;
            reportRefusal(records, items[i].input, "worker-stopped",
                          "not converted: its worker stopped while converting it");
            count(items[i], false, tally);
        }
        // No worker could begin anything: stop rather than try for ever.
        const bool stuck = untried.size() == pending.size();
        // Every round that is not stuck removes at least one item from `pending`, and a stuck one
        // fails the rest and empties it, so the loop ends.
        for (size_t i : stuck ? untried : std::vector<size_t>()) {
            reportRefusal(records, items[i].input, "no-worker", "not converted: no worker could be started");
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
    // strtoul by itself would accept leading spaces and a sign, and would turn "-1" into a huge
    // value, so the first character must be a digit.
    if (text->empty() || (*text)[0] < '0' || (*text)[0] > '9') return false;
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so an old error would
    // otherwise be taken for an overflow.
    errno = 0;
    const unsigned long value = std::strtoul(text->c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < 1 || value > kMostJobs) return false;
    *jobs = unsigned(value);
    return true;
}

}  // namespace

// Only std::bad_alloc is caught; any other exception passes on to the caller. `input` is printed
// as given, so callers pass the name already in its shown form.
bool convertCatchingMemory(const std::string& input, const std::function<bool()>& work) {
    // What the item made goes as the memory failure unwinds, each file with its owner.
    try {
        return work();
    } catch (const std::bad_alloc&) {
        recordFailure("out-of-memory", input + ": " + outOfMemoryText());
        reportProblem(input, outOfMemoryText());
        return false;
    }
}

// When `work` itself returns false, nothing more is printed here; only running out of memory is
// reported on its behalf.
int convertSingle(const std::string& input, const std::string& output, const std::function<bool()>& work) {
    if (!convertCatchingMemory(shownInput(input), work)) return EXIT_FAILED;
    reportWritten(shownInput(input), shownOutput(output));
    return EXIT_OK;
}

// For example, "in/photo.png" with folder "out" and extension "clp" is to be written as
// "out/photo.clp". Inputs from different folders can get the same output name; planItems settles
// that later.
std::vector<BatchItem> planBatch(const std::vector<std::string>& inputs, const std::string& folder,
                                 const std::string& extension) {
    std::vector<BatchItem> items;
    for (const std::string& input : inputs)
        items.push_back({input, folder + "/" + nameWithoutExtension(input) + "." + extension});
    return items;
}

namespace {

// The earlier manifest and the new one; false, said on stderr, when either fails.
bool openRecords(const RecordChoices& choices, Records* records) {
    // The earlier manifest is read first, so its records are already in memory when openManifest
    // runs, even if both options name one file.
    std::string problem;
    if (!choices.resume.empty() && !readManifest(choices.resume, &records->earlier, &problem)) {
        reportProblem(shownInput(choices.resume), "the manifest to resume from " + problem);
        return false;
    }
    if (!choices.manifest.empty() && !openManifest(choices.manifest, &records->manifest, &problem)) {
        reportProblem(shownOutput(choices.manifest), problem);
        return false;
    }
    records->kept = !choices.manifest.empty() || !choices.resume.empty();
    return true;
}

}  // namespace

int runBatch(const std::vector<BatchItem>& items, const std::string& folder, unsigned jobs,
             const std::function<bool(const BatchItem&)>& convert) {
    Records records;
    if (!openRecords(chosenRecords, &records)) {
        closeManifest(&records.manifest);
        return EXIT_FAILED;
    }
    OutputFolder made;
    if (!openOutputFolder(folder, &made)) {
        closeManifest(&records.manifest);
        return EXIT_FAILED;
    }
    // Planning needs the records open, because it looks up the earlier ones and already writes the
    // refused and skipped items to the manifest.
    const std::vector<Plan> plans = planItems(items, &records);
    Tally tally;
    tally.total = items.size();
    for (Plan plan : plans) tally.failed += plan == Plan::Refused ? 1 : 0;
    for (Plan plan : plans) tally.skipped += plan == Plan::Skipped ? 1 : 0;
    beginProgress(&tally.progress, "files", items.size());
    clearLineBeforeMessages(tally.progress.enabled);
    // Refused and skipped items never pass through count, so the progress takes them in one step
    // here.
    advanceProgress(&tally.progress, tally.failed + tally.skipped);
    keepInterruptSummary(tally);
    // With 10 items, 1 refused and 2 skipped, 16 jobs become 7. With nothing to run, jobs becomes
    // 0 and runHere goes through the list without converting.
    size_t runnable = items.size() - tally.failed - tally.skipped;
    if (jobs > runnable) jobs = unsigned(runnable);
    // Without processes of their own, workers would hand back their results only at the
    // end: a manifest is written as each file finishes, so the files run here, in order.
    if (jobs <= 1 || (!workersRunApart() && records.kept))
        runHere(items, plans, convert, &records, &tally);
    else
        runInWorkers(items, plans, jobs, convert, &records, &tally);
    endProgress(&tally.progress);
    clearLineBeforeMessages(false);
    setInterruptReport("");
    // A manifest that fails to close fails the batch, even when every file was written.
    const bool recorded = closeManifest(&records.manifest);
    if (verbosity() != Verbosity::Quiet || tally.failed > 0) printTo(stderr, "%s\n", summaryOf(tally).c_str());
    return tally.failed == 0 && recorded ? EXIT_OK : EXIT_FAILED;
}

// Kinds other than File and Other pass here; whether the folder can be used is found out by
// openOutputFolder when the batch runs.
std::string folderOptionProblem(const std::string& folder) {
    const PathKind kind = pathKind(folder);
    if (kind != PathKind::File && kind != PathKind::Other) return "";
    return "-o names the folder to write into, and '" + folder + "' is a file";
}

// The flag says whether the option takes a value. Long and short spellings are separate entries,
// so a reader must ask for both, as is done for "force" and "f".
const std::vector<KnownOption> kBatchOptions = {
    {"o", true},     {"jobs", true}, {"force", false},   {"f", false},        {"quiet", false}, {"q", false},
    {"verbose", false}, {"v", false}, {"manifest", true}, {"resume", true},    {"files-from", true},
    {"null", false}, {"0", false}};

// The parameter changes only the wording; readBatchForm accepts a file list without looking at how
// many names it holds.
std::string batchOptionsHelp(bool emptyListIsABatch) {
    return std::string("  --files-from FILE  also take the inputs named in FILE ('-': standard input), one a\n"
                       "                 line (a CR before the LF dropped, empty lines skipped)") +
           (emptyListIsABatch ? "; an empty\n                 list is a batch of no files\n" : "\n") +
           "  -0, --null     the names in the list are NUL-separated (find -print0)\n"
           "  --manifest FILE  write one JSON line for each input as it finishes ('-': standard\n"
           "                 output): input, size, sha256, outputs (path, size, sha256), width,\n"
           "                 height, depth, entries, result (ok, failed, skipped), error, message\n"
           "                 (a path that is no UTF-8 shows U+FFFD for its odd bytes, and has\n"
           "                 its exact bytes in hex beside it: inputBytes, pathBytes)\n"
           "  --resume MANIFEST  skip the inputs MANIFEST shows done whose input and outputs still\n"
           "                 have the recorded size and SHA-256; redo the rest, which may replace\n"
           "                 the outputs MANIFEST records for them\n"
           "  -f, --force    replace existing outputs (never the input, under any name); a\n"
           "                 symlinked output is written through to the file it names\n";
}

// Returns the problem to report, or an empty string. `form` may be partly filled when there is a
// problem.
std::string readBatchForm(const ParsedWords& parsed, BatchForm* form) {
    if (!chooseVerbosity(parsed)) return "-q and -v cannot both be given";
    form->force = hasOption(parsed, "force") || hasOption(parsed, "f");
    const std::string* folder = findOption(parsed, "o");
    const std::string* jobs = findOption(parsed, "jobs");
    const std::string* manifest = findOption(parsed, "manifest");
    const std::string* resume = findOption(parsed, "resume");
    form->batch = folder != nullptr;
    // Cleared before any check of the batch options, so that a form without -o, or one refused
    // early, does not inherit the manifests of an earlier call.
    chosenRecords = RecordChoices();
    if (!form->batch) {
        for (const char* option : {"jobs", "files-from", "manifest", "resume"})
            if (hasOption(parsed, option)) return std::string("--") + option + " is for the batch form, FILE... -o DIR";
        return "";
    }
    form->folder = *folder;
    form->manifest = manifest != nullptr ? *manifest : "";
    form->resume = resume != nullptr ? *resume : "";
    // `jobs` can be followed in the message because parseJobs accepts a missing option and fails
    // only on a given text.
    if (!parseJobs(jobs, &form->jobs))
        return "--jobs needs a number from 1 to " + std::to_string(kMostJobs) + ", not '" + *jobs + "'";
    if (parsed.operands.empty() && !hasFileList(parsed)) return "-o DIR needs at least one FILE";
    // An empty path stands for "not given" from here on, so an option given with an empty value
    // has to be refused now or it would be silently ignored.
    if ((manifest != nullptr && manifest->empty()) || (resume != nullptr && resume->empty()))
        return "--manifest and --resume each need a file";
    const std::string* list = findOption(parsed, "files-from");
    // Standard input can be read through only once, so it cannot supply both.
    if (isStandardStream(form->resume) && list != nullptr && isStandardStream(*list))
        return "'-' (standard input) cannot be both the manifest to resume from and the list of names";
    chosenRecords = RecordChoices{form->manifest, form->resume};
    if (isStandardStream(form->folder))
        return "-o names a folder; '-' (standard output) takes one file, without -o";
    if (hasStandardInput(parsed.operands))
        return "'-' (standard input) cannot be one of a batch's files";
    return folderOptionProblem(form->folder);
}

}  // namespace clp
