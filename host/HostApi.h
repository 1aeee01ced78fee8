// Calling convention and the basic types shared by the filter, its hosts and its kernel.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The headers read the same from C and C++: C gets its static_assert and char16_t from the
// C11 headers, and its enumerations the plain int type (every constant here fits in one).
#if defined(__cplusplus)
#define CLP_ENUM(type) enum : type
#define CLP_EXTERN_C_BEGIN extern "C" {
#define CLP_EXTERN_C_END }
#else
#include <assert.h>
#include <uchar.h>
#define CLP_ENUM(type) enum
#define CLP_EXTERN_C_BEGIN
#define CLP_EXTERN_C_END
#endif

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
typedef struct RGBQUAD {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
} RGBQUAD;
#pragma pack(pop)
#endif

static_assert(sizeof(RGBQUAD) == 4, "RGBQUAD is blue, green, red, 0");
