// Files: a table of small handles over the operating system's files, each with a read
// buffer so that many small reads (one per 89-byte directory entry) cost about what one
// big read costs. Writes go straight through; they drop the read buffer so that later
// reads see them.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "quorvel/Internal.h"
#include "quorvel/Quorvel.h"

namespace quorvel {
namespace {

constexpr uint32_t kReadBufferSize = 64 * 1024;
constexpr int32_t kMaxOpenFiles = 512;

// Open-flag bits, as the host toolkit's C runtime numbers them.
enum : int32_t {
    FLAG_ACCESS_MASK = 0x3,
    FLAG_WRITE_ONLY = 0x1,
    FLAG_READ_WRITE = 0x2,
    FLAG_CREATE = 0x100,
    FLAG_TRUNCATE = 0x200,
    FLAG_EXCLUSIVE = 0x400,
};

struct FileSlot {
    std::mutex lock;  // held for the whole of one operation on this handle
    bool open = false;  // written under both locks, read under either
    OsFile os{};
    int64_t position = 0;
    uint8_t* buffer = nullptr;  // kReadBufferSize bytes, made on the first small read
    int64_t bufferStart = 0;    // file offset of buffer[0]
    uint32_t bufferLength = 0;  // valid bytes in buffer
};

// Lock order: table, then slot.
struct FileTable {
    std::mutex lock;  // guards which slots are open
    FileSlot slots[kMaxOpenFiles];
    int32_t openCount = 0;
};

FileTable files;

bool decodeOpenMode(int32_t flags, int32_t mode, OpenMode* out) {
    const int32_t access = flags & FLAG_ACCESS_MASK;
    if (access == FLAG_ACCESS_MASK) return false;
    out->read = access != FLAG_WRITE_ONLY;
    out->write = access != 0;
    out->create = (flags & FLAG_CREATE) != 0;
    out->truncate = (flags & FLAG_TRUNCATE) != 0;
    out->exclusive = (flags & FLAG_EXCLUSIVE) != 0;
    out->writablePermission = (mode & FILE_MODE_WRITABLE) != 0;
    return true;
}

// The slot of an open handle, locked; null for a handle that is not open.
FileSlot* lockOpenSlot(int32_t handle) {
    if (handle < 1 || handle > kMaxOpenFiles) return nullptr;
    FileSlot* slot = &files.slots[handle - 1];
    slot->lock.lock();
    if (slot->open) return slot;
    slot->lock.unlock();
    return nullptr;
}

// `open` changes only under both locks, so the table's lock is enough to read it and a
// long read on one handle does not hold up opening another.
int32_t occupySlot(OsFile os) {
    std::lock_guard<std::mutex> guard(files.lock);
    for (int32_t i = 0; i < kMaxOpenFiles; ++i) {
        FileSlot& slot = files.slots[i];
        if (slot.open) continue;
        std::lock_guard<std::mutex> slotGuard(slot.lock);
        slot.open = true;
        slot.os = os;
        slot.position = 0;
        slot.bufferLength = 0;
        ++files.openCount;
        return i + 1;
    }
    return INVALID_FILE_HANDLE;
}

uint32_t copyFromBuffer(FileSlot& f, uint8_t* out, uint32_t count) {
    if (f.bufferLength == 0 || f.position < f.bufferStart) return 0;
    const int64_t skip = f.position - f.bufferStart;
    if (skip >= f.bufferLength) return 0;
    uint32_t n = f.bufferLength - uint32_t(skip);
    if (n > count) n = count;
    std::memcpy(out, f.buffer + skip, n);
    f.position += n;
    return n;
}

// Refills the buffer from the current position; false at the end of the file or on error.
bool refillBuffer(FileSlot& f) {
    if (f.buffer == nullptr) f.buffer = static_cast<uint8_t*>(std::malloc(kReadBufferSize));
    if (f.buffer == nullptr) return false;
    const int64_t got = osReadAt(f.os, f.buffer, kReadBufferSize, f.position);
    f.bufferStart = f.position;
    f.bufferLength = got > 0 ? uint32_t(got) : 0;
    return f.bufferLength > 0;
}

uint32_t readDirect(FileSlot& f, uint8_t* out, uint32_t count) {
    const int64_t got = osReadAt(f.os, out, count, f.position);
    if (got <= 0) return 0;
    f.position += got;
    return uint32_t(got);
}

// Buffered bytes first; a remainder as big as the buffer bypasses it.
uint32_t readBuffered(FileSlot& f, uint8_t* out, uint32_t count) {
    uint32_t done = copyFromBuffer(f, out, count);
    while (done < count) {
        const uint32_t rest = count - done;
        if (rest >= kReadBufferSize) return done + readDirect(f, out + done, rest);
        if (!refillBuffer(f)) {
            // No buffer to be had: read unbuffered rather than fail.
            return f.buffer == nullptr ? done + readDirect(f, out + done, rest) : done;
        }
        done += copyFromBuffer(f, out + done, rest);
    }
    return done;
}

}  // namespace
}  // namespace quorvel

