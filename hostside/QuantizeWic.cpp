#include "hostside/QuantizeWic.h"

#include <windows.h>
#include <wincodec.h>

#include <vector>

namespace {

// A COM interface pointer released when it goes out of scope.
template <typename Interface>
struct Held {
    Interface* pointer = nullptr;
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (pointer != nullptr) pointer->Release();
    }
    Interface* operator->() const { return pointer; }
    Interface** out() { return &pointer; }
};

struct ComSession {
    HRESULT started = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ComSession() = default;
    ComSession(const ComSession&) = delete;
    ComSession& operator=(const ComSession&) = delete;
    ~ComSession() {
        if (SUCCEEDED(started)) CoUninitialize();
    }
};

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

int32_t mapPixels(IWICImagingFactory* factory, IWICBitmap* source, IWICPalette* palette, bool dither,
                  const QuantizerInput& input, QuantizerOutput* output) {
    Held<IWICFormatConverter> converter;
    HRESULT result = factory->CreateFormatConverter(converter.out());
    if (SUCCEEDED(result))
        result = converter->Initialize(source, GUID_WICPixelFormat8bppIndexed,
                                       dither ? WICBitmapDitherTypeErrorDiffusion : WICBitmapDitherTypeNone, palette,
                                       0.0, WICBitmapPaletteTypeCustom);
    const UINT stride = UINT(input.width);
    if (SUCCEEDED(result))
        result = converter->CopyPixels(nullptr, stride, stride * UINT(input.height), output->indices);
    return resultOf(result);
}

int32_t copyPalette(IWICPalette* palette, QuantizerOutput* output) {
    WICColor colours[256] = {};
    UINT count = 0;
    const HRESULT result = palette->GetColors(256, colours, &count);
    if (FAILED(result)) return resultOf(result);
    output->paletteCount = count;
    for (UINT i = 0; i < count; ++i)
        output->palette[i] = RGBQUAD{BYTE(colours[i]), BYTE(colours[i] >> 8), BYTE(colours[i] >> 16), 0};
    return 1;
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
    int32_t mapped = resultOf(result);
    if (mapped == 1) mapped = mapPixels(factory.pointer, source.pointer, palette.pointer, dither, *input, output);
    if (mapped == 1) mapped = copyPalette(palette.pointer, output);
    return mapped;
}
