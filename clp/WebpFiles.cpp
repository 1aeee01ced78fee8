// WebP input through libwebp: a still picture by its decoder, an animation's first frame
// by the animation decoder, which lays it on the canvas.
#include <cstring>

#include <webp/decode.h>
#include <webp/demux.h>

#include "clp/InputFormats.h"

namespace clp {
namespace {

// Expects straight alpha, which both callers ask libwebp for: MODE_RGBA here and
// WebPDecodeRGBAInto for still pictures. Premultiplied colours would have their alpha applied
// twice.
void rgbaToRgb(const uint8_t* rgba, size_t count, uint8_t* rgb) {
    for (size_t i = 0; i < count; ++i, rgba += 4, rgb += 3)
        for (int c = 0; c < 3; ++c) rgb[c] = overWhite(rgba[c], rgba[3]);
}

// Both decoding paths pass through here before any pixel memory is taken, because the sizes come
// from the file. The limit is checked ahead of the casts to int32_t and the allocation in
// shapeRaster. On success the raster has three bytes a pixel and no palette.
bool shapeFor(uint32_t width, uint32_t height, Raster* raster, std::string* problem) {
    if (width == 0 || height == 0) {
        *problem = "the picture has no pixels";
        return false;
    }
    if (!rasterSizeIsAllowed(width, height, 3)) {
        *problem = rasterLimitText(width, height, 3);
        return false;
    }
    shapeRaster(*raster, int32_t(width), int32_t(height), 0);
    return true;
}

bool readFirstFrame(const std::vector<uint8_t>& file, Raster* raster, std::string* problem) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        *problem = "libwebp is not the version the tool was built with";
        return false;
    }
    // Set after the init call, which fills in the defaults and would overwrite it.
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    // Only points at the file's bytes, so `file` must stay unchanged until the decoder is deleted.
    const WebPData data = {file.data(), file.size()};
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    WebPAnimInfo info;
    bool read = decoder != nullptr && WebPAnimDecoderGetInfo(decoder, &info);
    if (!read) *problem = "the animation cannot be read";
    // The short circuit matters: `info` is filled in only when the calls above succeeded.
    read = read && shapeFor(info.canvas_width, info.canvas_height, raster, problem);
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    // One call is enough: it draws the first frame on a buffer of the full canvas size, even where
    // the frame itself is smaller.
    if (read && !WebPAnimDecoderGetNext(decoder, &canvas, &timestamp)) {
        *problem = "the first frame cannot be decoded";
        read = false;
    }
    // The canvas belongs to the decoder, so its pixels are converted before the decoder is
    // deleted.
    if (read) rgbaToRgb(canvas, size_t(info.canvas_width) * info.canvas_height, raster->pixels.data());
    // Also reached when the decoder could not be made; libwebp accepts null here.
    WebPAnimDecoderDelete(decoder);
    return read;
}

const char* statusText(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "libwebp has no memory";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "the file uses a feature libwebp does not read";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "the file ends inside the picture";
    default: return "the picture data is damaged";
    }
}

}  // namespace

bool decodeWebp(const std::vector<uint8_t>& file, Raster* raster, std::string* problem) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &features);
    if (status != VP8_STATUS_OK) {
        *problem = statusText(status);
        return false;
    }
    // libwebp's plain decoding functions refuse animated files, so these have to leave before
    // them.
    if (features.has_animation) return readFirstFrame(file, raster, problem);
    if (!shapeFor(uint32_t(features.width), uint32_t(features.height), raster, problem)) return false;
    const auto width = uint32_t(features.width);
    const size_t pixels = size_t(width) * uint32_t(features.height);
    // An opaque picture goes straight into the raster; one with alpha through a copy.
    if (!features.has_alpha) {
        // The stride is exactly three bytes a pixel, since the raster's rows follow one another
        // without padding. Null is libwebp's sign of failure.
        if (WebPDecodeRGBInto(file.data(), file.size(), raster->pixels.data(), raster->pixels.size(), int(width * 3)) !=
            nullptr)
            return true;
        *problem = "the picture data is damaged";
        return false;
    }
    std::vector<uint8_t> rgba(pixels * 4);
    if (WebPDecodeRGBAInto(file.data(), file.size(), rgba.data(), rgba.size(), int(width * 4)) == nullptr) {
        *problem = "the picture data is damaged";
        return false;
    }
    rgbaToRgb(rgba.data(), pixels, raster->pixels.data());
    return true;
}

}  // namespace clp
