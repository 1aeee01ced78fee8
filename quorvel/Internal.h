// What the kernel's parts share: limits, the per-thread faults, and the operating-system
// layer under the files (FilesPosix.cpp / FilesWin32.cpp).
#pragma once

#include <cstdint>

namespace quorvel {

// The largest block or pixel buffer handed out. A 32-bit process cannot hold much more in
// one piece, and refusing early keeps sanitizers from aborting on a hopeless request.
constexpr uint64_t kLargestBlock = 0x40000000;

// Each returns true when the call it counts is the one the calling thread chose to fail.
bool allocationFails();
bool readIsShort();
bool writeIsShort();
bool openFails();

struct OpenMode {
    bool read;
    bool write;
    bool create;
    bool truncate;
    bool exclusive;
    bool writablePermission;  // a created file may be written later, not only read
};

// An open file of the operating system: a descriptor or a HANDLE.
struct OsFile {
    intptr_t value;
};

bool osOpen(const char* name, const OpenMode& mode, OsFile* file);
void osClose(OsFile file);
// Bytes moved at `offset` (fewer only at the end of the file or on an error), -1 when none
// could be moved because of an error.
int64_t osReadAt(OsFile file, void* buffer, uint32_t count, int64_t offset);
int64_t osWriteAt(OsFile file, const void* buffer, uint32_t count, int64_t offset);
bool osFileSize(OsFile file, int64_t* size);

}  // namespace quorvel
