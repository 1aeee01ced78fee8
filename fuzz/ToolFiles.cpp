// The functions of clp/Files.h and clp/Report.h that the tool's readers and writers call,
// for the fuzz targets: the tool's own bodies of them come with its signal guards, standard
// streams, console and the platforms' file kinds. A scratch file is read where its parts
// lie, as the tool reads a clipboard file; a message is kept for the target to look at
// (reportedMessages), not printed, as libFuzzer runs millions of inputs.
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

bool openReadable(const std::string& path, ReadableFile* file, std::string* problem) {
    file->path = path;
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) {
        *problem = "cannot be opened: " + systemProblem();
        return false;
    }
    file->stream = std::shared_ptr<std::FILE>(stream, std::fclose);
    const long size = std::fseek(stream, 0, SEEK_END) == 0 ? std::ftell(stream) : -1;
    if (size < 0) {
        *problem = "cannot be read: " + systemProblem();
        return false;
    }
    file->size = uint64_t(size);
    return true;
}

bool readBytesAt(const ReadableFile& file, uint64_t offset, size_t count, uint8_t* into, std::string* problem) {
    if (offset > file.size || count > file.size - offset) {
        *problem = "ends at byte " + std::to_string(file.size) + ", before the " + std::to_string(count) +
                   " bytes at " + std::to_string(offset);
        return false;
    }
    if (count == 0) return true;
    std::FILE* stream = file.stream.get();
    if (std::fseek(stream, long(offset), SEEK_SET) == 0 && std::fread(into, 1, count, stream) == count) return true;
    *problem = "cannot be read: " + systemProblem();
    return false;
}

}  // namespace clp

namespace clpfuzz {

std::vector<std::string>& reportedMessages() {
    static std::vector<std::string> messages;
    return messages;
}

}  // namespace clpfuzz
