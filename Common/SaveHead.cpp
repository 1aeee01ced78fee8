// The head of a saved file.
#include "Common/SaveHead.h"

namespace {

constexpr char kDibFormatName[] = "DIB Bitmap";

void buildEntry(uint8_t* entry, uint32_t dataLength) {
    writeLe16(entry, CLP_ENTRY_FORMAT_ID, CF_DIB);
    writeLe32(entry, CLP_ENTRY_DATA_LENGTH, dataLength);
    writeLe32(entry, CLP_ENTRY_DATA_OFFSET, SAVE_DATA_OFFSET);
    // `sizeof` counts the terminating NUL, so 11 bytes go out; the rest of the 79-byte name field
    // stays zero only because the caller zeroed the head.
    for (uint32_t i = 0; i < sizeof kDibFormatName; ++i)
        entry[CLP_ENTRY_FORMAT_NAME + i] = static_cast<uint8_t>(kDibFormatName[i]);
}

// The fields not written here, BIH_CLR_USED among them, keep the head's zeros; zero colours used
// means a full table, which is what savePaletteSize counts.
void buildInfoHeader(uint8_t* info, const BitmapDescriptor& work, uint32_t pixelBytes, bool rle8) {
    writeLe32(info, BIH_SIZE, BITMAP_INFO_HEADER_SIZE);
    writeLe32(info, BIH_WIDTH, static_cast<uint32_t>(work.width));
    writeLe32(info, BIH_HEIGHT, static_cast<uint32_t>(work.height));
    writeLe16(info, BIH_PLANES, 1);
    writeLe16(info, BIH_BIT_COUNT, static_cast<uint16_t>(work.bitsPerPixel));
    writeLe32(info, BIH_COMPRESSION, rle8 ? BI_RLE8 : BI_RGB);
    writeLe32(info, BIH_SIZE_IMAGE, rle8 ? 0 : pixelBytes);
    writeLe32(info, BIH_X_PELS_PER_METER, static_cast<uint32_t>(work.xResolution));
    writeLe32(info, BIH_Y_PELS_PER_METER, static_cast<uint32_t>(work.yResolution));
}

}  // namespace

uint32_t savePaletteSize(int32_t bitsPerPixel) {
    // 8 bits give 4 << 8 = 1024 bytes, 24 bits give 0; the depth must not be negative, as it is a
    // shift count.
    return bitsPerPixel <= 8 ? 4u << bitsPerPixel : 0;
}

// The bit count written comes from `work` but the palette size from `bitsPerPixel`, so the two
// must agree.
int32_t buildFileHead(uint8_t* head, const BitmapDescriptor& work, int32_t bitsPerPixel, bool rle8) {
    // Widened before multiplying, so the product cannot wrap; a negative height counts as 2^31 or
    // more.
    const uint64_t pixelBytes =
        uint64_t{static_cast<uint32_t>(work.bytesPerRow)} * static_cast<uint32_t>(work.height);
    const uint64_t dataLength = BITMAP_INFO_HEADER_SIZE + savePaletteSize(bitsPerPixel) + pixelBytes;
    // Tested before the first write, so a refusal leaves `head` untouched and both narrowing casts
    // below lose nothing.
    if (dataLength > kLargestDataLength) return RC_WRITE_FAILED;
    writeLe16(head, CLP_HEADER_FILE_ID, CLP_FILE_ID);
    writeLe16(head, CLP_HEADER_FORMAT_COUNT, 1);
    buildEntry(head + CLP_FILE_HEADER_SIZE, static_cast<uint32_t>(dataLength));
    buildInfoHeader(head + SAVE_DATA_OFFSET, work, static_cast<uint32_t>(pixelBytes), rle8);
    return RC_OK;
}
