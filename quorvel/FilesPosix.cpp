// The files' operating-system layer on POSIX: descriptors, pread and pwrite, so that the
// descriptor's own offset never matters.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quorvel/Internal.h"

namespace quorvel {

// Stores the descriptor in `file` only on success; the caller then owns it and must hand it to
// osClose.
bool osOpen(const char* name, const OpenMode& mode, OsFile* file) {
    int flags = mode.read && mode.write ? O_RDWR : mode.write ? O_WRONLY : O_RDONLY;
    if (mode.create) flags |= O_CREAT;
    if (mode.truncate) flags |= O_TRUNC;
    if (mode.exclusive) flags |= O_EXCL;
    // O_CLOEXEC keeps the descriptor out of programs started by exec; O_LARGEFILE lets a 32-bit
    // process open files past 2 GiB.
    flags |= O_CLOEXEC | O_LARGEFILE;
    // Matters only when O_CREAT makes the file, and the process umask can clear more bits.
    const mode_t permission = mode.writablePermission ? 0644 : 0444;
    int fd;
    do {
        fd = ::open(name, flags, permission);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    file->value = fd;
    return true;
}

void osClose(OsFile file) { ::close(int(file.value)); }

// One pread may return less than asked, so the loop goes on until `count` bytes are in or the file
// ends; at the end it returns 0, not -1.
int64_t osReadAt(OsFile file, void* buffer, uint32_t count, int64_t offset) {
    auto* out = static_cast<char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread64(int(file.value), out + done, count - done, offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done > 0 ? int64_t(done) : -1;
        if (n == 0) break;
        done += uint32_t(n);
    }
    return done;
}

int64_t osWriteAt(OsFile file, const void* buffer, uint32_t count, int64_t offset) {
    auto* in = static_cast<const char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite64(int(file.value), in + done, count - done, offset + done);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure here, since retrying a write that makes no progress could loop
        // forever.
        if (n <= 0) return done > 0 ? int64_t(done) : -1;
        done += uint32_t(n);
    }
    return done;
}

bool osFileSize(OsFile file, int64_t* size) {
    struct stat64 status;
    if (::fstat64(int(file.value), &status) != 0) return false;
    *size = status.st_size;
    return true;
}

}  // namespace quorvel
