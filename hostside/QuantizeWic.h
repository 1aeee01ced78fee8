// A quantizer hook for the save's conversion (Conversion.h) over the Windows Imaging
// Component (Windows only): IWICPalette::InitializeFromBitmap picks at most
// 2^bitsPerPixel colours, and WIC's format converter maps every pixel to one of them,
// with error diffusion when asked.
#pragma once

#include <cstdint>

#include "hostside/Conversion.h"
#include "hostside/Quantize.h"

// A QuantizerHook; `context` points at QuantizeSettings (null: no dithering). Its failures
// are the QUANTIZE_ results of Quantize.h.
int32_t quantizeWithWic(void* context, const QuantizerInput* input, QuantizerOutput* output);
