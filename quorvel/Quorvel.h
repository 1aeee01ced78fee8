// The kernel stand-in's own interface beyond the kernel operations: direct access to the
// pixels and palette of its bitmaps (for the host side), its bookkeeping of live blocks,
// handles, bitmaps and device contexts, and fault injection (for tests). Not part of the
// filter's binary interface; only hosts built against this stand-in use it.
#pragma once

#include <cstdint>

#include "host/Kernel.h"

extern "C" {

struct QvBlockInfo {
    const void* block;
    uint32_t size;
    int32_t line;
    char16_t file[32];  // the source tag, cut to fit, NUL-terminated
};

// How the stand-in behaves where the kernel operations leave it open:
// - hostAlloc refuses (null) blocks above 1 GiB; an empty block is a unique live pointer.
// - hostFileOpen takes the C runtime's flag bits: access 0/1/2 (read, write, both), 0x100
//   create, 0x200 truncate, 0x400 exclusive; mode 0x80 makes a created file writable.
//   Files are binary; at most 512 are open at once.
// - hostCreateBitmap keeps a magic word and the image's address in bytes 28..35 of the
//   record. Only that record holds the image: a copy of it holds none. An indexed image
//   made without a palette gets a grey ramp, black (index 0) to white.
// - One device context per bitmap at a time (a second hostCreateBitmapDC gives 0).
//   hostFreeBitmap on a bitmap whose context is alive deletes the context first.
// - Bitmap contexts and the reference context all draw and measure with one fixed-pitch
//   font, DejaVu Sans Mono at 15 pixels per em (cells 9 x 18): selected by the kernel on
//   Windows, the GDI stand-in's default on Linux.
// - A row access still open when its bitmap is freed stays counted in
//   qvOpenRowAccessCount: it was never released.

// Result codes of the stand-in's bitmap operations when they fail.
enum : int32_t {
    QV_BAD_ARGUMENT = -101,   // a record, size, depth or index the operation cannot take
    QV_OUT_OF_MEMORY = -102,  // no memory for the pixels
    QV_NO_IMAGE = -103,       // the record holds no image of this kernel
};

// Row `row` of a bitmap made by hostCreateBitmap, numbered as hostGetBitmapRow numbers
// them (row 0 first in memory); null when the record holds no image or row is out of range.
QUORVEL_API uint8_t* HOSTAPI qvBitmapRow(BitmapDescriptor* bitmap, int32_t row);
// Copies up to `capacity` palette entries into `out`; returns how many the bitmap has.
QUORVEL_API int32_t HOSTAPI qvBitmapPalette(const BitmapDescriptor* bitmap, RGBQUAD* out,
                                            int32_t capacity);

// Bookkeeping, process-wide.
QUORVEL_API int32_t HOSTAPI qvLiveBlockCount(void);
// Copies up to `capacity` live blocks into `out`; returns the number of live blocks.
QUORVEL_API int32_t HOSTAPI qvLiveBlocks(QvBlockInfo* out, int32_t capacity);
// hostFree calls on a pointer that is not a live block (double frees included).
QUORVEL_API int32_t HOSTAPI qvBadFreeCount(void);
QUORVEL_API int32_t HOSTAPI qvOpenHandleCount(void);
QUORVEL_API int32_t HOSTAPI qvLiveBitmapCount(void);  // images whose pixels are held
QUORVEL_API int32_t HOSTAPI qvLiveBitmapDcCount(void);
QUORVEL_API int32_t HOSTAPI qvOpenRowAccessCount(void);
// The most bytes in live blocks at once since the last reset (for memory benchmarks), and
// the reset, which starts the peak again from what is live now.
QUORVEL_API uint64_t HOSTAPI qvPeakLiveBytes(void);
QUORVEL_API void HOSTAPI qvResetPeakLiveBytes(void);
// Forgets bad frees; live blocks and handles stay counted.
QUORVEL_API void HOSTAPI qvResetBadFrees(void);

// Fault injection, for the calling thread only, so that tests on other threads are not
// disturbed. `nth` counts from 1 over the calls made after the setting; 0 turns it off.
QUORVEL_API void HOSTAPI qvFailAllocation(int32_t nth);  // the nth hostAlloc returns null
QUORVEL_API void HOSTAPI qvShortRead(int32_t nth);       // the nth hostFileRead returns count-1 (or 0)
QUORVEL_API void HOSTAPI qvShortWrite(int32_t nth);      // the nth hostFileWrite returns count-1 (or 0)
QUORVEL_API void HOSTAPI qvFailNextOpen(void);           // the next hostFileOpen returns -1
QUORVEL_API void HOSTAPI qvClearFaults(void);            // all of the above off, counters to 0

// Calls made on the calling thread since the last qvClearFaults, for sweeps that fail
// the 1st, 2nd, ... call until the operation succeeds.
QUORVEL_API int32_t HOSTAPI qvAllocationCalls(void);
QUORVEL_API int32_t HOSTAPI qvReadCalls(void);
QUORVEL_API int32_t HOSTAPI qvWriteCalls(void);
}
