// Text entries: measured, drawn on a 1-bit image and delivered row by row.
#include "Common/TextEntry.h"

#include "Common/DibEntry.h"
#include "Common/Tags.h"
#include "host/Gdi.h"
#include "host/Kernel.h"

namespace {

constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint32_t kWhite = 0x00FFFFFF;

// Zero-filled first, so a failed call measures zero.
TEXTMETRICA referenceMetrics() {
    TEXTMETRICA metrics{};
    GetTextMetricsA(hostGetScreenDC(PRIMARY_SCREEN, __LINE__, kClptoolsTag), &metrics);
    return metrics;
}

// ---- measuring

struct TextExtent {
    uint32_t lineBreaks;
    uint32_t longestLine;
};

// The first byte is always looked at; after it the text ends at a NUL or the payload's end.
TextExtent measureText(const uint8_t* text, uint32_t length) {
    TextExtent extent{0, 0};
    uint32_t current = 0;
    for (uint32_t i = 0; i < length && (i == 0 || text[i] != 0); ++i) {
        const uint8_t byte = text[i];
        if (byte == kLineFeed) {
            ++extent.lineBreaks;
            current = 0;
        } else if (byte != kCarriageReturn && byte != 0) {
            ++current;
            if (current > extent.longestLine) extent.longestLine = current;
        }
    }
    return extent;
}

// 32-bit products, wrapping as the host's signed fields do.
void describeText(ImageInfo* info, TextExtent extent) {
    const TEXTMETRICA metrics = referenceMetrics();
    const uint32_t width = static_cast<uint32_t>(metrics.tmAveCharWidth) * extent.longestLine;
    const uint32_t height = (extent.lineBreaks + 1) * static_cast<uint32_t>(metrics.tmHeight);
    describeImage(info, static_cast<int32_t>(width), static_cast<int32_t>(height), 1, "None");
}

// ---- rendering

// What a text entry holds while it is drawn and delivered.
struct TextRender {
    uint8_t* text;
    BitmapDescriptor* record;
    bool imageMade;  // hostCreateBitmap gave the record an image
    HDC dc;
    uint8_t* rowBuffer;
    bool rowAccess;
};

void freeTextBuffer(TextRender* held) {
    if (held->text == nullptr) return;
    hostFree(held->text, __LINE__, kClptoolsTag);
    held->text = nullptr;
}

// While the image is being made the text goes back first; once rows are being copied out,
// after the image, its context and its record.
void releaseTextRender(TextRender* held) {
    if (held->imageMade && !held->rowAccess) freeTextBuffer(held);
    if (held->rowAccess) hostReleaseBitmap(held->record, ROW_ACCESS_RELEASE_MODE, 1);
    if (held->imageMade) hostFreeBitmap(held->record);
    if (held->dc != nullptr) hostDeleteBitmapDC(held->dc);
    if (held->record != nullptr) hostFree(held->record, __LINE__, kClptoolsTag);
    freeTextBuffer(held);
    if (held->rowBuffer != nullptr) hostFree(held->rowBuffer, __LINE__, kClptoolsTag);
}

// The payload and a NUL behind it.
int32_t readTextPayload(int32_t file, const ClpFormatEntry& entry, TextRender* held) {
    seekFromStart(file, entry.dataOffset);
    uint32_t size = 0;
    if (!addSize(entry.dataLength, 1, &size)) return RC_OUT_OF_MEMORY;
    held->text = static_cast<uint8_t*>(hostAlloc(size, 1, __LINE__, kClptoolsTag));
    if (held->text == nullptr) return RC_OUT_OF_MEMORY;
    if (!readExact(file, held->text, entry.dataLength)) return RC_READ_FAILED;
    held->text[entry.dataLength] = 0;
    return RC_OK;
}

// A white 1-bit image of the host bitmap's size, and a context that draws into it.
int32_t makeTextImage(const BitmapDescriptor* bitmap, const RGBQUAD* palette, TextRender* held) {
    held->record =
        static_cast<BitmapDescriptor*>(hostAlloc(BITMAP_DESCRIPTOR_SIZE, 1, __LINE__, kClptoolsTag));
    if (held->record == nullptr) return RC_OUT_OF_MEMORY;
    int32_t result = hostCreateBitmap(held->record, BITMAP_DESCRIPTOR_SIZE, BITMAP_PLANES,
                                      bitmap->width, bitmap->height, 1, COLOUR_ORDER_BGR, palette,
                                      ROW_ORDER_BOTTOM_UP, BITMAP_RESERVED, BITMAP_RESERVED);
    if (result != RC_OK) return result;
    held->imageMade = true;
    result = hostFillBitmap(held->record, kWhite);
    if (result != RC_OK) return result;
    held->dc = hostCreateBitmapDC(held->record);
    return held->dc != nullptr ? RC_OK : RC_FAILURE;
}

// Far lines are clipped away anyway; their top only has to stay in range.
int lineTop(int32_t lineHeight, uint32_t line) {
    const int64_t top = static_cast<int64_t>(lineHeight) * line;
    if (top > INT32_MAX) return INT32_MAX;
    if (top < INT32_MIN) return INT32_MIN;
    return static_cast<int>(top);
}

// An LF ends a line, a CR adds nothing, the NUL after a byte ends the text. The index is
// 32-bit, so a text of any length is drawn to its end as the measurement counts it.
void splitAndDraw(HDC dc, const uint8_t* text, uint32_t length, char* line, int32_t lineHeight) {
    uint32_t position = 0;
    uint32_t linesDrawn = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t byte = text[i];
        if (byte != kCarriageReturn && byte != kLineFeed) line[position++] = static_cast<char>(byte);
        const bool textEnds = text[i + 1] == 0;
        if (byte == kLineFeed || textEnds) {
            line[position] = '\0';
            TextOutA(dc, 0, lineTop(lineHeight, linesDrawn), line, static_cast<int>(position));
            ++linesDrawn;
            position = 0;
        }
        if (textEnds) return;
    }
}

