// The kernel operations the filter calls. On Windows they are imported from quorvel.dll;
// on Linux they are undefined symbols of the filter, bound when it is loaded.
#pragma once

#include <stdint.h>

#include "HostApi.h"
#include "Records.h"

#if defined(_WIN32)
#if defined(QUORVEL_BUILDING)
#define QUORVEL_API __declspec(dllexport)
#else
#define QUORVEL_API __declspec(dllimport)
#endif
#else
// Default visibility keeps these symbols open to the dynamic linker even in a build that hides
// symbols by default.
#define QUORVEL_API __attribute__((visibility("default")))
#endif

// The FILE_OPEN_ values belong in hostFileOpen's flags and the FILE_MODE_ values in its mode. The
// bit 0x100 occurs in both sets, so swapping the two arguments would not be caught by the
// compiler.
CLP_ENUM(int32_t) {
    FILE_OPEN_READ_ONLY = 0,
    FILE_OPEN_READ_WRITE_CREATE = 0x102,  // no truncation
    FILE_MODE_READABLE = 0x100,
    FILE_MODE_WRITABLE = 0x80,
    FILE_SEEK_FROM_START = 0,
    INVALID_FILE_HANDLE = -1,
};

// The fixed arguments of the bitmap operations: one plane, reserved words of 0, the
// primary screen, and row access opened in mode 0 and closed in mode 1.
CLP_ENUM(int32_t) {
    BITMAP_PLANES = 1,
    BITMAP_RESERVED = 0,
    PRIMARY_SCREEN = 0,
    ROW_ACCESS_OPEN_MODE = 0,
    ROW_ACCESS_RELEASE_MODE = 1,
};

// C linkage keeps the names free of C++ mangling. Under __stdcall the called function pops its own
// arguments, so a parameter list that differs from the kernel's would unbalance the stack.
CLP_EXTERN_C_BEGIN
QUORVEL_API int32_t HOSTAPI hostFileOpen(const char* name, int32_t flags, int32_t mode);
QUORVEL_API int32_t HOSTAPI hostFileClose(int32_t handle);
QUORVEL_API int32_t HOSTAPI hostFileRead(int32_t handle, void* buffer, uint32_t count);
QUORVEL_API int32_t HOSTAPI hostFileWrite(int32_t handle, const void* buffer, uint32_t count);
// The offset travels as two signed 32-bit halves: 3,000,000,000 has the top bit of its low half
// set, so offsetLow is negative there while offsetHigh is 0.
QUORVEL_API int32_t HOSTAPI hostFileSeek(int32_t handle, int32_t offsetLow, int32_t offsetHigh,
                                         int32_t origin);
QUORVEL_API void* HOSTAPI hostAlloc(uint32_t count, uint32_t size, int32_t line,
                                    const char16_t* file);
QUORVEL_API int32_t HOSTAPI hostFree(void* block, int32_t line, const char16_t* file);
QUORVEL_API int32_t HOSTAPI hostSetPalette(BitmapDescriptor* bitmap, const RGBQUAD* palette,
                                           uint32_t count);
// recordSize is in bytes, 216 for a whole BitmapDescriptor; planes takes BITMAP_PLANES and both
// reserved arguments take BITMAP_RESERVED.
QUORVEL_API int32_t HOSTAPI hostCreateBitmap(BitmapDescriptor* record, uint32_t recordSize,
                                             int32_t planes, int32_t width, int32_t height,
                                             int32_t bitsPerPixel, int32_t colourOrder,
                                             const RGBQUAD* palette, int32_t rowOrder,
                                             int32_t reserved1, int32_t reserved2);
QUORVEL_API int32_t HOSTAPI hostFillBitmap(BitmapDescriptor* bitmap, uint32_t colour);
QUORVEL_API HDC HOSTAPI hostCreateBitmapDC(BitmapDescriptor* bitmap);
QUORVEL_API int32_t HOSTAPI hostDeleteBitmapDC(HDC dc);
QUORVEL_API HDC HOSTAPI hostGetScreenDC(int32_t screen, int32_t line, const char16_t* file);
// Row access is opened here before hostGetBitmapRow is used, and hostReleaseBitmap closes it.
QUORVEL_API int32_t HOSTAPI hostAccessBitmap(BitmapDescriptor* bitmap, int32_t accessMode);
QUORVEL_API int32_t HOSTAPI hostGetBitmapRow(BitmapDescriptor* bitmap, void* buffer, int32_t row,
                                             uint32_t count);
QUORVEL_API int32_t HOSTAPI hostReleaseBitmap(BitmapDescriptor* bitmap, int32_t releaseMode,
                                              int32_t outcome);
QUORVEL_API int32_t HOSTAPI hostFreeBitmap(BitmapDescriptor* bitmap);
CLP_EXTERN_C_END
