// The two GDI text functions the filter uses. Windows has them in gdi32; on Linux the
// project's GDI stand-in provides them with the same shape.
#pragma once

#include <stddef.h>

#include "HostApi.h"

#if !defined(_WIN32)
#include <stdint.h>

typedef struct TEXTMETRICA {
    int32_t tmHeight;
    int32_t tmAscent;
    int32_t tmDescent;
    int32_t tmInternalLeading;
    int32_t tmExternalLeading;
    int32_t tmAveCharWidth;
    int32_t tmMaxCharWidth;
    int32_t tmWeight;
    int32_t tmOverhang;
    int32_t tmDigitizedAspectX;
    int32_t tmDigitizedAspectY;
    uint8_t tmFirstChar;
    uint8_t tmLastChar;
    uint8_t tmDefaultChar;
    uint8_t tmBreakChar;
    uint8_t tmItalic;
    uint8_t tmUnderlined;
    uint8_t tmStruckOut;
    uint8_t tmPitchAndFamily;
    uint8_t tmCharSet;
} TEXTMETRICA;

#define GDI_API __attribute__((visibility("default")))

CLP_EXTERN_C_BEGIN
GDI_API int GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);  // nonzero on success
GDI_API int TextOutA(HDC dc, int x, int y, const char* text, int count);
CLP_EXTERN_C_END
#endif

static_assert(sizeof(TEXTMETRICA) == 56, "TEXTMETRICA has the standard 56-byte layout");
static_assert(offsetof(TEXTMETRICA, tmHeight) == 0, "");
static_assert(offsetof(TEXTMETRICA, tmAveCharWidth) == 20, "");
