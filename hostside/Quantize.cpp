#include "hostside/Quantize.h"

#include <libimagequant.h>

namespace {

struct Quantization {
    const QuantizeSettings* settings = nullptr;
    float progressBase = 0;  // the palette is the first half of the work, the mapping the second
    liq_attr* attributes = nullptr;
    liq_image* image = nullptr;
    liq_result* result = nullptr;
};

int32_t resultOf(liq_error error) {
    switch (error) {
    case LIQ_OK: return 1;
    case LIQ_OUT_OF_MEMORY: return QUANTIZE_OUT_OF_MEMORY;
    case LIQ_VALUE_OUT_OF_RANGE:
    case LIQ_INVALID_POINTER:
    case LIQ_UNSUPPORTED:
    case LIQ_BUFFER_TOO_SMALL: return QUANTIZE_BAD_INPUT;
    default: return QUANTIZE_FAILED;
    }
}

// libimagequant's speed, 1 (slowest) to 10. Measured on 4096 x 4096 photos (bench/clp):
// at 10 a whole save takes a third of the time it takes at the default of 4, at 0.4 dB
// less PSNR without dithering, still above pngquant's default output.
constexpr int kSpeed = 10;

int progressOf(float percent, void* user) {
    const auto* q = static_cast<const Quantization*>(user);
    q->settings->progress(q->settings->progressContext, q->progressBase + percent / 2);
    return 1;  // go on
}

bool reportsProgress(const Quantization& q) { return q.settings != nullptr && q.settings->progress != nullptr; }

int32_t startQuantization(const QuantizerInput& input, Quantization* q) {
    if (input.bitsPerPixel < 1 || input.bitsPerPixel > 8) return QUANTIZE_BAD_INPUT;
    q->attributes = liq_attr_create();
    if (q->attributes == nullptr) return QUANTIZE_OUT_OF_MEMORY;
    // libimagequant takes no fewer than 2 colours; a 1-bit request gets exactly 2.
    int32_t result = resultOf(liq_set_max_colors(q->attributes, 1 << input.bitsPerPixel));
    if (result == 1) result = resultOf(liq_set_speed(q->attributes, kSpeed));
    if (result != 1) return result;
    if (reportsProgress(*q)) liq_attr_set_progress_callback(q->attributes, progressOf, q);
    q->image = liq_image_create_rgba(q->attributes, input.rgba, input.width, input.height, 0);
    return q->image != nullptr ? 1 : QUANTIZE_BAD_INPUT;
}

int32_t mapPixels(const QuantizerInput& input, const QuantizeSettings* settings, Quantization* q,
                  QuantizerOutput* output) {
    int32_t result = resultOf(liq_image_quantize(q->image, q->attributes, &q->result));
    if (result != 1) return result;
    q->progressBase = 50;
    if (reportsProgress(*q)) liq_result_set_progress_callback(q->result, progressOf, q);
    // liq's own default is full dithering; the tool asks for it explicitly.
    const bool dither = settings != nullptr && settings->dither != 0;
    result = resultOf(liq_set_dithering_level(q->result, dither ? 1.0f : 0.0f));
    if (result != 1) return result;
    const size_t pixels = size_t(input.width) * size_t(input.height);
    return resultOf(liq_write_remapped_image(q->result, q->image, output->indices, pixels));
}

// The palette as it stands after mapping, which may refine it.
void copyPalette(liq_result* result, QuantizerOutput* output) {
    const liq_palette* palette = liq_get_palette(result);
    output->paletteCount = palette->count;
    for (uint32_t i = 0; i < palette->count; ++i)
        output->palette[i] = RGBQUAD{palette->entries[i].b, palette->entries[i].g, palette->entries[i].r, 0};
}

}  // namespace

int32_t quantizeWithImageQuant(void* context, const QuantizerInput* input, QuantizerOutput* output) {
    const auto* settings = static_cast<const QuantizeSettings*>(context);
    Quantization q;
    q.settings = settings;
    int32_t result = startQuantization(*input, &q);
    if (result == 1) result = mapPixels(*input, settings, &q, output);
    if (result == 1) copyPalette(q.result, output);
    if (q.result != nullptr) liq_result_destroy(q.result);
    if (q.image != nullptr) liq_image_destroy(q.image);
    if (q.attributes != nullptr) liq_attr_destroy(q.attributes);
    return result;
}
