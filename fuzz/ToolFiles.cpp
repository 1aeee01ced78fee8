// The functions of clp/Files.h that the tool's readers and writers call, for the fuzz
// targets: the tool's own bodies of them come with its signal guards and standard streams.
// A scratch file is read whole, within the tool's limit.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "clp/Files.h"

namespace clp {

std::string systemProblem() { return std::strerror(errno); }

bool readWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* problem) {
    bytes->clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *problem = "cannot be opened";
        return false;
    }
    uint8_t buffer[65536];
    size_t n = 0;
    bool fits = true;
    while (fits && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        fits = bytes->size() + n <= kLargestInputFile;
        if (fits) bytes->insert(bytes->end(), buffer, buffer + n);
    }
    const bool read = std::ferror(file) == 0;
    std::fclose(file);
    if (fits && read) return true;
    bytes->clear();
    *problem = fits ? "cannot be read" : "is larger than the tool reads";
    return false;
}

}  // namespace clp
