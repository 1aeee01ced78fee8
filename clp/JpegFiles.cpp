// JPEG input through libjpeg-turbo.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "clp/InputFormats.h"

namespace clp {
namespace {

// libjpeg's errors end in a longjmp back to the function that called setjmp; the message is
// kept for the caller.
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool endedEarly;
};

void onJpegError(j_common_ptr info) {
    auto* failure = reinterpret_cast<JpegFailure*>(info->err);
    (*info->err->format_message)(info, failure->message);
    std::longjmp(failure->jump, 1);
}

// Warnings are kept quiet, as other readers keep them, but for a file that ends inside the
// picture: libjpeg fills the rest with grey, which is no picture of the file.
void onJpegMessage(j_common_ptr info, int level) {
    auto* failure = reinterpret_cast<JpegFailure*>(info->err);
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) failure->endedEarly = true;
}

// The most memory libjpeg may take besides the picture itself: progressive files keep every
// coefficient of the picture until the last scan.
constexpr long kJpegWorkingMemory = long(kLargestRaster);

// CMYK as Adobe's writers store it, inverted: each colour is its ink times the black.
void cmykRowToRgb(const uint8_t* cmyk, uint32_t width, uint8_t* rgb) {
    for (uint32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3)
        for (int c = 0; c < 3; ++c) rgb[c] = uint8_t((uint32_t(cmyk[c]) * cmyk[3] + 127) / 255);
}

void greyRowToRgb(const uint8_t* grey, uint32_t width, uint8_t* rgb) {
    for (uint32_t x = 0; x < width; ++x, rgb += 3) rgb[0] = rgb[1] = rgb[2] = grey[x];
}

// Between setjmp and the end only plain data and the caller's objects are touched, so the
// longjmp skips no destructor.
bool readPicture(jpeg_decompress_struct* info, JpegFailure* failure, const std::vector<uint8_t>& file, Raster* raster,
                 std::vector<uint8_t>* row, std::string* problem) {
    if (setjmp(failure->jump) != 0) return false;
    jpeg_create_decompress(info);
    info->mem->max_memory_to_use = kJpegWorkingMemory;
    jpeg_mem_src(info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(info, TRUE);
    const bool inks = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    const bool grey = info->jpeg_color_space == JCS_GRAYSCALE;
    info->out_color_space = inks ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
    if (!rasterSizeIsAllowed(info->image_width, info->image_height, 3)) {
        *problem = rasterLimitText(info->image_width, info->image_height, 3);
        return false;
    }
    jpeg_start_decompress(info);
    const uint32_t width = info->output_width;
    shapeRaster(*raster, int32_t(width), int32_t(info->output_height), 0);
    row->assign(size_t(width) * size_t(info->output_components), 0);
    while (info->output_scanline < info->output_height) {
        uint8_t* out = raster->pixels.data() + size_t(info->output_scanline) * width * 3;
        JSAMPROW rows[1] = {inks || grey ? row->data() : out};
        jpeg_read_scanlines(info, rows, 1);
        if (inks) cmykRowToRgb(row->data(), width, out);
        if (grey) greyRowToRgb(row->data(), width, out);
    }
    jpeg_finish_decompress(info);
    if (failure->endedEarly) *problem = "the file ends inside the picture";
    return !failure->endedEarly;
}

}  // namespace

bool decodeJpeg(const std::vector<uint8_t>& file, Raster* raster, std::string* problem) {
    jpeg_decompress_struct info;
    JpegFailure failure;
    std::memset(&info, 0, sizeof info);
    std::memset(&failure, 0, sizeof failure);
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = onJpegError;
    failure.manager.emit_message = onJpegMessage;
    std::vector<uint8_t> row;
    const bool read = readPicture(&info, &failure, file, raster, &row, problem);
    jpeg_destroy_decompress(&info);
    if (!read && problem->empty() && failure.manager.msg_code == JERR_NO_BACKING_STORE)
        *problem = "decoding it takes more than the " + std::to_string(kJpegWorkingMemory >> 20) +
                   " MiB of working memory this tool gives libjpeg";
    else if (!read && problem->empty())
        *problem = failure.message[0] != '\0' ? failure.message : "libjpeg has no memory";
    return read;
}

}  // namespace clp
