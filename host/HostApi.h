// Calling convention and the basic types shared by the filter, its hosts and its kernel.
#pragma once

#include <cstdint>

static_assert(sizeof(void*) == 4, "the binary interface is laid out for 32-bit pointers");

#if defined(_WIN32)
#define HOSTAPI __stdcall
#else
#define HOSTAPI
#endif

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
typedef struct HDC__* HDC;  // opaque: the kernel makes it, GDI draws through it

#pragma pack(push, 1)
struct RGBQUAD {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
};
#pragma pack(pop)
#endif

static_assert(sizeof(RGBQUAD) == 4, "RGBQUAD is blue, green, red, 0");
