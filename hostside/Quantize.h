// A quantizer hook for the save's conversion (Conversion.h) over libimagequant: it picks
// at most 2^bitsPerPixel colours for the picture and maps every pixel to one of them.
#pragma once

#include <cstdint>

#include "hostside/Conversion.h"

// Results besides 1, negative and of our own, so that a failed save names the step.
enum : int32_t {
    QUANTIZE_BAD_INPUT = -251,      // libimagequant refused the picture or the colour count
    QUANTIZE_FAILED = -252,         // libimagequant found no palette
    QUANTIZE_OUT_OF_MEMORY = -253,  // libimagequant had no memory
};

// What quantizeWithImageQuant's context points at.
struct QuantizeSettings {
    int32_t dither;  // nonzero: Floyd-Steinberg error diffusion while mapping; else nearest
    // Called now and then with the share of the work done, 0 to 100; null: not called.
    void (*progress)(void* context, float percent);
    void* progressContext;
};

// A QuantizerHook; `context` points at QuantizeSettings (null: no dithering).
int32_t quantizeWithImageQuant(void* context, const QuantizerInput* input, QuantizerOutput* output);
