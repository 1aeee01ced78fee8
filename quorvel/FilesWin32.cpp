// The files' operating-system layer on Windows: Win32 handles, always binary, reads and
// writes at an explicit offset through OVERLAPPED on a synchronous handle.
#include <windows.h>

#include "quorvel/Internal.h"

namespace quorvel {
namespace {

HANDLE handleOf(OsFile file) { return reinterpret_cast<HANDLE>(file.value); }

// Splits the offset into its 32-bit halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1. The
// zeroed rest leaves the event handle null.
OVERLAPPED at(int64_t offset) {
    OVERLAPPED where{};
    where.Offset = DWORD(uint64_t(offset));
    where.OffsetHigh = DWORD(uint64_t(offset) >> 32);
    return where;
}

// The order of the tests matters: create with both exclusive and truncate gives CREATE_NEW, which
// fails on an existing file instead of emptying it. Exclusive without create has no effect.
DWORD creation(const OpenMode& mode) {
    if (mode.create && mode.exclusive) return CREATE_NEW;
    if (mode.create && mode.truncate) return CREATE_ALWAYS;
    if (mode.create) return OPEN_ALWAYS;
    if (mode.truncate) return TRUNCATE_EXISTING;
    return OPEN_EXISTING;
}

}  // namespace

bool osOpen(const char* name, const OpenMode& mode, OsFile* file) {
    DWORD access = 0;
    if (mode.read) access |= GENERIC_READ;
    if (mode.write) access |= GENERIC_WRITE;
    // Windows applies the read-only attribute to a file this call creates; the handle that created
    // it can still write.
    const DWORD attributes = mode.writablePermission ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    // Sharing all three kinds of access lets the file be opened again, renamed or deleted while
    // this handle is open.
    HANDLE h = CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, creation(mode), attributes, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    file->value = reinterpret_cast<intptr_t>(h);
    return true;
}

void osClose(OsFile file) { CloseHandle(handleOf(file)); }

int64_t osReadAt(OsFile file, void* buffer, uint32_t count, int64_t offset) {
    auto* out = static_cast<char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        // Built anew each turn, because the offset moves on by the bytes already read.
        OVERLAPPED where = at(offset + done);
        DWORD n = 0;
        if (!ReadFile(handleOf(file), out + done, count - done, &n, &where)) {
            // With an OVERLAPPED, a synchronous read starting at the end fails with this error, so
            // it ends the loop normally and yields the bytes so far, or 0.
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            return done > 0 ? int64_t(done) : -1;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

int64_t osWriteAt(OsFile file, const void* buffer, uint32_t count, int64_t offset) {
    auto* in = static_cast<const char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        OVERLAPPED where = at(offset + done);
        DWORD n = 0;
        if (!WriteFile(handleOf(file), in + done, count - done, &n, &where) || n == 0)
            return done > 0 ? int64_t(done) : -1;
        done += n;
    }
    return done;
}

bool osFileSize(OsFile file, int64_t* size) {
    LARGE_INTEGER bytes;
    if (!GetFileSizeEx(handleOf(file), &bytes)) return false;
    *size = bytes.QuadPart;
    return true;
}

}  // namespace quorvel
