// The RLE8 row encoder.
#include "Common/Rle8Encoder.h"

#include <cstring>

#include "Common/Tags.h"
#include "host/Kernel.h"

// The SSE2 and AVX2 scans exist only for x86 targets; elsewhere (WebAssembly) the
// portable scan is the only one.
#if defined(__i386__) || defined(__x86_64__)
#define CLP_X86_SCANS 1
#else
#define CLP_X86_SCANS 0
#endif

namespace {

constexpr uint32_t kRle8LongestPiece = 255;
constexpr uint32_t kRle8ShortestAbsolute = 3;
constexpr uint32_t kPairBlock = 32;

// Four row bytes as one little-endian word, in one load: every target is little-endian.
uint32_t loadWord(const uint8_t* bytes) {
    uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

void storeWord(uint8_t* bytes, uint32_t word) { std::memcpy(bytes, &word, sizeof word); }

// 1 in bit 7 of each byte of `word` that is zero; exact, unlike the borrow test, so that
// every flag of the four can be used.
uint32_t zeroBytes(uint32_t word) {
    return ~(((word & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | word) & 0x80808080u;
}

// Bits 7, 15, 23 and 31 moved to bits 0 to 3; the partial products never meet.
uint32_t gatherByteFlags(uint32_t flags) { return ((flags >> 7) * 0x10204080u) >> 28; }

// The runs of a row are read from flags of its neighbour pairs, 32 row positions at a time
// from `start`: bit i is set when row[start + i] equals row[start + i + 1]. The row's last
// byte has no pair and reads as unequal. Near the row's end the bytes are compared one by
// one; elsewhere four at a time, or sixteen with SSE2.
uint32_t equalPairBitsNearEnd(const uint8_t* row, uint32_t length, uint32_t start) {
    uint32_t bits = 0;
    for (uint32_t i = 0; start + i + 1 < length; ++i) {
        if (row[start + i] == row[start + i + 1]) bits |= 1u << i;
    }
    return bits;
}

uint32_t equalPairBitsPortable(const uint8_t* row, uint32_t length, uint32_t start) {
    if (start + kPairBlock + 1 > length) return equalPairBitsNearEnd(row, length, start);
    uint32_t bits = 0;
    for (uint32_t i = 0; i < kPairBlock; i += 4) {
        const uint32_t here = loadWord(row + start + i), next = loadWord(row + start + i + 1);
        bits |= gatherByteFlags(zeroBytes(here ^ next)) << i;
    }
    return bits;
}

#if CLP_X86_SCANS
// Only called when the CPU has SSE2, which i386 code cannot assume.
typedef char Vector16 __attribute__((vector_size(16)));

__attribute__((target("sse2"))) uint32_t equalPairMask16(const uint8_t* bytes) {
    Vector16 here, next;
    std::memcpy(&here, bytes, sizeof here);
    std::memcpy(&next, bytes + 1, sizeof next);
    return static_cast<uint32_t>(__builtin_ia32_pmovmskb128(static_cast<Vector16>(here == next)));
}

__attribute__((target("sse2"))) uint32_t equalPairBitsSse2(const uint8_t* row, uint32_t length,
                                                          uint32_t start) {
    if (start + kPairBlock + 1 > length) return equalPairBitsNearEnd(row, length, start);
    return equalPairMask16(row + start) | equalPairMask16(row + start + 16) << 16;
}

// Only called when the CPU has AVX2 (and the system saves its registers): one compare
// covers the whole block.
typedef char Vector32 __attribute__((vector_size(32)));

__attribute__((target("avx2"))) uint32_t equalPairBitsAvx2(const uint8_t* row, uint32_t length,
                                                          uint32_t start) {
    if (start + kPairBlock + 1 > length) return equalPairBitsNearEnd(row, length, start);
    Vector32 here, next;
    std::memcpy(&here, row + start, sizeof here);
    std::memcpy(&next, row + start + 1, sizeof next);
    return static_cast<uint32_t>(__builtin_ia32_pmovmskb256(static_cast<Vector32>(here == next)));
}
#endif

// The writers below store whole words where that saves a branch. That stays inside the
// row and inside the encoding because every stretch is followed by at least one more row
// byte (the run that ends it, or the row's last byte) and by at least four more bytes of
// codes (that run's and the end code), which overwrite whatever was stored past the
// stretch's own codes.

// Encoded runs of 255 from the front, then the rest.
uint8_t* writeRun(uint8_t* out, uint32_t count, uint8_t value) {
    for (; count > kRle8LongestPiece; count -= kRle8LongestPiece) {
        *out++ = kRle8LongestPiece;
        *out++ = value;
    }
    out[0] = static_cast<uint8_t>(count);
    out[1] = value;
    return out + 2;
}

// 3 to 255 bytes as they are, word by word with the last word ending at the last byte
// (a stretch of 3 reads one byte past itself); an odd count repeats the last byte, which
// keeps the codes word-aligned. The repeat is stored either way and kept only when odd.
uint8_t* writeAbsolute(uint8_t* out, const uint8_t* bytes, uint32_t count) {
    out[0] = 0;
    out[1] = static_cast<uint8_t>(count);
    const uint32_t lastWord = count > 4 ? count - 4 : 0;
    for (uint32_t i = 0; i < lastWord; i += 4) storeWord(out + 2 + i, loadWord(bytes + i));
    storeWord(out + 2 + lastWord, loadWord(bytes + lastWord));
    out[2 + count] = bytes[count - 1];
    return out + 2 + count + count % 2;
}

// One or two bytes, too few for the absolute form: encoded runs of one. Both runs are
// stored and the second kept only for two bytes.
uint8_t* writeSingles(uint8_t* out, const uint8_t* bytes, uint32_t count) {
    out[0] = 1;
    out[1] = bytes[0];
    out[2] = 1;
    out[3] = bytes[count - 1];
    return out + 2 * count;
}

// A stretch of unrepeated bytes: absolute pieces of 255 from the front, then the rest.
uint8_t* writeStretch(uint8_t* out, const uint8_t* bytes, uint32_t count) {
    if (count == 0) return out;
    for (; count > kRle8LongestPiece; count -= kRle8LongestPiece) {
        out = writeAbsolute(out, bytes, kRle8LongestPiece);
        bytes += kRle8LongestPiece;
    }
    return count >= kRle8ShortestAbsolute ? writeAbsolute(out, bytes, count)
                                           : writeSingles(out, bytes, count);
}

// Far from the row's end (32 row bytes to spare after the run) a stretch is written with
// no branch on its length, which is as random as the picture: its first 32 bytes are
// copied whatever its length, and both the absolute header and the one or two runs of
// one are built, a mask keeping the one that applies. Reads stay in the row; writes stay
// inside the 2 * length + 2 bytes of the destination, since the codes of the first p row
// bytes take at most 2p bytes, and past the final codes they leave only bytes that
// nobody reads.
constexpr uint32_t kWideSlack = 32;

void copy16(uint8_t* out, const uint8_t* bytes) { std::memcpy(out, bytes, 16); }

uint8_t* writeStretchWide(uint8_t* out, const uint8_t* bytes, uint32_t count) {
    copy16(out + 2, bytes);
    copy16(out + 18, bytes + 16);
    for (uint32_t i = 32; i < count; i += 16) copy16(out + 2 + i, bytes + i);
    const uint8_t last = bytes[count - (count != 0)];
    out[2 + count] = last;
    const uint32_t absolute = count << 8 | uint32_t{bytes[0]} << 16 | uint32_t{bytes[1]} << 24;
    const uint32_t singles = 1 | uint32_t{bytes[0]} << 8 | 1u << 16 | uint32_t{last} << 24;
    const uint32_t isAbsolute = 0u - static_cast<uint32_t>(count >= kRle8ShortestAbsolute);
    storeWord(out, (absolute & isAbsolute) | (singles & ~isAbsolute));
    const uint32_t advance = ((2 + count + count % 2) & isAbsolute) | ((2 * count) & ~isAbsolute);
    return out + advance;
}

uint8_t* writeStretchBefore(uint8_t* out, const uint8_t* row, uint32_t from, uint32_t runStart,
                            uint32_t length) {
    const uint32_t count = runStart - from;
    if (runStart + kWideSlack <= length && count <= kRle8LongestPiece)
        return writeStretchWide(out, row + from, count);
    return writeStretch(out, row + from, count);
}

// The positions where the pair flags change, in row order: a run of equal bytes begins
// where they turn on and ends where they turn off, so only those positions are visited.
template <uint32_t (*equalPairBits)(const uint8_t*, uint32_t, uint32_t)>
struct FlagChanges {
    const uint8_t* row;
    uint32_t length;
    uint32_t start;       // of the block in hand
    uint32_t changes;     // its changes not yet taken
    uint32_t flagBefore;  // the pair flag of the position before it

    void take(uint32_t blockStart) {
        const uint32_t flags = equalPairBits(row, length, blockStart);
        start = blockStart;
        changes = flags ^ (flags << 1 | flagBefore);
        flagBefore = flags >> (kPairBlock - 1);
    }

    // The next change, or `length` after the last.
    uint32_t next() {
        while (changes == 0) {
            if (start + kPairBlock >= length) return length;
            take(start + kPairBlock);
        }
        const uint32_t at = start + static_cast<uint32_t>(__builtin_ctz(changes));
        changes &= changes - 1;
        return at;
    }
};

// The row as maximal runs of equal bytes: the unrepeated bytes before each run of two or
// more go out as one stretch, then the run. The row's last byte has no pair, so every run
// that begins also ends. The last byte never joins a stretch: when the row ends outside a
// run, it is a run of one of its own.
template <uint32_t (*equalPairBits)(const uint8_t*, uint32_t, uint32_t)>
uint8_t* writeRowCodes(uint8_t* out, const uint8_t* row, uint32_t length) {
    FlagChanges<equalPairBits> changes{row, length, 0, 0, 0};
    changes.take(0);
    uint32_t written = 0;  // row bytes whose codes are out
    for (;;) {
        const uint32_t runStart = changes.next();
        if (runStart >= length) break;
        out = writeStretchBefore(out, row, written, runStart, length);
        const uint32_t runEnd = changes.next() + 1;
        out = writeRun(out, runEnd - runStart, row[runStart]);
        written = runEnd;
    }
    if (written < length) {
        out = writeStretch(out, row + written, length - 1 - written);
        out = writeRun(out, 1, row[length - 1]);
    }
    return out;
}

uint8_t* writeRowCodesPortable(uint8_t* out, const uint8_t* row, uint32_t length) {
    return writeRowCodes<equalPairBitsPortable>(out, row, length);
}

#if CLP_X86_SCANS
// Everything inlined, so that the whole walk is compiled for SSE2.
__attribute__((target("sse2"), flatten)) uint8_t* writeRowCodesSse2(uint8_t* out,
                                                                    const uint8_t* row,
                                                                    uint32_t length) {
    return writeRowCodes<equalPairBitsSse2>(out, row, length);
}

__attribute__((target("avx2"), flatten)) uint8_t* writeRowCodesAvx2(uint8_t* out,
                                                                    const uint8_t* row,
                                                                    uint32_t length) {
    return writeRowCodes<equalPairBitsAvx2>(out, row, length);
}
#endif

uint8_t* writeRowCodesWith(Rle8Scan scan, uint8_t* out, const uint8_t* row, uint32_t length) {
#if CLP_X86_SCANS
    switch (scan) {
    case Rle8Scan::Avx2: return writeRowCodesAvx2(out, row, length);
    case Rle8Scan::Sse2: return writeRowCodesSse2(out, row, length);
    case Rle8Scan::Portable: break;
    }
#else
    (void)scan;
#endif
    return writeRowCodesPortable(out, row, length);
}

}  // namespace

bool rle8ScanRuns(Rle8Scan scan) {
#if CLP_X86_SCANS
    switch (scan) {
    case Rle8Scan::Avx2: return __builtin_cpu_supports("avx2");
    case Rle8Scan::Sse2: return __builtin_cpu_supports("sse2");
    case Rle8Scan::Portable: break;
    }
    return true;
#else
    return scan == Rle8Scan::Portable;
#endif
}

int32_t encodeRle8RowWith(Rle8Scan scan, uint8_t* destination, const uint8_t* row,
                          uint32_t length, uint32_t* encodedLength, int32_t lastRow) {
    // The scratch block the header promises, though no code is written through it.
    void* scratch = hostAlloc(1, length, __LINE__, kClptoolsTag);
    if (scratch == nullptr) return RC_OUT_OF_MEMORY;
    uint8_t* out = writeRowCodesWith(scan, destination, row, length);
    *out++ = 0;
    *out++ = lastRow != 0 ? 1 : 0;
    *encodedLength = static_cast<uint32_t>(out - destination);
    hostFree(scratch, __LINE__, kClptoolsTag);
    return RC_OK;
}

int32_t encodeRle8Row(uint8_t* destination, const uint8_t* row, uint32_t length,
                      uint32_t* encodedLength, int32_t lastRow) {
    // The compiler's runtime reads the CPU's features once, at load; asking is a lookup.
    const Rle8Scan scan = rle8ScanRuns(Rle8Scan::Avx2)   ? Rle8Scan::Avx2
                          : rle8ScanRuns(Rle8Scan::Sse2) ? Rle8Scan::Sse2
                                                         : Rle8Scan::Portable;
    return encodeRle8RowWith(scan, destination, row, length, encodedLength, lastRow);
}
