// The tool's reader of clipboard files reads them by name; in the page the names are the
// kernel's memory files, which hold what JavaScript handed over.
#include <string>
#include <vector>

#include "clp/Files.h"
#include "web/kernel/MemoryFiles.h"

namespace clp {

bool readWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* problem) {
    *bytes = quorvel::memoryFileContents(path.c_str());
    if (bytes->size() <= kLargestInputFile) return true;
    *bytes = std::vector<uint8_t>();
    *problem = "is larger than this page reads (256 MiB)";
    return false;
}

}  // namespace clp
