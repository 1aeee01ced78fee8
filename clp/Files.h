// The tool's own files: whole input files read into memory, '-' for standard input and
// output, and outputs that appear under their name only once they are complete, never
// replacing an existing file without leave nor the input under any name. Paths are UTF-8;
// the platform's bodies (FilesPosix.cpp, FilesWin32.cpp) turn them into what the system
// takes, over the system layer of clp/System.h.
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

// A temporary file or an empty folder this process made, removed again when its owner
// goes, on every path (memory running out included), unless it was kept. Meanwhile it is
// guarded among those an interrupt's handler removes (clp/System.h), since a handler runs
// no destructors. Move-only.
class TemporaryPath {
public:
    TemporaryPath() = default;
    TemporaryPath(TemporaryPath&& other) noexcept;
    TemporaryPath& operator=(TemporaryPath&& other) noexcept;
    TemporaryPath(const TemporaryPath&) = delete;
    TemporaryPath& operator=(const TemporaryPath&) = delete;
    ~TemporaryPath() { remove(); }

    // Takes over what was just made and guarded (`guard` -1: made but unguarded); moving
    // the name in cannot fail, so nothing made is left without an owner.
    void adopt(std::string&& path, bool isFolder, int guard) noexcept;
    // Removes it now (a folder only when empty), if it is still there.
    void remove();
    // It stays where it is (put in place under its name, say): forgotten, unguarded.
    void keep() noexcept;

    const std::string& path() const { return path_; }
    bool empty() const { return path_.empty(); }

private:
    std::string path_;
    bool isFolder_ = false;
    int guard_ = -1;
};

// A new folder that only this user can enter, in $TMPDIR or /tmp, guarded from the moment
// it is made and removed with its owner once it is empty again.
class PrivateFolder {
public:
    bool make(std::string* problem);
    const std::string& path() const { return folder_.path(); }
    bool empty() const { return folder_.empty(); }

private:
    TemporaryPath folder_;
};

// A file with no name (Linux's O_TMPFILE), open while its owner holds it; nothing of it
// outlives the process. Move-only.
class UnnamedFile {
public:
    UnnamedFile() = default;
    UnnamedFile(UnnamedFile&& other) noexcept;
    UnnamedFile& operator=(UnnamedFile&& other) noexcept;
    UnnamedFile(const UnnamedFile&) = delete;
    UnnamedFile& operator=(const UnnamedFile&) = delete;
    ~UnnamedFile() { close(); }

    // False where the system or the file system has no such files.
    bool create(const std::string& folder);
    // Gives it the name `to`, refusing an existing file unless `replace`.
    bool name(const std::string& to, bool replace, std::string* problem) const;
    void close();

    bool isOpen() const { return handle_ >= 0; }
    // What opens, links and chmods it meanwhile.
    const std::string& path() const { return path_; }

private:
    int handle_ = -1;
    std::string path_;
};

// A file of the tool's own that the filter reads by name: one with no name at all where
// the system has such files, else "scratch" in a private folder; removed with its owner
// on every path, and by an interrupt.
class TemporaryFile {
public:
    // An empty file, for the caller to write by its path.
    bool create(std::string* problem);
    // A file holding `bytes`.
    bool createHolding(const std::vector<uint8_t>& bytes, std::string* problem);
    // What opens it.
    const std::string& path() const { return unnamed_.isOpen() ? unnamed_.path() : file_.path(); }

private:
    // Members go in reverse order: the file before its folder.
    PrivateFolder folder_;
    TemporaryPath file_;
    UnnamedFile unnamed_;
};

// An input as a file the filter can read by path: the file itself, or for '-' and any
// other stream (a FIFO, a device) a copy of what it gave, read to its end within
// kLargestInputFile and removed with the record on every path.
struct InputFile {
    std::string path;    // what is read
    std::string shown;   // what messages call it
    TemporaryFile copy;  // a stream's copy
};

// Reports on stderr and returns false when the input is a directory or a stream cannot be
// read.
bool openInput(const std::string& operand, InputFile* input);

// What an output may replace.
struct OutputRules {
    bool force = false;     // an existing output may be replaced
    std::string inputPath;  // never written, under whatever name it is reached; empty: none
};

// An output being written under a temporary name, beside the file it will replace (the
// target of a symlinked output), or for '-' in a private folder, copied to standard output
// on commit. The destination is untouched until commitOutput; whatever is left of the
// temporary file goes with the record.
struct PendingOutput {
    std::string path;           // as the user named it
    std::string target;         // the file renamed over, a symlink followed
    std::string temporaryPath;  // what opens the temporary file
    // Declared so that they go in this order: the handle, the file, then its folder.
    PrivateFolder folder;  // standard output's copy stands in it
    TemporaryPath named;   // the temporary file when it has a name
    UnnamedFile unnamed;   // the temporary file while it has no name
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
// until the record goes.
bool commitOutput(PendingOutput* output, std::string* problem);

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
// with the record (or on an interrupt) if it is still empty, so that a run that wrote
// nothing leaves nothing.
struct OutputFolder {
    TemporaryPath made;  // the folder, when this run made it
};
// Reports on stderr and returns false when the folder can be neither found nor made.
bool openOutputFolder(const std::string& path, OutputFolder* folder);

// Writes `bytes` as a new file.
bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes,
                    std::string* problem);

// Flushes and closes standard output; returns false when anything written to it was lost,
// and says so on stderr when `report`.
bool finishStandardOutput(bool report);

// --- the system's calls that the verbs make too (FilesPosix.cpp, FilesWin32.cpp) ------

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
// The folder holding `path`: "." for a bare name, "/" for a name at the root.
std::string folderOf(const std::string& path);
// The last part of `path`, after its folder.
std::string baseNameOf(const std::string& path);

enum class PathKind { Missing, File, Directory, Other };

// What `path` names, symlinks followed.
PathKind pathKind(const std::string& path);

}  // namespace clp
