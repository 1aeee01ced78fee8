// The tool's own files: whole input files read into memory, '-' for standard input and
// output, and outputs that appear under their name only once they are complete, never
// replacing an existing file without leave nor the input under any name. Paths are UTF-8;
// the platform's bodies (FilesPosix.cpp, FilesWin32.cpp) turn them into what the system
// takes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clp/ByteSource.h"

namespace clp {

// The largest input read whole into memory: standard input, a pipe, a PNG or BMP to save.
// Clipboard files are read where their parts lie, at any size.
constexpr uint64_t kLargestInputFile = 256u * 1024u * 1024u;

// The operand that means standard input or standard output.
inline bool isStandardStream(const std::string& operand) {
    return operand == "-";
}

// What messages call an input: "standard input" for '-'.
inline std::string shownInput(const std::string& path) {
    return isStandardStream(path) ? "standard input" : path;
}

// What messages call an output: "standard output" for '-'.
inline std::string shownOutput(const std::string& path) {
    return isStandardStream(path) ? "standard output" : path;
}

// Reads a whole file, or standard input for '-' or another stream to its end, within
// kLargestInputFile.
bool readWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* problem);

// An input read where its parts lie (clp/ByteSource.h): a file is opened once and read at
// offsets, so that its size does not matter; standard input ('-') and other streams, which
// cannot seek, are read whole within kLargestInputFile.
bool openReadable(const std::string& path, ReadableFile* file, std::string* problem);

// A file of the tool's own that the filter reads by name: one with no name at all where
// the system has such files, which nothing outlives, else in a private folder of $TMPDIR;
// removed by removeScratchFile on every path, and by an interrupt.
struct ScratchFile {
    std::string path;    // what opens it
    std::string folder;  // the private folder, or empty
    int handle = -1;     // the unnamed file, or -1
    int guard = -1;      // the file's and the folder's entries among those removed on a signal
    int folderGuard = -1;
};
// An empty scratch file, for the caller to write by its path.
bool createScratchFile(ScratchFile* scratch, std::string* problem);
// A scratch file holding `bytes`.
bool makeScratchFile(const std::vector<uint8_t>& bytes, ScratchFile* scratch, std::string* problem);
void removeScratchFile(ScratchFile* scratch);

// An input as a file the filter can read by path: the file itself, or for '-' and any
// other stream (a FIFO, a device) a copy of what it gave, read to its end within
// kLargestInputFile and removed by closeInput on every path.
struct InputFile {
    std::string path;   // what is read
    std::string shown;  // what messages call it
    ScratchFile copy;   // standard input's copy
};

// Reports on stderr and returns false when the input is a directory or a stream cannot be
// read.
bool openInput(const std::string& operand, InputFile* input);
void closeInput(InputFile* input);

// What an output may replace.
struct OutputRules {
    bool force = false;     // an existing output may be replaced
    std::string inputPath;  // never written, under whatever name it is reached; empty: none
};

// An output being written under a temporary name, beside the file it will replace (the
// target of a symlinked output), or for '-' in a private folder, copied to standard output
// on commit. The destination is untouched until commitOutput.
struct PendingOutput {
    std::string path;    // as the user named it
    std::string target;  // the file renamed over, a symlink followed
    std::string temporaryPath;
    std::string folder;  // the private folder of standard output's copy, or empty
    int guard = -1;      // the temporary file's entry among those removed on a signal
    int folderGuard = -1;
    int unnamed = -1;    // the temporary file's handle while it has no name, or -1
    bool direct = false;      // a device or pipe: written in place, never renamed over or removed
    bool mayReplace = false;  // --force: an existing file at the target is replaced
};

// Whether `path` may be written under `rules`: refuses an existing output without force,
// the input file under any name, and a directory. A device or a pipe (/dev/null, a FIFO)
// is no file to keep and is written in place.
bool checkOutput(const std::string& path, const OutputRules& rules, std::string* problem);

// Checks the output and creates the temporary file (empty, permissions as a new file would get).
bool beginOutput(const std::string& path, const OutputRules& rules, PendingOutput* output,
                 std::string* problem);
// Puts the temporary file in place (or copies it to standard output); on failure it stays
// for abandonOutput.
bool commitOutput(PendingOutput* output, std::string* problem);
// Removes the temporary file, and its folder, if they are still there.
void abandonOutput(PendingOutput* output);

// Writes `path` through a pending output: `write` fills the open temporary file (setting
// `problem` when it fails), and the file is put in place only once it is written and
// closed. Every failure is reported on stderr, and the destination is then untouched.
bool writeOutputFile(const std::string& path, const OutputRules& rules,
                     const std::function<bool(std::FILE*, std::string*)>& write);

