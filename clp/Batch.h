// Many inputs converted into one folder, in worker processes: the filter and the kernel
// stand-in are not known to be safe across threads, and a process of its own also keeps
// one file's crash from taking the others with it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "clp/CommandLine.h"

namespace clp {

struct BatchItem {
    std::string input;
    std::string output;
};

// Runs `work` for the file `input`; memory running out midway is reported as that file's
// failure, its temporary files removed, and gives false.
bool convertCatchingMemory(const std::string& input, const std::function<bool()>& work);

// The single form, IN OUT: `work` under convertCatchingMemory, the output reported as
// written when it succeeded. Returns the exit status.
int convertSingle(const std::string& input, const std::string& output, const std::function<bool()>& work);

// The most workers a batch starts.
constexpr unsigned kMostJobs = 256;

// An input's file name without its folders and its extension.
std::string nameWithoutExtension(const std::string& path);

// FOLDER/NAME.EXTENSION for each input, NAME its file name without its extension.
std::vector<BatchItem> planBatch(const std::vector<std::string>& inputs, const std::string& folder,
                                 const std::string& extension);

// Makes the folder, then converts every item with `convert` in up to `jobs` workers,
// going on past failures. Two inputs of the same output name fail from the second on.
// Prints each file done under -v, a progress bar on a terminal, and one summary line.
// The --manifest and --resume that readBatchForm read last apply: each input's record is
// written as it finishes, and the inputs an earlier manifest shows done, with their input
// and outputs unchanged, are skipped. Returns the exit status: 1 when any file failed.
int runBatch(const std::vector<BatchItem>& items, const std::string& folder, unsigned jobs,
             const std::function<bool(const BatchItem&)>& convert);

// What the command lines of the batch verbs share: the batch form (-o DIR, --jobs, the
// inputs from --files-from, --manifest, --resume), --force and -q/-v.
struct BatchForm {
    bool batch = false;  // -o DIR given
    std::string folder;
    unsigned jobs = 1;
    bool force = false;
    std::string manifest;  // --manifest FILE, '-' for standard output; empty for none
    std::string resume;    // --resume MANIFEST; empty for none
};

// The options above, also setting the verbosity; returns the usage problem, or empty.
std::string readBatchForm(const ParsedWords& parsed, BatchForm* form);

// The usage problem of -o naming something other than a folder (an existing file), or empty.
std::string folderOptionProblem(const std::string& folder);

// The options of readBatchForm, for parseWords.
extern const std::vector<KnownOption> kBatchOptions;

// The --help lines of the options above from --files-from to -f, which every batch verb
// shows alike; where `emptyListIsABatch`, --files-from's line says that an empty list is
// a batch of no files.
std::string batchOptionsHelp(bool emptyListIsABatch);

}  // namespace clp
