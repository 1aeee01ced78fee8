// What the fuzz targets share: reading control bytes off the front of an input, injecting
// one kernel fault chosen by them, a scratch file per process, and the check that a call
// left the kernel as it found it. A broken promise abort()s, so libFuzzer keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace clpfuzz {

// Takes bytes from the front of the input; past its end every byte reads as 0.
class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte();
    uint16_t le16();
    const uint8_t* rest() const { return data_ + used_; }
    size_t restSize() const { return size_ - used_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t used_ = 0;
};

// One injected fault: none, the nth allocation, the nth read or the nth write.
enum class FaultKind : uint8_t { None, Allocation, Read, Write };

struct Fault {
    FaultKind kind;
    int32_t nth;  // from 1
};

// Byte 0 picks the kind (writes only where `writes` is set), byte 1 the call to fail.
Fault takeFault(InputReader& input, bool writes);
// Clears all faults and counters, then arms `fault`.
void armFault(const Fault& fault);
// Whether the armed call was reached since armFault.
bool faultFired(const Fault& fault);
// The result a failed call of that kind must give.
int32_t faultResult(const Fault& fault);

// The kernel's live objects beyond what the target itself holds.
struct Expected {
    int32_t openHandles = 0;
    int32_t liveBitmaps = 0;
};

// abort()s, after saying why on stderr, unless the kernel holds exactly what is expected.
void requireKernelClean(const Expected& expected, const char* where);
// abort()s with the message when `condition` is false.
void require(bool condition, const char* what);

// A clipboard bitmap entry's header as its biSize lays it out: 12 bytes (core: unsigned
// 16-bit sizes, rows bottom-up, no compression), 16 to 39 (short OS/2: a field the header
// does not hold whole reads as 0), any other size read as the 40 bytes of an info header.
struct EntryHeader {
    uint32_t size;  // biSize as stored
    uint32_t width;
    uint32_t rows;  // |biHeight|, so 2^31 for -2^31
    bool topDown;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t clrUsed;  // 0 where the header does not hold it whole
};

// The header of the entry at `offset` of `file`; false when the file ends inside the bytes
// of it that the filter reads.
bool readEntryHeader(const uint8_t* file, size_t size, uint64_t offset, EntryHeader* header);

// A file of this process's own, rewritten for each input; `which` (0 or 1) picks one of
// two, for a target that reads one file while it writes another.
const std::string& writeScratchFile(const uint8_t* data, size_t size, int which = 0);

}  // namespace clpfuzz