// The hidden name beside `target` that the process `process` writes it under when the
// system gives it no unnamed file, or names one on its way over an existing file:
// ".NAME.EXT.clp-ID". A batch's parent removes it when that worker dies mid-file.
std::string processTemporaryName(const std::string& target, long process);
// Removes what a worker that died while writing `output` may have left under its name.
void removeWorkerLeftover(const std::string& output, long process);

// The folder a batch or 'load --all' writes into: made if need be, and then removed again
// if it is still empty at the end or on an interrupt, so that a run that wrote nothing
// leaves nothing.
struct OutputFolder {
    std::string path;
    bool made = false;
    int guard = -1;
};
// Reports on stderr and returns false when the folder can be neither found nor made.
bool openOutputFolder(const std::string& path, OutputFolder* folder);
void closeOutputFolder(OutputFolder* folder);

// A new folder that only this user can enter, in $TMPDIR or /tmp, guarded from the moment
// it is made (`guard`, for releaseTemporary).
bool makePrivateFolder(std::string* path, int* guard, std::string* problem);

// Writes `bytes` as a new file.
bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes,
                    std::string* problem);

// Flushes and closes standard output; returns false when anything written to it was lost,
// and says so on stderr when `report`.
bool finishStandardOutput(bool report);


// --- what differs between systems (FilesPosix.cpp, FilesWin32.cpp) ----------------------

// The system's words for the last failed call.
std::string systemProblem();
// Forgets the last failure, so that systemProblemIfAny tells whether a call records one.
void clearSystemProblem();
// The system's words for a failure recorded since clearSystemProblem, or empty.
std::string systemProblemIfAny();
// fopen of a UTF-8 path.
std::FILE* openFile(const std::string& path, const char* mode);
// Moves an open file to a 64-bit position; its size by the same means.
bool seekFile(std::FILE* file, uint64_t offset);
bool fileSize(std::FILE* file, uint64_t* size);
// The name by which the kernel's hostFileOpen (which takes the system's narrow names)
// reaches the same existing file.
std::string kernelPath(const std::string& path);
void removeFile(const std::string& path);
// Where the last separator of folders stands in `path`, or npos.
size_t lastSeparator(const std::string& path);

enum class PathKind { Missing, File, Directory, Other };

// What `path` names, symlinks followed.
PathKind pathKind(const std::string& path);
// Whether the name `path` itself exists, a dangling symlink included.
bool nameExists(const std::string& path);
// Whether both paths reach the same file (device and inode), symlinks followed.
bool sameFile(const std::string& first, const std::string& second);
// The file a symlinked path finally names (the path itself when it is no symlink).
bool followSymlinks(const std::string& path, std::string* target, std::string* problem);
// A new empty temporary file for the output `target`, with the permissions a plain create
// gives: where the system and the file system have them, one with no name at all, which
// nothing outlives (`*handle` then holds it and `*path` reaches it meanwhile); else the
// process's own hidden name beside the target, else one from a pattern, guarded.
bool createOutputTemporary(const std::string& target, std::string* path, int* handle, int* guard,
                           std::string* problem);
// A file with no name in `folder` (O_TMPFILE), which `*path` opens meanwhile; false where
// the system or the file system has none.
bool createUnnamedFile(const std::string& folder, int* handle, std::string* path);
// Gives the unnamed file its name `to`, refusing an existing file unless `replace`.
bool nameUnnamedFile(int handle, const std::string& path, const std::string& to, bool replace,
                     std::string* problem);
void closeUnnamedFile(int handle);
// The id of this process.
long processId();
// A new empty file named from `pattern`'s trailing XXXXXX, with the permissions a plain
// create gives, guarded against interrupts from the moment it exists.
bool createUniqueFile(std::string* pattern, int* guard, std::string* problem);
// A new folder named from `pattern`'s trailing XXXXXX that only this user can enter,
// guarded likewise.
bool createPrivateFolder(std::string* pattern, int* guard, std::string* problem);
// Gives `to` the permission bits of `from`, when `from` is there.
void copyPermissions(const std::string& from, const std::string& to);
// Renames over an existing file in one step.
bool replaceFile(const std::string& from, const std::string& to, std::string* problem);
// Gives the file `from` the new name `to` only if nothing has taken that name meanwhile.
bool placeNewFile(const std::string& from, const std::string& to, std::string* problem);
bool removeFolder(const std::string& path);
// Makes the folder unless it is there already; *made tells which.
bool makeFolder(const std::string& path, bool* made, std::string* problem);
// The folder for temporary files: $TMPDIR or /tmp.
std::string temporaryFolder();

}  // namespace clp
