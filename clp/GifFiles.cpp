// GIF input through giflib: the first image of the file, on its logical screen.
#include <algorithm>
#include <cstring>

#include <gif_lib.h>

#include "clp/InputFormats.h"

namespace clp {
namespace {

struct ReadCursor {
    const std::vector<uint8_t>* file;
    size_t offset;
};

int readFromMemory(GifFileType* gif, GifByteType* out, int length) {
    auto* cursor = static_cast<ReadCursor*>(gif->UserData);
    const size_t count = std::min(size_t(length < 0 ? 0 : length), cursor->file->size() - cursor->offset);
    std::memcpy(out, cursor->file->data() + cursor->offset, count);
    cursor->offset += count;
    return int(count);
}

// The reads come from memory: a failed one is the end of the file.
std::string gifProblem(int error) {
    if (error == D_GIF_ERR_READ_FAILED) return "the file ends inside the picture";
    const char* text = GifErrorString(error);
    return text != nullptr ? text : "not a GIF file giflib can read";
}

// The transparent index of the graphic control block in front of the image, or -1.
bool skipExtension(GifFileType* gif, int* transparent) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
        GraphicsControlBlock control;
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) *transparent = control.TransparentColor;
    }
    while (block != nullptr)
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
    return true;
}

// An interlaced image stores every 8th row from 0, every 8th from 4, every 4th from 2,
// then every 2nd from 1.
int32_t storedRowToPictureRow(int32_t stored, int32_t height, bool interlaced) {
    if (!interlaced) return stored;
    const int32_t starts[4] = {0, 4, 2, 1};
    const int32_t steps[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        const int32_t rows = height > starts[pass] ? (height - starts[pass] + steps[pass] - 1) / steps[pass] : 0;
        if (stored < rows) return starts[pass] + stored * steps[pass];
        stored -= rows;
    }
    return height;
}

// The image's rows onto the screen, which is white where the image does not reach and
// where it is transparent.
bool readImage(GifFileType* gif, int transparent, Raster* raster, std::string* problem) {
    const GifImageDesc& image = gif->Image;
    const ColorMapObject* colours = image.ColorMap != nullptr ? image.ColorMap : gif->SColorMap;
    if (colours == nullptr) {
        *problem = "the image has no colour table";
        return false;
    }
    const int32_t screenWidth = gif->SWidth > 0 ? gif->SWidth : image.Width;
    const int32_t screenHeight = gif->SHeight > 0 ? gif->SHeight : image.Height;
    if (image.Width <= 0 || image.Height <= 0 || screenWidth <= 0 || screenHeight <= 0) {
        *problem = "the picture has no pixels";
        return false;
    }
    if (!rasterSizeIsAllowed(uint32_t(screenWidth), uint32_t(screenHeight), 3)) {
        *problem = rasterLimitText(uint32_t(screenWidth), uint32_t(screenHeight), 3);
        return false;
    }
    shapeRaster(*raster, screenWidth, screenHeight, 0);
    std::fill(raster->pixels.begin(), raster->pixels.end(), uint8_t(255));
    std::vector<GifPixelType> line(size_t(image.Width));
    for (int32_t stored = 0; stored < image.Height; ++stored) {
        if (DGifGetLine(gif, line.data(), image.Width) != GIF_OK) {
            *problem = gifProblem(gif->Error);
            return false;
        }
        const int32_t y = image.Top + storedRowToPictureRow(stored, image.Height, image.Interlace);
        if (y >= screenHeight) continue;
        for (int32_t x = 0; x < image.Width && image.Left + x < screenWidth; ++x) {
            const int index = line[size_t(x)];
            if (index == transparent || index >= colours->ColorCount) continue;
            uint8_t* out = &raster->pixels[(size_t(y) * size_t(screenWidth) + size_t(image.Left + x)) * 3];
            out[0] = colours->Colors[index].Red;
            out[1] = colours->Colors[index].Green;
            out[2] = colours->Colors[index].Blue;
        }
    }
    return true;
}

// The records up to the first image: extensions, whose last graphic control block says
// which index is transparent.
bool readFirstImage(GifFileType* gif, Raster* raster, std::string* problem) {
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) != GIF_OK) break;
        if (record == TERMINATE_RECORD_TYPE) {
            *problem = "the file holds no image";
            return false;
        }
        if (record == EXTENSION_RECORD_TYPE && !skipExtension(gif, &transparent)) break;
        if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_OK) break;
            return readImage(gif, transparent, raster, problem);
        }
    }
    *problem = gifProblem(gif->Error);
    return false;
}

}  // namespace

bool decodeGif(const std::vector<uint8_t>& file, Raster* raster, std::string* problem) {
    ReadCursor cursor = {&file, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&cursor, readFromMemory, &error);
    if (gif == nullptr) {
        *problem = gifProblem(error);
        return false;
    }
    const bool read = readFirstImage(gif, raster, problem);
    DGifCloseFile(gif, &error);
    return read;
}

}  // namespace clp
