// The files' operating-system layer in the page: every file a byte vector kept by name.
// A handle is the address of its vector, which a std::map keeps in place while it lives.
#include "web/kernel/MemoryFiles.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "quorvel/Internal.h"

namespace quorvel {
namespace {

using Bytes = std::vector<uint8_t>;

// Built on the first call and shared by every function here, so a name and an open handle reach
// the same bytes.
std::map<std::string, Bytes>& files() {
    static std::map<std::string, Bytes> all;
    return all;
}

Bytes& bytesOf(OsFile file) { return *reinterpret_cast<Bytes*>(file.value); }

}  // namespace

// Assigning in place keeps the vector's address, so handles already open on the name stay valid
// and see the new bytes.
void memoryFilePut(const char* name, const uint8_t* bytes, uint32_t size) {
    files()[name].assign(bytes, bytes + size);
}

std::vector<uint8_t> memoryFileContents(const char* name) {
    const auto found = files().find(name);
    return found == files().end() ? Bytes() : found->second;
}

// Destroys the vector itself, so a handle opened on this name must not be used afterwards.
void memoryFileRemove(const char* name) { files().erase(name); }

bool memoryFileRead(const char* name, uint64_t offset, size_t count, uint8_t* into) {
    const auto found = files().find(name);
    // The offset is tested first so that the subtraction cannot wrap. In a 10-byte file, 3 bytes
    // at 8 fail because only 2 remain.
    if (found == files().end() || offset > found->second.size() || count > found->second.size() - offset)
        return false;
    if (count != 0) std::memcpy(into, found->second.data() + offset, count);
    return true;
}

bool memoryFileSize(const char* name, uint64_t* size) {
    const auto found = files().find(name);
    if (found == files().end()) return false;
    *size = found->second.size();
    return true;
}

bool osOpen(const char* name, const OpenMode& mode, OsFile* file) {
    auto found = files().find(name);
    // Exclusive counts only together with create; without create an existing file opens normally.
    if (found != files().end() && mode.create && mode.exclusive) return false;
    if (found == files().end()) {
        if (!mode.create) return false;
        found = files().emplace(name, Bytes()).first;
    }
    if (mode.truncate) found->second.clear();
    file->value = reinterpret_cast<intptr_t>(&found->second);
    return true;
}

// A handle owns nothing, and the bytes must outlive it to be read by name later.
void osClose(OsFile) {}

int64_t osReadAt(OsFile file, void* buffer, uint32_t count, int64_t offset) {
    const Bytes& bytes = bytesOf(file);
    if (offset < 0) return -1;
    if (uint64_t(offset) >= bytes.size()) return 0;
    // A read across the end is cut short: 4 bytes at 8 of a 10-byte file give 2.
    const uint64_t moved = std::min<uint64_t>(count, bytes.size() - uint64_t(offset));
    std::memcpy(buffer, bytes.data() + offset, size_t(moved));
    return int64_t(moved);
}

int64_t osWriteAt(OsFile file, const void* buffer, uint32_t count, int64_t offset) {
    Bytes& bytes = bytesOf(file);
    // Beyond what a 32-bit module can hold in one vector.
    if (offset < 0 || uint64_t(offset) + count > 0x7FFFFFFFu) return -1;
    const size_t end = size_t(offset) + count;
    // Growing fills any gap with zeros: 2 bytes at 6 of a 4-byte file leave bytes 4 and 5 zero.
    if (bytes.size() < end) bytes.resize(end);
    std::memcpy(bytes.data() + offset, buffer, count);
    return count;
}

bool osFileSize(OsFile file, int64_t* size) {
    *size = int64_t(bytesOf(file).size());
    return true;
}

}  // namespace quorvel
