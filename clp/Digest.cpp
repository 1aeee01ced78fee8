/*
 * Hashes a regular file in 64 KiB chunks, counting the bytes as they pass through the platform's
 * SHA-256.
 */
#include "clp/Digest.h"

#include <cstdio>
#include <vector>

#include "clp/Files.h"

namespace clp {

bool hashFile(const std::string& path, uint64_t* size, std::string* sha256, std::string* problem) {
    // A pipe or a device read here would be read a second time, or wait for ever.
    if (pathKind(path) != PathKind::File) {
        *problem = "is no regular file";
        return false;
    }
    std::FILE* file = openFile(path, "rb");
    if (file == nullptr) {
        *problem = "cannot be read: " + systemProblem();
        return false;
    }
    std::vector<uint8_t> chunk(64 * 1024);
    Sha256* sum = beginSha256();
    uint64_t total = 0;
    size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
        addToSha256(sum, chunk.data(), got);
        total += got;
    }
    const bool failed = std::ferror(file) != 0;
    // Taken before fclose, which may replace the system's last error.
    const std::string reason = failed ? systemProblem() : std::string();
    // The sum is finished even after a failed read, because finishSha256 frees it; size and digest
    // then cover only the bytes read.
    std::fclose(file);
    *sha256 = finishSha256(sum);
    *size = total;
    if (failed) *problem = "cannot be read: " + reason;
    return !failed;
}

}  // namespace clp
