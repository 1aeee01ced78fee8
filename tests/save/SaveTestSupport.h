// Helpers of the save tests: the filter loaded by name, kernel bitmaps with chosen pixels,
// a plain RLE8 encoder and decoder written from the format's rules, the bytes a saved file
// must hold, and Pillow as an independent reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/ResultCodes.h"
#include "host/Filter.h"
#include "host/Records.h"
#include "tests/support/ClpBuilder.h"
#include "tests/support/KernelCheck.h"
#include "tests/support/ReferenceRle8.h"

namespace clptest {

// The filter library beside the test program, loaded once per process.
FltSaveFunction filterSave();
FltLoadFunction filterLoad();

// A kernel bitmap (hostCreateBitmap) whose rows, padding included, hold `rows`
// (bytesPerRow bytes each, row 0 first in memory); freed at the end of the object.
class KernelBitmap {
public:
    KernelBitmap(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t rowOrder,
                 const Bytes& rows, const std::vector<RGBQUAD>& palette = {});
    ~KernelBitmap();
    KernelBitmap(const KernelBitmap&) = delete;
    KernelBitmap& operator=(const KernelBitmap&) = delete;

    BitmapDescriptor* record() { return &record_; }
    int32_t stride() const { return record_.bytesPerRow; }
    Bytes row(int32_t index);

private:
    BitmapDescriptor record_{};
};

// Counts of what the kernel holds, unchanged since `before`: what a call must leave.
::testing::AssertionResult kernelUnchangedSince(const KernelCounts& before);

// Palette entries i = 0 .. count - 1 of paletteColour(i).
std::vector<RGBQUAD> testPalette(uint32_t count);
Bytes randomBytes(size_t count, uint32_t seed);

// Decodes a stream of encoded runs, absolute stretches and end codes into rows of `width`
// bytes; false when the stream is malformed or does not end with an end code.
bool decodeRle8Rows(const Bytes& stream, size_t width, std::vector<Bytes>* rows);

// The file fltSave must write, field by field: the head (0xC350, one format), one entry
// (format 8, the payload's length, offset 93, "DIB Bitmap"), a 40-byte info header (one
// plane, BI_RLE8 or BI_RGB, the image size for stored rows only), the colour table with
// reserved bytes 0, then the rows. `fileRows` are the rows in file order (the picture's
// bottom row first), `palette` the colour table (empty at 24 bits).
struct ExpectedSave {
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t bytesPerRow;
    int32_t xResolution;
    int32_t yResolution;
    bool rle8;
    std::vector<RGBQUAD> palette;
    std::vector<Bytes> fileRows;
};
Bytes expectedClipboardFile(const ExpectedSave& save);

// Pillow's reading of each (path, offset) pair (see pillow_decode.py); false with a reason
// when Pillow cannot be run.
struct PillowPicture {
    uint32_t width;
    uint32_t height;
    Bytes rgb;  // top row first
};
bool pillowDecode(const std::vector<std::pair<std::string, uint32_t>>& files,
                  std::vector<PillowPicture>* pictures, std::string* whyNot);

// Pixel colours of stored DIB rows (bottom row first) as red, green, blue, top row first:
// what a reader of the file must see.
Bytes dibRowsToRgb(const std::vector<Bytes>& fileRows, int32_t width, int32_t bitsPerPixel,
                   const std::vector<RGBQUAD>& palette);

}  // namespace clptest
