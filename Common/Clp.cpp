// The filter's three entry points and their drivers.
#include "Common/DibEntry.h"
#include "Common/Directory.h"
#include "Common/Rle8Encoder.h"
#include "Common/RleEntry.h"
#include "Common/SaveHead.h"
#include "Common/Tags.h"
#include "Common/TextEntry.h"
#include "host/Filter.h"
#include "host/Kernel.h"
#include "host/ResultCodes.h"

// ==== inspection ====

namespace {

// Reads entries one at a time up to the first one that can be an image, and describes it.
int32_t walkDirectory(InfoRequest* request, uint32_t count, uint8_t* table) {
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* slot = table + CLP_FORMAT_ENTRY_SIZE * i;
        if (!readExact(request->fileHandle, slot, CLP_FORMAT_ENTRY_SIZE)) return RC_READ_FAILED;
        const ClpFormatEntry entry = decodeFormatEntry(slot);
        if (entry.formatId != CF_TEXT && entry.formatId != CF_DIB) continue;
        const int32_t result = entry.formatId == CF_TEXT ? measureTextEntry(request, entry)
                                                         : describeDibEntry(request, entry);
        if (result == RC_OK) request->imageInfo->formatCode = CLP_FORMAT_CODE;
        return result;
    }
    return RC_NOT_THIS_FORMAT;
}

int32_t findImageEntry(InfoRequest* request, const ClpFileHeader& header) {
    const uint32_t count = header.formatCount;
    uint8_t* table =
        static_cast<uint8_t*>(hostAlloc(count, CLP_FORMAT_ENTRY_SIZE, __LINE__, kClpTag));
    if (table == nullptr) return RC_OUT_OF_MEMORY;
    seekFromStart(request->fileHandle, CLP_FILE_HEADER_SIZE);
    const int32_t result = walkDirectory(request, count, table);
    hostFree(table, __LINE__, kClpTag);
    return result;
}

}  // namespace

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
    if (palette->entries != nullptr) hostFree(palette->entries, __LINE__, kClpTag);
    *palette = DibPalette{nullptr, 0};
}

// A core header's colour entries are three bytes (blue, green, red), read into the front
// of the buffer. They are spread to RGBQUADs from the last one down, so that none is
// overwritten before it has moved.
void widenColourTriples(RGBQUAD* entries, uint32_t count) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(entries);
    for (uint32_t i = count; i > 0; --i) {
        const uint8_t* triple = bytes + RGB_TRIPLE_SIZE * (i - 1);
        const RGBQUAD quad{triple[0], triple[1], triple[2], 0};
        entries[i - 1] = quad;
    }
}

// The P entries right behind the header, whatever the entry's colour count says. RGBQUAD
// is four single bytes, so the file's bytes of a four-byte table are its layout.
int32_t readDibPalette(int32_t file, const ClpFormatEntry& entry, const DibLayout& layout,
                       DibPalette* palette) {
    const uint32_t count = dibPaletteSize(layout.bitCount);
    if (count == 0) return RC_OK;
    palette->entries = static_cast<RGBQUAD*>(hostAlloc(count, sizeof(RGBQUAD), __LINE__, kClpTag));
    if (palette->entries == nullptr) return RC_OUT_OF_MEMORY;
    palette->count = count;
    const int32_t result = readAt(file, uint64_t{entry.dataOffset} + layout.paletteOffset,
                                  palette->entries, count * layout.paletteEntrySize);
    if (result == RC_OK && layout.paletteEntrySize == RGB_TRIPLE_SIZE)
        widenColourTriples(palette->entries, count);
    return result;
}

// Header, palette, colour count, then the decoder the compression asks for. The palette is
// left in `palette` for the caller to give back.
int32_t loadBitmapEntry(LoadRequest* request, int32_t file, const ClpFormatEntry& entry,
                        DibPalette* palette) {
    DibLayout layout{};
    int32_t result = readDibLayout(file, entry, &layout);
    if (result != RC_OK) return result;
    result = readDibPalette(file, entry, layout, palette);
    if (result != RC_OK) return result;
    const int16_t colours = dibColourCount(layout);
    switch (layout.compression) {
    case BI_RGB:
        return loadDibRows(request, file, entry, layout, colours, *palette);
    case BI_BITFIELDS:
        if (request->bitmap->bitsPerPixel != 16 && request->bitmap->bitsPerPixel != 32)
            return RC_UNSUPPORTED_DEPTH;
        return loadDibRows(request, file, entry, layout, colours, *palette);
    case BI_RLE8:
    case BI_RLE4:
        return loadRleDibRows(request, file, entry, layout, colours, *palette);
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
        hostAlloc(header.formatCount, CLP_FORMAT_ENTRY_SIZE, __LINE__, kClpTag));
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
    if (held.directory != nullptr) hostFree(held.directory, __LINE__, kClpTag);
    releasePalette(&held.palette);
    return result;
}

