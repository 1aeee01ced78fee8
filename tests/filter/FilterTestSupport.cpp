/*
 * Plays the host for the filter tests: it builds request records, makes the call into the filter
 * and keeps what comes back for the test to compare. A load goes from loadFile through
 * makeLoadRequest to callLoad, and the filter hands rows to recordRow, which finds its RowRecorder
 * through the request's context value. An inspection runs on a handle opened here and is judged
 * before that handle is closed. Both paths reset faults and counters first, then arm the test's
 * faults, then call, and read the counters straight afterwards.
 */
#include "tests/filter/FilterTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostside/FilterLibrary.h"
#include "quorvel/Quorvel.h"
#include "tests/support/KernelCheck.h"

namespace clptest {

int32_t callInfo(InfoRequest* request) { return filterBesideProgram().info(request); }
int32_t callLoad(LoadRequest* request) { return filterBesideProgram().load(request); }

std::vector<uint32_t> RowRecorder::flags() const {
    std::vector<uint32_t> out;
    for (const DeliveredRow& row : rows) out.push_back(row.flags);
    return out;
}

int32_t HOSTAPI recordRow(uint32_t context, BitmapDescriptor* bitmap, uint8_t* row, uint32_t flags,
                          int32_t rowIndex, int32_t rowCount, uint32_t userData) {
    auto* recorder = reinterpret_cast<RowRecorder*>(static_cast<uintptr_t>(context));
    // A mismatch is only noted and the load goes on, so a test has to look at the flag itself.
    if (bitmap != recorder->bitmap || rowCount != 1 || userData != kUserData)
        recorder->argumentsPassedOn = false;
    const size_t length = static_cast<size_t>(bitmap->bytesPerRow);
    recorder->rows.push_back(DeliveredRow{flags, rowIndex, rowCount, Bytes(row, row + length)});
    // The row is stored first, so size minus one is this call's number: with stopAtCall 0 the
    // first row is recorded and then answered with stopValue. The default of -1 matches no call.
    if (static_cast<int32_t>(recorder->rows.size()) - 1 == recorder->stopAtCall)
        return recorder->stopValue;
    return 1;
}

HostBitmap::HostBitmap(int32_t width, int32_t height, int32_t bitsPerPixel) {
    hostCreateBitmap(&record_, BITMAP_DESCRIPTOR_SIZE, 1, width, height, bitsPerPixel, 1, nullptr,
                     ROW_ORDER_BOTTOM_UP, 0, 0);
}

HostBitmap::~HostBitmap() { hostFreeBitmap(&record_); }

std::vector<uint32_t> HostBitmap::palette() const {
    RGBQUAD entries[256];
    const int32_t count = qvBitmapPalette(&record_, entries, 256);
    std::vector<uint32_t> out;
    // Entries with blue 1, green 2, red 3 give 0x030201. The top byte stays zero, so expected
    // values must be masked to 24 bits.
    for (int32_t i = 0; i < count && i < 256; ++i)
        out.push_back(entries[i].rgbBlue | (entries[i].rgbGreen << 8) | (entries[i].rgbRed << 16));
    return out;
}

LoadRequest makeLoadRequest(const char* fileName, BitmapDescriptor* bitmap, RowRecorder* recorder,
                            DecodeFromMemory decoder) {
    LoadRequest request;
    // Any field not assigned below holds 0x5A bytes rather than a harmless-looking zero.
    std::memset(&request, 0x5A, sizeof request);
    request.fileName = fileName;
    request.bitmap = bitmap;
    request.rowCallback = recordRow;
    request.callbackUserData = kUserData;
    request.callbackContext = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(recorder));
    request.decodeFromMemory = decoder;
    // recordRow compares against this pointer. The request only borrows the recorder, bitmap and
    // name, so they must outlive the call.
    recorder->bitmap = bitmap;
    return request;
}

namespace {

// Since the last FaultReset, which clears the counters.
CallCounts countedCalls() { return CallCounts{qvAllocationCalls(), qvReadCalls()}; }

}  // namespace

int32_t loadFile(const TempFile& file, BitmapDescriptor* bitmap, RowRecorder* recorder,
                 DecodeFromMemory decoder, const std::function<void()>& arm, CallCounts* counts) {
    LoadRequest request = makeLoadRequest(file.name(), bitmap, recorder, decoder);
    FaultReset faults;
    if (arm) arm();
    const int32_t result = callLoad(&request);
    if (counts != nullptr) *counts = countedCalls();
    return result;
}

ImageInfo prefilledInfo() {
    ImageInfo info;
    auto* bytes = reinterpret_cast<uint8_t*>(&info);
    // Neighbouring bytes differ (0xA5, 0xA8, 0xBF, ...), so even a stray write of zeros or of one
    // repeated value shows up in the comparison.
    for (size_t i = 0; i < sizeof info; ++i) bytes[i] = static_cast<uint8_t>(0xA5 ^ (i * 13));
    return info;
}

std::u16string compressionNameOf(const ImageInfo& info) {
    std::u16string name;
    // A name filling all 20 units needs no terminator.
    for (size_t i = 0; i < 20 && info.compressionName[i] != 0; ++i) name += info.compressionName[i];
    return name;
}

InspectOutcome inspectFile(const TempFile& file, const std::function<void()>& arm) {
    InspectOutcome outcome{};
    const ImageInfo before = prefilledInfo();
    outcome.info = before;
    InfoRequest request;
    std::memset(&request, 0x3C, sizeof request);
    // Opened ahead of the fault reset, so armed faults cannot hit this open.
    request.fileHandle = hostFileOpen(file.name(), FILE_OPEN_READ_ONLY, FILE_MODE_READABLE);
    request.imageInfo = &outcome.info;
    {
        FaultReset faults;
        if (arm) arm();
        outcome.result = callInfo(&request);
        outcome.counts = countedCalls();
    }
    outcome.infoUntouched = std::memcmp(&before, &outcome.info, sizeof before) == 0;
    // Must run before the close below, since the one handle allowed for is the test's own.
    const ::testing::AssertionResult clean = kernelIsClean(1);
    outcome.kernelClean = clean;
    outcome.kernelReport = clean.message();
    // Closing succeeds only on a handle that is still open.
    outcome.handleStillOpen =
        request.fileHandle != INVALID_FILE_HANDLE && hostFileClose(request.fileHandle) == 0;
    return outcome;
}

TEXTMETRICA referenceTextMetrics() {
    TEXTMETRICA metrics{};
    GetTextMetricsA(hostGetScreenDC(0, __LINE__, u"tests\\filter"), &metrics);
    return metrics;
}

}  // namespace clptest