int32_t drawTextLines(HDC dc, const uint8_t* text, uint32_t length) {
    const TEXTMETRICA metrics = referenceMetrics();
    uint32_t size = 0;
    if (!addSize(length, 1, &size)) return RC_OUT_OF_MEMORY;
    char* line = static_cast<char*>(hostAlloc(size, 1, __LINE__, kClptoolsTag));
    if (line == nullptr) return RC_OUT_OF_MEMORY;
    if (length > 0) splitAndDraw(dc, text, length, line, metrics.tmHeight);
    hostFree(line, __LINE__, kClptoolsTag);
    return RC_OK;
}

// Three bytes per pixel, or the host's row where that is longer; a negative row size is
// taken as the huge size it is as a count, which no allocation gives.
bool textRowBufferSize(const BitmapDescriptor* bitmap, uint32_t* size) {
    const uint64_t wide = bitmap->width > 0 ? 3 * static_cast<uint64_t>(bitmap->width) : 0;
    const uint64_t row = static_cast<uint32_t>(bitmap->bytesPerRow);
    const uint64_t wanted = wide > row ? wide : row;
    if (wanted > UINT32_MAX) return false;
    *size = static_cast<uint32_t>(wanted);
    return true;
}

// The host's height is read again before each row, as its callback may act on it.
int32_t deliverTextRows(LoadRequest* request, TextRender* held) {
    uint32_t size = 0;
    if (!textRowBufferSize(request->bitmap, &size)) return RC_OUT_OF_MEMORY;
    held->rowBuffer = static_cast<uint8_t*>(hostAlloc(1, size, __LINE__, kClptoolsTag));
    if (held->rowBuffer == nullptr) return RC_OUT_OF_MEMORY;
    const uint32_t bytesPerRow = static_cast<uint32_t>(request->bitmap->bytesPerRow);
    hostAccessBitmap(held->record, ROW_ACCESS_OPEN_MODE);
    held->rowAccess = true;
    for (int32_t i = 0; i < request->bitmap->height; ++i) {
        const int32_t copied = hostGetBitmapRow(held->record, held->rowBuffer, i, bytesPerRow);
        if (copied < 1) return copied;
        const int32_t result = deliverRow(request, held->rowBuffer, static_cast<uint32_t>(i),
                                          static_cast<uint32_t>(request->bitmap->height));
        if (result != RC_OK) return result;
    }
    return RC_OK;
}

}  // namespace

int32_t measureTextEntry(InfoRequest* request, const ClpFormatEntry& entry) {
    seekFromStart(request->fileHandle, entry.dataOffset);
    uint8_t* text = static_cast<uint8_t*>(hostAlloc(entry.dataLength, 1, __LINE__, kClptoolsTag));
    if (text == nullptr) return RC_OUT_OF_MEMORY;
    int32_t result = RC_READ_FAILED;
    if (readExact(request->fileHandle, text, entry.dataLength)) {
        describeText(request->imageInfo, measureText(text, entry.dataLength));
        result = RC_OK;
    }
    hostFree(text, __LINE__, kClptoolsTag);
    return result;
}

// Black text on a white 1-bit image of the host bitmap's size, delivered row by row.
int32_t renderTextEntry(LoadRequest* request, int32_t file, const ClpFormatEntry& entry) {
    const RGBQUAD palette[2] = {{0xFF, 0xFF, 0xFF, 0}, {0, 0, 0, 0}};
    hostSetPalette(request->bitmap, palette, 2);
    TextRender held{};
    int32_t result = readTextPayload(file, entry, &held);
    if (result == RC_OK) result = makeTextImage(request->bitmap, palette, &held);
    if (result == RC_OK) result = drawTextLines(held.dc, held.text, entry.dataLength);
    if (result == RC_OK) result = deliverTextRows(request, &held);
    releaseTextRender(&held);
    return result;
}
