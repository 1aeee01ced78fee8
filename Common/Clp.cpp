// The filter's three entry points and their drivers.
#include "Common/clptools.h"
#include "host/Filter.h"

// ==== inspection ====

// Describes the first entry that can be an image; the host's handle stays open.
extern "C" CLPFILTER_API int32_t HOSTAPI fltInfo(InfoRequest* request) {
    ClpFileHeader header{};
    const int32_t result = checkFileHeader(request->fileHandle, &header);
    if (result != RC_OK) return result;
    return findImageEntry(request, header);
}

// ==== loading ====

namespace {

bool isLoadableDepth(int32_t bitsPerPixel) {
    return bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 16 ||
           bitsPerPixel == 24;
}

// What one load holds. Given back once, in this order: file, directory, palette.
struct LoadResources {
    int32_t file;
    uint8_t* directory;
    DibPalette palette;
};

void releasePalette(DibPalette* palette) {
    if (palette->entries != nullptr) hostFree(palette->entries, __LINE__, CLP_TAG);
    *palette = DibPalette{nullptr, 0};
}

// The P entries right behind the 40-byte header, whatever the entry's colour count says.
// RGBQUAD is four single bytes, so the file's bytes are its layout.
int32_t readDibPalette(int32_t file, const ClpFormatEntry& entry, uint16_t bitCount,
                       DibPalette* palette) {
    const uint32_t count = dibPaletteSize(bitCount);
    if (count == 0) return RC_OK;
    palette->entries = static_cast<RGBQUAD*>(hostAlloc(count, sizeof(RGBQUAD), __LINE__, CLP_TAG));
    if (palette->entries == nullptr) return RC_OUT_OF_MEMORY;
    palette->count = count;
    return readAt(file, static_cast<uint64_t>(entry.dataOffset) + BITMAP_INFO_HEADER_SIZE,
                  palette->entries, count * sizeof(RGBQUAD));
}

// Header, palette, colour count, then the decoder the compression asks for. The palette is
// left in `palette` for the caller to give back.
int32_t loadBitmapEntry(LoadRequest* request, int32_t file, const ClpFormatEntry& entry,
                        DibPalette* palette) {
    uint8_t header[BITMAP_INFO_HEADER_SIZE];
    int32_t result = readAt(file, entry.dataOffset, header, BITMAP_INFO_HEADER_SIZE);
    if (result != RC_OK) return result;
    result = readDibPalette(file, entry, readLe16(header, BIH_BIT_COUNT), palette);
    if (result != RC_OK) return result;
    const int16_t colours = dibColourCount(header);
    switch (readLe32(header, BIH_COMPRESSION)) {
    case BI_RGB:
        return loadDibRows(request, file, entry, header, colours, *palette);
    case BI_BITFIELDS:
        if (request->bitmap->bitsPerPixel != 16 && request->bitmap->bitsPerPixel != 32)
            return RC_UNSUPPORTED_DEPTH;
        return loadDibRows(request, file, entry, header, colours, *palette);
    case BI_RLE8:
    case BI_RLE4:
        return loadRleDibRows(request, file, entry, header, colours, *palette);
    default:
        return RC_BAD_COMPRESSION;
    }
}

// Every usable entry in directory order; the first result other than RC_OK ends the load.
int32_t loadEntries(LoadRequest* request, LoadResources* held) {
    ClpFileHeader header{};
    int32_t result = checkFileHeader(held->file, &header);
    if (result != RC_OK) return result;
    held->directory = static_cast<uint8_t*>(
        hostAlloc(header.formatCount, CLP_FORMAT_ENTRY_SIZE, __LINE__, CLP_TAG));
    if (held->directory == nullptr) return RC_OUT_OF_MEMORY;
    result = readFormatDirectory(header.formatCount, held->directory, held->file);
    for (uint32_t i = 0; result == RC_OK && i < header.formatCount; ++i) {
        const ClpFormatEntry entry = decodeFormatEntry(held->directory + CLP_FORMAT_ENTRY_SIZE * i);
        if (entry.formatId == CF_TEXT) {
            result = renderTextEntry(request, held->file, entry);
        } else if (entry.formatId == CF_DIB) {
            result = loadBitmapEntry(request, held->file, entry, &held->palette);
            // Each entry reads a palette of its own.
            if (result == RC_OK) releasePalette(&held->palette);
        }
    }
    return result;
}

}  // namespace

extern "C" CLPFILTER_API int32_t HOSTAPI fltLoad(LoadRequest* request) {
    if (!isLoadableDepth(request->bitmap->bitsPerPixel)) return RC_UNSUPPORTED_DEPTH;
    if (request->fileName == nullptr) return RC_NO_FILE_NAME;
    LoadResources held{hostFileOpen(request->fileName, FILE_OPEN_READ_ONLY, FILE_MODE_READABLE),
                       nullptr, DibPalette{nullptr, 0}};
    if (held.file == INVALID_FILE_HANDLE) return RC_OPEN_FAILED;
    const int32_t result = loadEntries(request, &held);
    hostFileClose(held.file);
    if (held.directory != nullptr) hostFree(held.directory, __LINE__, CLP_TAG);
    releasePalette(&held.palette);
    return result;
}

// ==== saving ====
extern "C" CLPFILTER_API int32_t HOSTAPI fltSave(SaveRequest*) { return RC_FAILURE; }