// ==== saving ====

namespace {

constexpr uint32_t kRle8PayloadStart = BITMAP_INFO_HEADER_SIZE + 4 * 256;

// What prepareConversion hands back; each stays null until it does.
struct Conversion {
    BitmapDescriptor* workBitmap;
    uint8_t* rowBuffer;
    uint8_t* paletteRecord;
    uint32_t flagsCopy;
};

// The rows of the request's bitmap in the order they are written: the picture's bottom
// row first, as a DIB of positive height stores them.
struct RowOrder {
    int32_t count;
    bool bottomUp;
};

RowOrder rowOrderOf(const BitmapDescriptor& bitmap) {
    return RowOrder{bitmap.height > 0 ? bitmap.height : 0, bitmap.rowOrder == ROW_ORDER_BOTTOM_UP};
}

int32_t rowAt(RowOrder order, int32_t position) {
    return order.bottomUp ? position : order.count - 1 - position;
}

bool saveDepthIsAccepted(int32_t bitsPerPixel) {
    return bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 24;
}

bool writeExact(int32_t file, const void* bytes, uint32_t count) {
    const int32_t written = hostFileWrite(file, bytes, count);
    return written >= 0 && static_cast<uint32_t>(written) == count;
}

// Everything before the rows. The first write failing means that the file could not be
// made at all, so it answers RC_CREATE_FAILED.
int32_t writeHeadAndPalette(int32_t file, const uint8_t* head, const SaveRequest& request,
                            const Conversion& conversion) {
    hostFileSeek(file, 0, 0, FILE_SEEK_FROM_START);
    if (!writeExact(file, head, CLP_FILE_HEADER_SIZE)) return RC_CREATE_FAILED;
    if (!writeExact(file, head + CLP_FILE_HEADER_SIZE, CLP_FORMAT_ENTRY_SIZE)) return RC_WRITE_FAILED;
    if (!writeExact(file, head + SAVE_DATA_OFFSET, BITMAP_INFO_HEADER_SIZE)) return RC_WRITE_FAILED;
    const uint32_t paletteSize = savePaletteSize(request.bitsPerPixel);
    if (paletteSize != 0 &&
        !writeExact(file, conversion.paletteRecord + PALETTE_RECORD_ENTRIES_OFFSET, paletteSize))
        return RC_WRITE_FAILED;
    return RC_OK;
}

int32_t supplyRow(const SaveRequest& request, const Conversion& conversion, int32_t row) {
    return request.supplyRow(request.bitmap, conversion.workBitmap, conversion.rowBuffer, row,
                             ROWS_PER_CALL, request.flags, request.conversionParamA,
                             request.conversionParamB, conversion.paletteRecord);
}

int32_t writePlainRows(int32_t file, const SaveRequest& request, const Conversion& conversion) {
    const RowOrder order = rowOrderOf(*request.bitmap);
    const auto rowBytes = static_cast<uint32_t>(conversion.workBitmap->bytesPerRow);
    for (int32_t position = 0; position < order.count; ++position) {
        const int32_t result = supplyRow(request, conversion, rowAt(order, position));
        if (result != RC_OK) return result;
        if (!writeExact(file, conversion.rowBuffer, rowBytes)) return RC_WRITE_FAILED;
    }
    return RC_OK;
}

// Each row encoded on its own into `work` and written at once; `runningLength` grows by
// each encoding. The fix-up stores 32 bits, so a payload that outgrows them ends the save
// with RC_WRITE_FAILED at the row that would overflow, before that row is written.
int32_t writeRle8Rows(int32_t file, const SaveRequest& request, const Conversion& conversion,
                      uint8_t* work, uint64_t* runningLength) {
    const RowOrder order = rowOrderOf(*request.bitmap);
    const auto rowBytes = static_cast<uint32_t>(conversion.workBitmap->bytesPerRow);
    for (int32_t position = 0; position < order.count; ++position) {
        int32_t result = supplyRow(request, conversion, rowAt(order, position));
        if (result != RC_OK) return result;
        uint32_t encodedLength = 0;
        const int32_t lastRow = position == order.count - 1 ? 1 : 0;
        result = encodeRle8Row(work, conversion.rowBuffer, rowBytes, &encodedLength, lastRow);
        if (result != RC_OK) return result;
        *runningLength += encodedLength;
        if (*runningLength > kLargestDataLength) return RC_WRITE_FAILED;
        if (!writeExact(file, work, encodedLength)) return RC_WRITE_FAILED;
    }
    return RC_OK;
}

int32_t patchDataLength(int32_t file, uint64_t dataLength) {
    uint8_t bytes[4];
    writeLe32(bytes, 0, static_cast<uint32_t>(dataLength));
    hostFileSeek(file, SAVE_DATA_LENGTH_POSITION, 0, FILE_SEEK_FROM_START);
    return writeExact(file, bytes, sizeof bytes) ? RC_OK : RC_WRITE_FAILED;
}

// One work buffer for the whole save, freed before the length is patched. It holds
// 2 * bytesPerRow + 2 bytes, the longest encoding of any row: a 4-byte row can take 10.
int32_t writeRle8Payload(int32_t file, const SaveRequest& request, const Conversion& conversion) {
    const auto rowBytes = static_cast<uint32_t>(conversion.workBitmap->bytesPerRow);
    if (rowBytes == UINT32_MAX) return RC_OUT_OF_MEMORY;
    auto* work = static_cast<uint8_t*>(hostAlloc(rowBytes + 1, 2, __LINE__, kClpTag));
    if (work == nullptr) return RC_OUT_OF_MEMORY;
    uint64_t runningLength = kRle8PayloadStart;
    int32_t result = writeRle8Rows(file, request, conversion, work, &runningLength);
    hostFree(work, __LINE__, kClpTag);
    if (result == RC_OK) result = patchDataLength(file, runningLength);
    return result;
}

int32_t writeFileContents(int32_t file, const uint8_t* head, const SaveRequest& request,
                          const Conversion& conversion, bool rle8) {
    const int32_t result = writeHeadAndPalette(file, head, request, conversion);
    if (result != RC_OK) return result;
    return rle8 ? writeRle8Payload(file, request, conversion)
                : writePlainRows(file, request, conversion);
}

int32_t writeClipboardFile(const SaveRequest& request, const Conversion& conversion, bool rle8) {
    uint8_t head[SAVE_HEAD_SIZE] = {};
    const int32_t built = buildFileHead(head, *conversion.workBitmap, request.bitsPerPixel, rle8);
    if (built != RC_OK) return built;
    const int32_t file =
        hostFileOpen(request.fileName, FILE_OPEN_READ_WRITE_CREATE, FILE_MODE_WRITABLE);
    if (file == INVALID_FILE_HANDLE) return RC_CREATE_FAILED;
    const int32_t result = writeFileContents(file, head, request, conversion, rle8);
    hostFileClose(file);
    return result;
}

}  // namespace

// The host converts the bitmap; the filter writes what it hands over. releaseConversion
// is the last step of every exit after prepareConversion, a failed one included.
extern "C" CLPFILTER_API int32_t HOSTAPI fltSave(SaveRequest* request) {
    const bool rle8 = request->formatCode == CLP_RLE_FORMAT_CODE;
    if (rle8 && request->bitsPerPixel != 8) return RC_UNSUPPORTED_DEPTH;
    request->flags |= SAVE_FLAG_SET_BY_FILTER;
    Conversion conversion{nullptr, nullptr, nullptr, request->flags};
    if (!saveDepthIsAccepted(request->bitsPerPixel)) return RC_UNSUPPORTED_DEPTH;
    int32_t result = request->prepareConversion(
        request->bitmap, &conversion.workBitmap, request->bitsPerPixel, &conversion.flagsCopy,
        &conversion.rowBuffer, ROWS_PER_CALL, request->conversionParamA, request->conversionParamB,
        &conversion.paletteRecord);
    if (result >= RC_OK) result = writeClipboardFile(*request, conversion, rle8);
    request->releaseConversion(request->bitmap, &conversion.workBitmap, &conversion.flagsCopy,
                               &conversion.rowBuffer, &conversion.paletteRecord);
    return result;
}
