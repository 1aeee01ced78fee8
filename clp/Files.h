// The tool's own files: whole input files read into memory, and outputs that appear under
// their name only once they are complete. Paths are UTF-8; the platform's bodies
// (FilesPosix.cpp, FilesWin32.cpp) turn them into what the system takes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace clp {

// The largest input file read into memory.
constexpr uint64_t kLargestInputFile = 256u * 1024u * 1024u;

bool readWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* problem);

// An output being written under a temporary name in the destination's folder; the
// destination is untouched until commitOutput renames it into place.
struct PendingOutput {
    std::string path;
    std::string temporaryPath;
};

// Creates the temporary file (empty, permissions as a new file would get).
bool beginOutput(const std::string& path, PendingOutput* output, std::string* problem);
// Renames the temporary file to the destination; on failure it stays for abandonOutput.
bool commitOutput(const PendingOutput& output, std::string* problem);
// Removes the temporary file.
void abandonOutput(const PendingOutput& output);

// Writes `path` through a pending output: `write` fills the open temporary file (setting
// `problem` when it fails), and the file is renamed into place only once it is written and
// closed. Every failure is reported on stderr, and the destination is then untouched.
bool writeOutputFile(const std::string& path,
                     const std::function<bool(std::FILE*, std::string*)>& write);

// A new folder that only this user can enter, in $TMPDIR or /tmp.
bool makePrivateFolder(std::string* path, std::string* problem);

// Writes `bytes` as a new file.
bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* problem);

// The system's words for the last failed call.
std::string systemProblem();
// Forgets the last failure, so that systemProblemIfAny tells whether a call records one.
void clearSystemProblem();
// The system's words for a failure recorded since clearSystemProblem, or empty.
std::string systemProblemIfAny();

// fopen of a UTF-8 path.
std::FILE* openFile(const std::string& path, const char* mode);
// The name by which the kernel's hostFileOpen (which takes the system's narrow names)
// reaches the same file.
std::string kernelPath(const std::string& path);
// Makes a folder; one that exists already is fine.
bool makeFolder(const std::string& path, std::string* problem);
void removeFile(const std::string& path);
// Removes an empty folder.
void removeFolder(const std::string& path);

}  // namespace clp
