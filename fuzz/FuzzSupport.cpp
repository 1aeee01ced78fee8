/*
 * Turns the first bytes of an input into one planned kernel fault, reads a bitmap entry's header,
 * keeps inputs in scratch files and checks the kernel's counters after a call. A target passes the
 * Fault from takeFault to armFault, makes its call, then learns from faultFired whether the fault
 * was reached and from faultResult which code it calls for. armFault has to come before the call,
 * since faultFired compares against counts the kernel keeps. Failed checks print to stderr and
 * abort the process.
 */
#include "fuzz/FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "host/ResultCodes.h"
#include "quorvel/Quorvel.h"
#include "tests/support/BytesAndPixels.h"

namespace clpfuzz {

namespace {

using clptest::le16;
using clptest::le32;

// Sizes under 12, from 13 to 15, and 40 or more all give 40: a stored size of 0 or 124 is read as
// 40 bytes.
uint32_t heldBytes(uint32_t headerSize) {
    if (headerSize == 12) return 12;
    if (headerSize >= 16 && headerSize < 40) return headerSize;
    return 40;
}

}  // namespace

bool readEntryHeader(const uint8_t* file, size_t size, uint64_t offset, EntryHeader* header) {
    if (offset + 4 > size) return false;
    const uint8_t* h = file + offset;
    const uint32_t headerSize = le32(h);
    const uint32_t held = heldBytes(headerSize);
    if (offset + held > size) return false;
    if (headerSize == 12) {
        *header = EntryHeader{12, le16(h + 4), le16(h + 6), false, le16(h + 10), 0, 0};
        return true;
    }
    // Gives 0 for a field that is not wholly inside the held bytes. A 16-byte header holds width
    // and height (4 to 12), but compression at 16 would need 20 bytes, so it reads as 0.
    const auto field32 = [&](uint32_t at) { return at + 4 <= held ? le32(h + at) : 0u; };
    const int32_t height = static_cast<int32_t>(field32(8));
    // Negated as unsigned, because negating -2^31 as an int32_t would overflow; here it gives
    // 2^31.
    const uint32_t rows = height < 0 ? 0u - static_cast<uint32_t>(height) : static_cast<uint32_t>(height);
    const uint16_t bitCount = 16 <= held ? le16(h + 14) : 0;
    *header = EntryHeader{headerSize, field32(4), rows, height < 0, bitCount, field32(16), field32(32)};
    return true;
}

uint8_t InputReader::byte() {
    // used_ stops at size_, so restSize() reaches 0 and does not wrap.
    if (used_ >= size_) return 0;
    return data_[used_++];
}

uint16_t InputReader::le16() {
    // Read in a statement of its own: the operands of | have no fixed order, so two byte() calls
    // in one expression could swap the halves.
    const uint8_t low = byte();
    return static_cast<uint16_t>(low | (byte() << 8));
}

Fault takeFault(InputReader& input, bool writes) {
    const uint8_t kind = input.byte();
    // Shifted from 0..255 to 1..256, as calls are counted from 1.
    const int32_t nth = input.byte() + 1;
    switch (kind % 4) {
    case 1: return Fault{FaultKind::Allocation, nth};
    case 2: return Fault{FaultKind::Read, nth};
    // Both control bytes are consumed even when this becomes None, so the rest of the input starts
    // at the same place for either value of `writes`.
    case 3: return Fault{writes ? FaultKind::Write : FaultKind::None, nth};
    default: return Fault{FaultKind::None, 0};
    }
}

void armFault(const Fault& fault) {
    qvClearFaults();
    switch (fault.kind) {
    case FaultKind::Allocation: qvFailAllocation(fault.nth); break;
    case FaultKind::Read: qvShortRead(fault.nth); break;
    case FaultKind::Write: qvShortWrite(fault.nth); break;
    case FaultKind::None: break;
    }
}

bool faultFired(const Fault& fault) {
    switch (fault.kind) {
    // At least nth, not exactly nth: more calls may follow the one that failed.
    case FaultKind::Allocation: return qvAllocationCalls() >= fault.nth;
    case FaultKind::Read: return qvReadCalls() >= fault.nth;
    case FaultKind::Write: return qvWriteCalls() >= fault.nth;
    case FaultKind::None: return false;
    }
    return false;
}

int32_t faultResult(const Fault& fault) {
    switch (fault.kind) {
    case FaultKind::Allocation: return RC_OUT_OF_MEMORY;
    case FaultKind::Read: return RC_READ_FAILED;
    case FaultKind::Write: return RC_WRITE_FAILED;
    case FaultKind::None: return RC_OK;
    }
    return RC_OK;
}

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "clpfuzz: %s\n", what);
    std::abort();
}

