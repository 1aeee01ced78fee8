// The tool's reader of clipboard files reads them by name, where their parts lie; in the
// page the names are the kernel's memory files, which hold what JavaScript handed over.
#include <string>
#include <vector>

#include "clp/Files.h"
#include "web/kernel/MemoryFiles.h"

namespace clp {

bool openReadable(const std::string& path, ReadableFile* file, std::string* problem) {
    file->path = path;
    if (quorvel::memoryFileSize(path.c_str(), &file->size)) return true;
    *problem = "is not there";
    return false;
}

bool readBytesAt(const ReadableFile& file, uint64_t offset, size_t count, uint8_t* into, std::string* problem) {
    if (quorvel::memoryFileRead(file.path.c_str(), offset, count, into)) return true;
    *problem = "ends at byte " + std::to_string(file.size) + ", before the " + std::to_string(count) +
               " bytes at " + std::to_string(offset);
    return false;
}

}  // namespace clp
