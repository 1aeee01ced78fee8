// The host's side of a save: the three conversion functions a SaveRequest hands the
// filter. prepareConversion describes a kernel bitmap at the output depth and makes the
// row buffer and the palette record, supplyRow converts one source row into the row
// buffer, releaseConversion frees it all.
//
// Conversions, by source depth (1, 4, 8, 16 as 5-5-5, 24, or 32 as blue, green, red and a
// fourth byte that is ignored: a host with alpha composites it first) and output depth:
//   same depth                  the rows are copied and the source's palette is kept;
//   to 24 bits                  every pixel is expanded to blue, green, red;
//   indexed to deeper indexed   the indices are kept, and so are the palette's colours;
//   anything else to 1, 4, 8    nearest colour in a built-in palette (builtInPalette),
//                               or, for 4 and 8 bits, the quantizer hook's palette.
// At 1 bit "nearest" is a luminance threshold, optionally with Floyd-Steinberg dithering.
#pragma once

#include <cstdint>

#include "host/Records.h"

// Results of the conversion functions besides 1, negative and of our own, so that a failed
// save names the step that failed.
enum : int32_t {
    CONVERSION_OK = 1,
    CONVERSION_NO_IMAGE = -241,       // the source holds no kernel image of a depth we read
    CONVERSION_BAD_DEPTH = -242,      // an output depth other than 1, 4, 8 or 24
    CONVERSION_NOT_PREPARED = -243,   // supplyRow with records prepareConversion did not make
    CONVERSION_ROW_OUTSIDE = -244,    // a row index outside the source
    CONVERSION_HOOK_FAILED = -245,    // the hook answered above 1 or broke its contract
    CONVERSION_OUT_OF_MEMORY = -246,  // no memory, or a picture too large to hold
};

// The source as a quantizer hook sees it: every pixel as red, green, blue and alpha 255,
// 4 bytes each, row r of the bitmap (numbered as qvBitmapRow numbers them) at
// rgba + 4 * width * r. That is the layout liq_image_create_rgba takes.
struct QuantizerInput {
    const BitmapDescriptor* bitmap;  // the source bitmap itself
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;  // 4 or 8: at most 2^bitsPerPixel colours
    const uint8_t* rgba;
};

// What the hook fills in. `palette` arrives zero-filled and `indices` points at
// width * height bytes laid out like the input's rows, one palette index per pixel.
struct QuantizerOutput {
    RGBQUAD palette[256];   // blue, green, red, 0
    uint32_t paletteCount;  // 1 to 2^bitsPerPixel
    uint8_t* indices;       // each below paletteCount
};

// Makes a palette and the whole indexed picture, or fails. 1 is success; a result below
// 1 is handed on by prepareConversion as its own, anything else (above 1, a palette
// count or an index out of range) makes it answer CONVERSION_HOOK_FAILED. The hook is
// called once per save, from prepareConversion, and must not keep the pointers.
typedef int32_t (*QuantizerHook)(void* context, const QuantizerInput* input,
                                 QuantizerOutput* output);

// What a SaveRequest's conversionParamA points at (0: all defaults). conversionParamB is
// not used.
struct ConversionOptions {
    int32_t dither;          // nonzero: Floyd-Steinberg dithering for 1-bit output
    QuantizerHook quantize;  // null: the built-in palettes for 4 and 8 bits
    void* quantizeContext;   // handed to the hook as it is
};

uint32_t conversionParam(const ConversionOptions* options);

// The palette used when nothing better is at hand: 1 bit black and white; 4 bits the 16
// colours of the standard VGA palette; 8 bits a 6x6x6 colour cube (index 36r + 6g + b)
// then 40 greys between its black and white. Fills 2^bitsPerPixel entries.
void builtInPalette(int32_t bitsPerPixel, RGBQUAD* palette);

// `bitmap` is a kernel bitmap (hostCreateBitmap). Makes *workBitmap (a 216-byte record:
// width, height, bitsPerPixel, bytesPerRow of a DIB row, the source's resolution), the
// *rowBuffer of bytesPerRow bytes and the *paletteRecord (8 bytes of our own, then 256
// RGBQUAD entries). On failure everything made is freed and the three are null.
int32_t HOSTAPI prepareConversion(BitmapDescriptor* bitmap, BitmapDescriptor** workBitmap,
                                  int32_t bitsPerPixel, uint32_t* flagsCopy, uint8_t** rowBuffer,
                                  int32_t rowsPerCall, uint32_t conversionParamA,
                                  uint32_t conversionParamB, uint8_t** paletteRecord);
// Converts row `rowIndex` of `bitmap` (qvBitmapRow numbering) into rowBuffer, padding zero.
int32_t HOSTAPI supplyRow(BitmapDescriptor* bitmap, BitmapDescriptor* workBitmap,
                          uint8_t* rowBuffer, int32_t rowIndex, int32_t rowCount, uint32_t flags,
                          uint32_t conversionParamA, uint32_t conversionParamB,
                          uint8_t* paletteRecord);
// Frees what prepareConversion made and nulls the three pointers; safe on null pointers,
// so also after a failed prepare and when called twice.
int32_t HOSTAPI releaseConversion(BitmapDescriptor* bitmap, BitmapDescriptor** workBitmap,
                                  uint32_t* flagsCopy, uint8_t** rowBuffer,
                                  uint8_t** paletteRecord);

// Zero-fills `request` and sets the file name, bitmap, depth, format code, the options
// and the three functions above.
void prepareSaveRequest(SaveRequest* request, const char* fileName, BitmapDescriptor* bitmap,
                        int32_t bitsPerPixel, int32_t formatCode,
                        const ConversionOptions* options = nullptr);