void requireKernelClean(const Expected& expected, const char* where) {
    const int32_t blocks = qvLiveBlockCount();
    const int32_t handles = qvOpenHandleCount();
    const int32_t images = qvLiveBitmapCount();
    const int32_t dcs = qvLiveBitmapDcCount();
    const int32_t accesses = qvOpenRowAccessCount();
    const int32_t badFrees = qvBadFreeCount();
    if (blocks == 0 && handles == expected.openHandles && images == expected.liveBitmaps &&
        dcs == 0 && accesses == 0 && badFrees == 0)
        return;
    std::fprintf(stderr,
                 "clpfuzz: kernel not clean after %s: %d live blocks, %d open handles (expected "
                 "%d), %d live bitmaps (expected %d), %d bitmap DCs, %d row accesses, %d bad frees\n",
                 where, blocks, handles, expected.openHandles, images, expected.liveBitmaps, dcs,
                 accesses, badFrees);
    QvBlockInfo live[8];
    // Bounded by the array as well as by the returned count, so at most eight blocks are printed.
    const int32_t listed = qvLiveBlocks(live, 8);
    for (int32_t i = 0; i < listed && i < 8; ++i) {
        std::fprintf(stderr, "  block of %u bytes from ", live[i].size);
        for (const char16_t* c = live[i].file; *c != 0; ++c) std::fputc(static_cast<char>(*c), stderr);
        std::fprintf(stderr, ":%d\n", live[i].line);
    }
    std::abort();
}

namespace {

constexpr int kScratchFiles = 2;

// The process id keeps parallel runs apart. For process 123 the names end in clpfuzz-123.clp and
// clpfuzz-123-1.clp.
std::string scratchPath(int which) {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
    if (dir == nullptr) dir = "/tmp";
    const std::string tag = which == 0 ? "" : "-" + std::to_string(which);
    return std::string(dir) + "/clpfuzz-" + std::to_string(getpid()) + tag + ".clp";
}

const std::string& scratchFile(int which) {
    static const std::string paths[kScratchFiles] = {scratchPath(0), scratchPath(1)};
    return paths[which];
}

void removeScratchFiles() {
    for (int which = 0; which < kScratchFiles; ++which) unlink(scratchFile(which).c_str());
}

}  // namespace

const std::string& writeScratchFile(const uint8_t* data, size_t size, int which) {
    require(which >= 0 && which < kScratchFiles, "no such scratch file");
    // Registered after the paths are made, so it runs before they are destroyed.
    const std::string& path = scratchFile(which);
    // A static initialiser, so the handler is registered once, on the first call. abort() runs no
    // exit handlers, so a failed check leaves the scratch files behind.
    static const bool removedAtExit = std::atexit(removeScratchFiles) == 0;
    (void)removedAtExit;
    // O_TRUNC drops what a longer earlier input left in the file.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    require(fd >= 0, "cannot create the scratch file");
    size_t done = 0;
    // write() may take fewer bytes than asked, so the rest is offered again until all are out.
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        require(n > 0, "cannot write the scratch file");
        done += static_cast<size_t>(n);
    }
    close(fd);
    return path;
}

}  // namespace clpfuzz
