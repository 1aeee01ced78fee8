// Run-length bitmap entries, through the host's in-memory decoder.
#include "Common/RleEntry.h"

#include "Common/Tags.h"
#include "host/Kernel.h"

namespace {

// What a run-length entry holds while it is decoded and delivered.
struct RleDecoding {
    BitmapDescriptor* record;
    bool imageMade;  // decodeFromMemory filled the record
    uint8_t* memoryFile;
    uint8_t* rowBuffer;
    bool rowAccess;
    int32_t outcome;  // for hostReleaseBitmap
};

void releaseRleDecoding(RleDecoding* held) {
    if (held->rowAccess) hostReleaseBitmap(held->record, ROW_ACCESS_RELEASE_MODE, held->outcome);
    if (held->imageMade) hostFreeBitmap(held->record);
    if (held->record != nullptr) hostFree(held->record, __LINE__, kClptoolsTag);
    if (held->memoryFile != nullptr) hostFree(held->memoryFile, __LINE__, kClptoolsTag);
    if (held->rowBuffer != nullptr) hostFree(held->rowBuffer, __LINE__, kClptoolsTag);
}

// Where the stream begins in the in-memory file: behind the file header, the header as
// long as it is and the colour table. A header too long for any file leaves it past the
// end, where the decoder refuses it.
uint32_t rleStreamOffset(const DibLayout& layout, int16_t colours) {
    const uint64_t offset = uint64_t{BITMAP_FILE_HEADER_SIZE} + layout.paletteOffset +
                            4 * uint64_t{colourEntries(colours)};
    return offset > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(offset);
}

// The whole payload behind a BITMAPFILEHEADER, as the host's BMP decoder takes it.
int32_t wrapAsBmpFile(int32_t file, const ClpFormatEntry& entry, const DibLayout& layout,
                      int16_t colours, RleDecoding* held, uint32_t* fileSize) {
    seekFromStart(file, entry.dataOffset);
    if (!addSize(entry.dataLength, BITMAP_FILE_HEADER_SIZE, fileSize)) return RC_OUT_OF_MEMORY;
    held->memoryFile = static_cast<uint8_t*>(hostAlloc(*fileSize, 1, __LINE__, kClptoolsTag));
    if (held->memoryFile == nullptr) return RC_OUT_OF_MEMORY;
    uint8_t* bmp = held->memoryFile;
    bmp[0] = 'B';
    bmp[1] = 'M';
    writeLe32(bmp, 2, *fileSize);
    writeLe32(bmp, 10, rleStreamOffset(layout, colours));
    // The count is not looked at: bytes past the file's end stay zero for the decoder.
    hostFileRead(file, bmp + BITMAP_FILE_HEADER_SIZE, entry.dataLength);
    return RC_OK;
}

// Rows are counted by the entry's header, and copied only when they are the host's size.
int32_t copyDecodedRows(LoadRequest* request, RleDecoding* held, uint32_t rowCount,
                        int32_t bytesPerRow) {
    hostAccessBitmap(held->record, ROW_ACCESS_OPEN_MODE);
    held->rowAccess = true;
    for (uint32_t i = 0; i < rowCount; ++i) {
        if (held->record->bytesPerRow != bytesPerRow ||
            hostGetBitmapRow(held->record, held->rowBuffer, static_cast<int32_t>(i),
                             static_cast<uint32_t>(bytesPerRow)) != bytesPerRow) {
            held->outcome = 0;
            return RC_READ_FAILED;
        }
        const int32_t result = deliverRow(request, held->rowBuffer, i, rowCount);
        if (result != RC_OK) {
            held->outcome = result;
            return result;
        }
    }
    held->outcome = 1;
    return RC_OK;
}

// A top-down entry goes to the decoder as stored; should the decoder take it, its rows are
// counted as |biHeight|, in the decoded image's order.
int32_t decodeAndDeliver(LoadRequest* request, int32_t file, const ClpFormatEntry& entry,
                         const DibLayout& layout, int16_t colours, DibPalette palette,
                         RleDecoding* held) {
    uint32_t fileSize = 0;
    int32_t result = wrapAsBmpFile(file, entry, layout, colours, held, &fileSize);
    if (result != RC_OK) return result;
    result = request->decodeFromMemory(held->memoryFile, held->record, BITMAP_DESCRIPTOR_SIZE,
                                       DECODE_FIRST_IMAGE, DECODE_IMAGE_COUNT, fileSize, nullptr,
                                       nullptr);
    if (result != RC_OK) return result;
    held->imageMade = true;
    setEntryCodes(request->bitmap, palette, colours);
    const int32_t bytesPerRow = request->bitmap->bytesPerRow;
    held->rowBuffer = static_cast<uint8_t*>(
        hostAlloc(static_cast<uint32_t>(bytesPerRow), 1, __LINE__, kClptoolsTag));
    if (held->rowBuffer == nullptr) return RC_OUT_OF_MEMORY;
    return copyDecodedRows(request, held, layout.height, bytesPerRow);
}

}  // namespace

// The host decodes the entry wrapped as a BMP file; its rows are then copied out one by one.
int32_t loadRleDibRows(LoadRequest* request, int32_t file, const ClpFormatEntry& entry,
                       const DibLayout& layout, int16_t colours, DibPalette palette) {
    RleDecoding held{};
    held.record =
        static_cast<BitmapDescriptor*>(hostAlloc(BITMAP_DESCRIPTOR_SIZE, 1, __LINE__, kClptoolsTag));
    if (held.record == nullptr) return RC_OUT_OF_MEMORY;
    const int32_t result = decodeAndDeliver(request, file, entry, layout, colours, palette, &held);
    releaseRleDecoding(&held);
    return result;
}