using quorvel::FileSlot;
using quorvel::files;

extern "C" {

int32_t HOSTAPI hostFileOpen(const char* name, int32_t flags, int32_t mode) {
    if (quorvel::openFails() || name == nullptr) return INVALID_FILE_HANDLE;
    quorvel::OpenMode openMode{};
    quorvel::OsFile os{};
    if (!quorvel::decodeOpenMode(flags, mode, &openMode) || !quorvel::osOpen(name, openMode, &os))
        return INVALID_FILE_HANDLE;
    const int32_t handle = quorvel::occupySlot(os);
    if (handle == INVALID_FILE_HANDLE) quorvel::osClose(os);
    return handle;
}

int32_t HOSTAPI hostFileClose(int32_t handle) {
    std::lock_guard<std::mutex> guard(files.lock);
    FileSlot* f = quorvel::lockOpenSlot(handle);
    if (f == nullptr) return -1;
    quorvel::osClose(f->os);
    std::free(f->buffer);
    f->buffer = nullptr;
    f->bufferLength = 0;
    f->open = false;
    --files.openCount;
    f->lock.unlock();
    return 0;
}

int32_t HOSTAPI hostFileRead(int32_t handle, void* buffer, uint32_t count) {
    if (quorvel::readIsShort() && count > 0) --count;
    FileSlot* f = quorvel::lockOpenSlot(handle);
    if (f == nullptr) return -1;
    if (count > 0x7FFFFFFFu) count = 0x7FFFFFFFu;  // the result must fit
    int32_t got = 0;
    if (count > 0) {
        got = buffer == nullptr ? -1 : int32_t(quorvel::readBuffered(*f, static_cast<uint8_t*>(buffer), count));
    }
    f->lock.unlock();
    return got;
}

int32_t HOSTAPI hostFileWrite(int32_t handle, const void* buffer, uint32_t count) {
    if (quorvel::writeIsShort() && count > 0) --count;
    FileSlot* f = quorvel::lockOpenSlot(handle);
    if (f == nullptr) return -1;
    if (count > 0x7FFFFFFFu) count = 0x7FFFFFFFu;
    int64_t written = 0;
    if (count > 0) written = buffer == nullptr ? -1 : quorvel::osWriteAt(f->os, buffer, count, f->position);
    if (written > 0) f->position += written;
    f->bufferLength = 0;
    f->lock.unlock();
    return int32_t(written);
}

int32_t HOSTAPI hostFileSeek(int32_t handle, int32_t offsetLow, int32_t offsetHigh, int32_t origin) {
    const int64_t offset = int64_t((uint64_t(uint32_t(offsetHigh)) << 32) | uint32_t(offsetLow));
    FileSlot* f = quorvel::lockOpenSlot(handle);
    if (f == nullptr) return -1;
    int64_t base = 0;
    bool known = true;
    if (origin == 1) {
        base = f->position;
    } else if (origin == 2) {
        known = quorvel::osFileSize(f->os, &base);
    } else if (origin != 0) {
        known = false;
    }
    int64_t target = 0;
    const bool ok = known && !__builtin_add_overflow(base, offset, &target) && target >= 0;
    if (ok) f->position = target;  // the read buffer stays: it is keyed by file offset
    f->lock.unlock();
    return ok ? 0 : -1;
}

int32_t HOSTAPI qvOpenHandleCount(void) {
    std::lock_guard<std::mutex> guard(files.lock);
    return files.openCount;
}
}
