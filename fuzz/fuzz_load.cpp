// fltLoad on any file, into host bitmaps of several depths and sizes.
//
// Input: a fault (2 bytes, FuzzSupport.h); the host bitmap: depth, shape, width (2 bytes),
// height, row size; the row at which the host stops the load; then the file.
//
// Each input is loaded twice, without and with the fault. Both runs must deliver rows as a
// host takes them (indices from 0 in order, the flag word with its first- and last-row
// bits, one row per call, every row readable for the host's bytesPerRow), end with a code the filter may give, leave the request and the
// host's bitmap record untouched but for rowOrder and colourOrder, and the kernel clean.
// The faulted run must give the fault's code, or a result that the failed call may lead
// to, for a run-length entry whose short payload is handed on as it is.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "host/Filter.h"
#include "host/Kernel.h"
#include "host/ResultCodes.h"
#include "hostside/Decoder.h"
#include "quorvel/Quorvel.h"
#include "tests/support/BytesAndPixels.h"

namespace {

using clptest::le16;
using clptest::le32;
using clptest::rowStride;

using clpfuzz::require;

constexpr uint32_t kContext = 0xC0DE0001;
constexpr uint32_t kUserData = 0x05EED002;
constexpr int32_t kStopValue = 7;     // the host asks for a stop at the chosen row
constexpr int32_t kRowRefused = 77;   // the host refuses a row outside its bitmap
constexpr uint8_t kRequestFill = 0x3C;
constexpr uint8_t kRecordFill = 0x6B;
constexpr int32_t kLargestSide = 4096;
constexpr uint64_t kLargestHostBitmap = 4u << 20;
// Payloads claimed larger than this and larger than the file, and run-length pictures
// larger than kLargestPicture, are not run: ASan spends long on such blocks and learns
// nothing a small one does not teach.
constexpr uint32_t kLargestUnbackedPayload = 1u << 20;
constexpr uint64_t kLargestPicture = 16u << 20;

// Whether any usable entry asks for a block too costly to be worth a run.
bool costly(const uint8_t* file, size_t size) {
    if (size < 4) return false;
    const uint32_t count = le16(file + 2);
    for (uint32_t i = 0; i < count && 4 + 89 * static_cast<size_t>(i) + 89 <= size; ++i) {
        const uint8_t* entry = file + 4 + 89 * static_cast<size_t>(i);
        const uint16_t id = le16(entry);
        const uint32_t length = le32(entry + 2);
        const uint64_t offset = le32(entry + 6);
        if (id != 1 && id != 8) continue;
        const bool unbacked = offset + length > size;
        if (id == 1 && unbacked && length > kLargestUnbackedPayload) return true;
        clpfuzz::EntryHeader h{};
        if (id != 8 || !clpfuzz::readEntryHeader(file, size, offset, &h)) continue;
        if (h.compression != 1 && h.compression != 2) continue;
        if (unbacked && length > kLargestUnbackedPayload) return true;
        const int64_t width = static_cast<int32_t>(h.width);
        if (width > 0 && rowStride(h.bitCount, static_cast<uint64_t>(width)) * h.rows > kLargestPicture)
            return true;
    }
    return false;
}

struct HostBitmap {
    BitmapDescriptor record;
    bool kernelImage;  // made by hostCreateBitmap; else a record the host filled itself
};

struct Shape {
    int32_t bitsPerPixel;
    int32_t width;
    int32_t height;
    int32_t bytesPerRow;  // -1: the stored row size of width and depth
    bool kernelImage;
    bool fromInfo;  // the size fltInfo reports, where it is a sane one
};

Shape takeShape(clpfuzz::InputReader& input) {
    static const int32_t depths[8] = {1, 4, 8, 16, 24, 1, 8, 32};
    Shape shape{};
    shape.bitsPerPixel = depths[input.byte() % 8];
    const uint8_t how = input.byte();
    shape.kernelImage = (how & 1) == 0;
    shape.fromInfo = (how & 2) == 0;
    const bool ownRowSize = !shape.kernelImage && (how & 4) != 0;
    shape.width = input.le16() % 1024 + 1;
    shape.height = input.byte() + (shape.kernelImage ? 1 : 0);
    const uint8_t rowSize = input.byte();
    shape.bytesPerRow = ownRowSize ? rowSize : -1;
    return shape;
}

// The size a host would take from fltInfo's description of the file, if it is one to hold.
void sizeFromInfo(const std::string& path, Shape* shape) {
    const int32_t handle = hostFileOpen(path.c_str(), FILE_OPEN_READ_ONLY, FILE_MODE_READABLE);
    require(handle != INVALID_FILE_HANDLE, "cannot open the scratch file");
    ImageInfo info{};
    InfoRequest request{};
    request.fileHandle = handle;
    request.imageInfo = &info;
    const int32_t result = fltInfo(&request);
    hostFileClose(handle);
    if (result != RC_OK || info.width <= 0 || info.height <= 0 || info.width > kLargestSide ||
        info.height > kLargestSide)
        return;
    if (rowStride(static_cast<uint32_t>(shape->bitsPerPixel), static_cast<uint32_t>(info.width)) *
            static_cast<uint32_t>(info.height) > kLargestHostBitmap)
        return;
    shape->width = info.width;
    shape->height = info.height;
}

void makeHostBitmap(const Shape& shape, HostBitmap* host) {
    std::memset(&host->record, kRecordFill, sizeof host->record);
    host->kernelImage = shape.kernelImage && shape.bitsPerPixel != 32;
    if (host->kernelImage) {
        const int32_t made = hostCreateBitmap(&host->record, BITMAP_DESCRIPTOR_SIZE, 1, shape.width,
                                              shape.height, shape.bitsPerPixel, COLOUR_ORDER_BGR,
                                              nullptr, ROW_ORDER_BOTTOM_UP, 0, 0);
        require(made == 1, "the kernel made no host bitmap");
        return;
    }
    host->record.width = shape.width;
    host->record.height = shape.height;
    host->record.bitsPerPixel = shape.bitsPerPixel;
    host->record.bytesPerRow =
        shape.bytesPerRow >= 0
            ? shape.bytesPerRow
            : static_cast<int32_t>(rowStride(static_cast<uint32_t>(shape.bitsPerPixel),
                                          static_cast<uint32_t>(shape.width)));
}

// The host's checks of each delivered row: its index, flags, count and readable bytes.
struct Sink {
    HostBitmap* host;
    int32_t stopAt;  // the delivered row (counted from 1) that the host stops at; 0: never
    int32_t delivered;
    bool inSequence;  // a row sequence has begun and not yet sent its last row
    int32_t nextIndex;
    uint32_t checksum;
};

Sink* activeSink = nullptr;  // the callback's context is a 32-bit value, not a pointer

int32_t HOSTAPI takeRow(uint32_t context, BitmapDescriptor* bitmap, uint8_t* row, uint32_t flags,
                        int32_t rowIndex, int32_t rowCount, uint32_t userData) {
    Sink& sink = *activeSink;
    require(context == kContext && userData == kUserData, "the callback's values were not passed on");
    require(bitmap == &sink.host->record, "a row came for another bitmap");
    require(rowCount == 1, "a row call carried other than one row");
    require((flags & ~(ROW_FLAG_FIRST | ROW_FLAG_LAST)) == ROW_FLAGS_EVERY, "a bad flag word");
    require(((flags & ROW_FLAG_FIRST) != 0) == (rowIndex == 0), "the first-row flag is wrong");
    if (rowIndex == 0) {
        require(!sink.inSequence, "a row sequence began before the last one ended");
    } else {
        require(sink.inSequence && rowIndex == sink.nextIndex, "rows came out of order");
    }
    sink.inSequence = (flags & ROW_FLAG_LAST) == 0;
    sink.nextIndex = rowIndex + 1;
    // Every byte of the row must be readable; ASan tells if the buffer is smaller.
    const int32_t bytesPerRow = sink.host->record.bytesPerRow;
    for (int32_t i = 0; i < bytesPerRow; ++i) sink.checksum = sink.checksum * 31 + row[i];
    if (rowIndex >= sink.host->record.height) return kRowRefused;
    if (sink.host->kernelImage) std::memcpy(qvBitmapRow(bitmap, rowIndex), row, bytesPerRow);
    return ++sink.delivered == sink.stopAt ? kStopValue : RC_OK;
}

bool isDecoderCode(int32_t result) { return result <= DECODE_BAD_RECORD && result >= DECODE_CREATE_FAILED; }
bool isKernelCode(int32_t result) { return result <= QV_BAD_ARGUMENT && result >= QV_NO_IMAGE; }

bool mayBeLoadResult(int32_t result) {
    switch (result) {
    case RC_OK: case RC_FAILURE: case RC_OUT_OF_MEMORY: case RC_READ_FAILED:
    case RC_NOT_THIS_FORMAT: case RC_BAD_COMPRESSION: case RC_UNSUPPORTED_DEPTH:
    case kStopValue: case kRowRefused:
        return true;
    default:
        return isDecoderCode(result) || isKernelCode(result);
    }
}

struct Outcome {
    int32_t result;
    int32_t delivered;
    uint32_t checksum;
};

Outcome load(const std::string& path, const Shape& shape, int32_t stopAt,
             const clpfuzz::Fault& fault, bool* fired) {
    HostBitmap host{};
    makeHostBitmap(shape, &host);
    Sink sink{&host, stopAt, 0, false, 0, 0};
    activeSink = &sink;
    LoadRequest request;
    std::memset(&request, kRequestFill, sizeof request);
    request.fileName = path.c_str();
    request.bitmap = &host.record;
    request.rowCallback = takeRow;
    request.callbackContext = kContext;
    request.callbackUserData = kUserData;
    request.decodeFromMemory = decodeFromMemory;
    const LoadRequest requestBefore = request;
    BitmapDescriptor recordBefore = host.record;
    const int32_t rowOrderBefore = host.record.rowOrder;
    const int32_t colourOrderBefore = host.record.colourOrder;

    clpfuzz::armFault(fault);
    const int32_t result = fltLoad(&request);
    *fired = clpfuzz::faultFired(fault);
    qvClearFaults();

    require(mayBeLoadResult(result), "fltLoad gave a code it has no business giving");
    require(result != RC_OK || !sink.inSequence, "a load succeeded in the middle of a row sequence");
    require(std::memcmp(&request, &requestBefore, sizeof request) == 0, "fltLoad wrote its request");
    BitmapDescriptor recordAfter = host.record;
    recordBefore.rowOrder = recordAfter.rowOrder = 0;
    recordBefore.colourOrder = recordAfter.colourOrder = 0;
    require(std::memcmp(&recordAfter, &recordBefore, sizeof recordAfter) == 0,
            "fltLoad wrote the host's bitmap record beyond rowOrder and colourOrder");
    require(host.record.rowOrder == rowOrderBefore || host.record.rowOrder == ROW_ORDER_BOTTOM_UP,
            "rowOrder set to other than 4");
    require(host.record.colourOrder == colourOrderBefore || host.record.colourOrder == COLOUR_ORDER_BGR,
            "colourOrder set to other than 1");
    clpfuzz::requireKernelClean({0, host.kernelImage ? 1 : 0}, "fltLoad");
    if (host.kernelImage) hostFreeBitmap(&host.record);
    clpfuzz::requireKernelClean({0, 0}, "freeing the host's bitmap");
    activeSink = nullptr;
    return Outcome{result, sink.delivered, sink.checksum};
}

// A run-length entry's payload read is not checked: the decoder gets zeros for what is
// missing, so a short read there may end in anything a load may end in.
bool hasRunLengthEntry(const uint8_t* file, size_t size) {
    if (size < 4) return false;
    const uint32_t count = le16(file + 2);
    for (uint32_t i = 0; i < count && 4 + 89 * static_cast<size_t>(i) + 89 <= size; ++i) {
        const uint8_t* entry = file + 4 + 89 * static_cast<size_t>(i);
        clpfuzz::EntryHeader h{};
        if (le16(entry) != 8 || !clpfuzz::readEntryHeader(file, size, le32(entry + 6), &h)) continue;
        if (h.compression == 1 || h.compression == 2) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    clpfuzz::InputReader input(data, size);
    const clpfuzz::Fault fault = clpfuzz::takeFault(input, false);
    Shape shape = takeShape(input);
    const int32_t stopAt = input.byte();
    const uint8_t* file = input.rest();
    const size_t fileSize = input.restSize();
    if (costly(file, fileSize)) return -1;  // kept out of the corpus
    const std::string& path = clpfuzz::writeScratchFile(file, fileSize);
    if (shape.fromInfo) sizeFromInfo(path, &shape);

    bool fired = false;
    const Outcome clean = load(path, shape, stopAt, clpfuzz::Fault{clpfuzz::FaultKind::None, 0}, &fired);
    if (fault.kind == clpfuzz::FaultKind::None) return 0;
    const Outcome faulty = load(path, shape, stopAt, fault, &fired);
    if (!fired) {
        require(faulty.result == clean.result && faulty.delivered == clean.delivered &&
                    faulty.checksum == clean.checksum,
                "an unreached fault changed the load");
    } else if (faulty.result != clpfuzz::faultResult(fault)) {
        const bool readOfNothing = faulty.result == clean.result;
        require(fault.kind == clpfuzz::FaultKind::Read, "a failed allocation was not reported");
        require(readOfNothing || hasRunLengthEntry(file, fileSize),
                "a failed read gave neither its code nor the clean result");
    }
    return 0;
}
