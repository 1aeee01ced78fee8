// The functions of clp/Files.h and clp/Report.h that the tool's readers and writers call,
// for the fuzz targets: the tool's own bodies of them come with its signal guards, standard
// streams, console and the platforms' file kinds. A scratch file is read whole into memory;
// a message is kept for the target to look at (reportedMessages), not printed, as
// libFuzzer runs millions of inputs.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "clp/Files.h"
#include "clp/Report.h"
#include "fuzz/ToolSupport.h"

namespace clp {

std::string systemProblem() { return std::strerror(errno); }

std::string outOfMemoryText() { return "ran out of memory"; }

void reportProblem(const std::string& file, const std::string& problem) {
    clpfuzz::reportedMessages().push_back(file + ": " + problem);
}

void reportResult(const std::string& file, const std::string& action, int32_t result, const std::string& detail) {
    clpfuzz::reportedMessages().push_back(file + ": " + action + ": code " + std::to_string(result) + " " + detail);
}

// Scratch files are small: each is read whole.
bool openReadable(const std::string& path, ReadableFile* file, std::string* problem) {
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) {
        *problem = "cannot be opened: " + systemProblem();
        return false;
    }
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    uint8_t block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, stream)) > 0;) bytes->insert(bytes->end(), block, block + n);
    const bool read = !std::ferror(stream);
    std::fclose(stream);
    if (!read) {
        *problem = "cannot be read: " + systemProblem();
        return false;
    }
    *file = readableBytes(path, bytes);
    return true;
}

}  // namespace clp

namespace clpfuzz {

std::vector<std::string>& reportedMessages() {
    static std::vector<std::string> messages;
    return messages;
}

}  // namespace clpfuzz
