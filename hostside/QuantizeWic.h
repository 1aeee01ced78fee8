// A quantizer hook for the save's conversion (Conversion.h) over the Windows Imaging
// Component (Windows only): IWICPalette::InitializeFromBitmap picks at most
// 2^bitsPerPixel colours, each is moved to the mean of its pixels, and WIC's format
// converter maps every pixel to the nearest; error diffusion, when asked, is the hook's
// own, as Wine's converter does none into an indexed format.
#pragma once

#include <cstdint>

#include "hostside/Conversion.h"
#include "hostside/Quantize.h"

// A QuantizerHook; `context` points at QuantizeSettings (null: no dithering). Its failures
// are the QUANTIZE_ results of Quantize.h.
int32_t quantizeWithWic(void* context, const QuantizerInput* input, QuantizerOutput* output);
