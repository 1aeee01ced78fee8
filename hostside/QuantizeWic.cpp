#include "hostside/QuantizeWic.h"

#include <windows.h>
#include <wincodec.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "hostside/ComHandles.h"

namespace {

int32_t resultOf(HRESULT result) {
    if (SUCCEEDED(result)) return 1;
    if (result == E_OUTOFMEMORY) return QUANTIZE_OUT_OF_MEMORY;
    if (result == E_INVALIDARG || result == WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT) return QUANTIZE_BAD_INPUT;
    return QUANTIZE_FAILED;
}

// The input's red, green, blue, alpha as the blue, green, red, unused bytes WIC's
// converters all read.
std::vector<uint8_t> bgrxPixels(const QuantizerInput& input) {
    const size_t count = size_t(input.width) * size_t(input.height);
    std::vector<uint8_t> pixels(4 * count);
    for (size_t i = 0; i < count; ++i) {
        pixels[4 * i] = input.rgba[4 * i + 2];
        pixels[4 * i + 1] = input.rgba[4 * i + 1];
        pixels[4 * i + 2] = input.rgba[4 * i];
        pixels[4 * i + 3] = 255;
    }
    return pixels;
}

// Every pixel to its entry of `palette` by WIC's converter, nearest colour.
int32_t mapPixels(IWICImagingFactory* factory, IWICBitmap* source, IWICPalette* palette, const QuantizerInput& input,
                  QuantizerOutput* output) {
    Held<IWICFormatConverter> converter;
    HRESULT result = factory->CreateFormatConverter(converter.out());
    if (SUCCEEDED(result))
        result = converter->Initialize(source, GUID_WICPixelFormat8bppIndexed, WICBitmapDitherTypeNone, palette, 0.0,
                                       WICBitmapPaletteTypeCustom);
    const UINT stride = UINT(input.width);
    if (SUCCEEDED(result))
        result = converter->CopyPixels(nullptr, stride, stride * UINT(input.height), output->indices);
    return resultOf(result);
}

int32_t readColours(IWICPalette* palette, std::vector<WICColor>* colours) {
    colours->assign(256, 0);
    UINT count = 0;
    const HRESULT result = palette->GetColors(256, colours->data(), &count);
    colours->resize(count);
    return count > 0 ? resultOf(result) : QUANTIZE_FAILED;
}

uint32_t channelOf(WICColor colour, int shift) { return (colour >> shift) & 0xFF; }

// Each entry moved to the mean of the pixels mapped to it. The builder keeps 6 bits a
// channel, so this gives a picture of few colours its colours back exactly, and brings
// every other entry to the middle of its pixels.
void centreEntries(const QuantizerInput& input, const uint8_t* indices, std::vector<WICColor>* colours) {
    std::vector<uint64_t> sums(4 * colours->size(), 0);
    const size_t pixels = size_t(input.width) * size_t(input.height);
    for (size_t i = 0; i < pixels; ++i) {
        uint64_t* sum = &sums[4 * indices[i]];
        sum[0] += input.rgba[4 * i];
        sum[1] += input.rgba[4 * i + 1];
        sum[2] += input.rgba[4 * i + 2];
        ++sum[3];
    }
    for (size_t entry = 0; entry < colours->size(); ++entry) {
        const uint64_t* sum = &sums[4 * entry];
        if (sum[3] == 0) continue;
        const auto mean = [&](int c) { return uint32_t((sum[c] + sum[3] / 2) / sum[3]); };
        (*colours)[entry] = 0xFF000000u | mean(0) << 16 | mean(1) << 8 | mean(2);
    }
}

size_t nearestEntry(const std::vector<WICColor>& colours, int32_t r, int32_t g, int32_t b) {
    size_t best = 0;
    int32_t bestDistance = INT32_MAX;
    for (size_t i = 0; i < colours.size(); ++i) {
        const int32_t dr = r - int32_t(channelOf(colours[i], 16));
        const int32_t dg = g - int32_t(channelOf(colours[i], 8));
        const int32_t db = b - int32_t(channelOf(colours[i], 0));
        const int32_t distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

int32_t clampChannel(int32_t value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

// Floyd-Steinberg error diffusion onto the palette. Wine's converter maps to an indexed
// format by nearest colour whatever dither type it is given, so the hook diffuses the
// error itself. Nearest entries are remembered for each 5-5-5 cell of colours.
void diffuseOntoPalette(const QuantizerInput& input, const std::vector<WICColor>& colours, uint8_t* indices) {
    std::vector<int16_t> cellEntry(32768, -1);
    const size_t width = size_t(input.width);
    // The error carried to this row and the next, three channels a pixel, one pixel of
    // margin on each side.
    std::vector<int32_t> here(3 * (width + 2), 0);
    std::vector<int32_t> below(3 * (width + 2), 0);
    for (int32_t y = 0; y < input.height; ++y) {
        std::fill(below.begin(), below.end(), 0);
        for (size_t x = 0; x < width; ++x) {
            const uint8_t* rgba = &input.rgba[4 * (size_t(y) * width + x)];
            int32_t wanted[3];
            for (int c = 0; c < 3; ++c) wanted[c] = clampChannel(rgba[c] + here[3 * (x + 1) + c] / 16);
            const size_t cell = size_t(wanted[0] >> 3) << 10 | size_t(wanted[1] >> 3) << 5 | size_t(wanted[2] >> 3);
            if (cellEntry[cell] < 0) cellEntry[cell] = int16_t(nearestEntry(colours, wanted[0], wanted[1], wanted[2]));
            const size_t entry = size_t(cellEntry[cell]);
            indices[size_t(y) * width + x] = uint8_t(entry);
            const int32_t got[3] = {int32_t(channelOf(colours[entry], 16)), int32_t(channelOf(colours[entry], 8)),
                                    int32_t(channelOf(colours[entry], 0))};
            for (int c = 0; c < 3; ++c) {
                const int32_t error = wanted[c] - got[c];
                here[3 * (x + 2) + c] += 7 * error;
                below[3 * x + c] += 3 * error;
                below[3 * (x + 1) + c] += 5 * error;
                below[3 * (x + 2) + c] += error;
            }
        }
        here.swap(below);
    }
}

void reportProgress(const QuantizeSettings* settings, float percent) {
    if (settings != nullptr && settings->progress != nullptr) settings->progress(settings->progressContext, percent);
}

void copyPalette(const std::vector<WICColor>& colours, QuantizerOutput* output) {
    output->paletteCount = uint32_t(colours.size());
    for (size_t i = 0; i < colours.size(); ++i)
        output->palette[i] = RGBQUAD{BYTE(colours[i]), BYTE(colours[i] >> 8), BYTE(colours[i] >> 16), 0};
}

}  // namespace

int32_t quantizeWithWic(void* context, const QuantizerInput* input, QuantizerOutput* output) {
    if (input->bitsPerPixel < 1 || input->bitsPerPixel > 8 || input->width <= 0 || input->height <= 0)
        return QUANTIZE_BAD_INPUT;
    const auto* settings = static_cast<const QuantizeSettings*>(context);
    const bool dither = settings != nullptr && settings->dither != 0;
    ComSession com;
    Held<IWICImagingFactory> factory;
    Held<IWICBitmap> source;
    Held<IWICPalette> palette;
    std::vector<uint8_t> pixels = bgrxPixels(*input);
    HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                      reinterpret_cast<void**>(factory.out()));
    if (SUCCEEDED(result))
        result = factory->CreateBitmapFromMemory(UINT(input->width), UINT(input->height), GUID_WICPixelFormat32bppBGR,
                                                 4 * UINT(input->width), UINT(pixels.size()), pixels.data(),
                                                 source.out());
    if (SUCCEEDED(result)) result = factory->CreatePalette(palette.out());
    // 2 colours at the least, as for a 1-bit request; no transparent entry is wanted.
    const UINT colours = UINT(1) << (input->bitsPerPixel < 1 ? 1 : input->bitsPerPixel);
    if (SUCCEEDED(result)) result = palette->InitializeFromBitmap(source.pointer, colours < 2 ? 2 : colours, FALSE);
    // WIC's palette and nearest mapping, the entries centred on their pixels, then the
    // final mapping onto the centred entries.
    int32_t mapped = resultOf(result);
    reportProgress(settings, 40);
    if (mapped == 1) mapped = mapPixels(factory.pointer, source.pointer, palette.pointer, *input, output);
    std::vector<WICColor> entries;
    if (mapped == 1) mapped = readColours(palette.pointer, &entries);
    if (mapped == 1) {
        centreEntries(*input, output->indices, &entries);
        mapped = resultOf(palette->InitializeCustom(entries.data(), UINT(entries.size())));
    }
    reportProgress(settings, 70);
    if (mapped == 1 && dither) diffuseOntoPalette(*input, entries, output->indices);
    if (mapped == 1 && !dither) mapped = mapPixels(factory.pointer, source.pointer, palette.pointer, *input, output);
    if (mapped == 1) copyPalette(entries, output);
    reportProgress(settings, 100);
    return mapped;
}
