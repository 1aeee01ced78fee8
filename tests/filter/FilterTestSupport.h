// Calling fltInfo and fltLoad the way a host does, and recording what comes back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/Filter.h"
#include "host/Gdi.h"
#include "host/Kernel.h"
#include "host/ResultCodes.h"
#include "tests/support/ClpBuilder.h"
#include "tests/support/FilterBeside.h"
#include "tests/support/TempFile.h"

namespace clptest {

// fltInfo and fltLoad of the filter beside the test program (filterBesideProgram()).
int32_t callInfo(InfoRequest* request);
int32_t callLoad(LoadRequest* request);

constexpr uint32_t kUserData = 0x5EEDF00Du;

struct DeliveredRow {
    uint32_t flags;
    int32_t index;
    int32_t count;
    Bytes bytes;
};

// The RowCallback's other end. Stops (returns `stopValue`) on the `stopAtCall`th call,
// counted from 0 over the whole load.
struct RowRecorder {
    std::vector<DeliveredRow> rows;
    int32_t stopAtCall = -1;
    int32_t stopValue = 1;
    BitmapDescriptor* bitmap = nullptr;
    bool argumentsPassedOn = true;  // context, bitmap, row count 1 and user data as asked

    std::vector<uint32_t> flags() const;
};

int32_t HOSTAPI recordRow(uint32_t context, BitmapDescriptor* bitmap, uint8_t* row, uint32_t flags,
                          int32_t rowIndex, int32_t rowCount, uint32_t userData);

// A bitmap the host made with the kernel to receive a load.
class HostBitmap {
public:
    HostBitmap(int32_t width, int32_t height, int32_t bitsPerPixel);
    ~HostBitmap();
    HostBitmap(const HostBitmap&) = delete;
    HostBitmap& operator=(const HostBitmap&) = delete;

    BitmapDescriptor* record() { return &record_; }
    std::vector<uint32_t> palette() const;  // blue | green << 8 | red << 16 per entry

private:
    BitmapDescriptor record_{};
};

LoadRequest makeLoadRequest(const char* fileName, BitmapDescriptor* bitmap, RowRecorder* recorder,
                            DecodeFromMemory decoder);

// The kernel's allocation and read calls that one call into the filter made.
struct CallCounts {
    int32_t allocations = -1;
    int32_t reads = -1;
};

// The load of `file` into `bitmap`; `arm` sets faults just before the call.
int32_t loadFile(const TempFile& file, BitmapDescriptor* bitmap, RowRecorder* recorder,
                 DecodeFromMemory decoder, const std::function<void()>& arm = {},
                 CallCounts* counts = nullptr);

// fltInfo on a handle the test opened; the handle is checked and closed afterwards.
struct InspectOutcome {
    int32_t result;
    ImageInfo info;
    bool infoUntouched;     // every byte as pre-filled
    bool handleStillOpen;   // the filter left the host's handle open and usable
    bool kernelClean;       // nothing held beyond the test's own handle
    std::string kernelReport;
    CallCounts counts;
};
InspectOutcome inspectFile(const TempFile& file, const std::function<void()>& arm = {});
ImageInfo prefilledInfo();
std::u16string compressionNameOf(const ImageInfo& info);

// The platform's reference metrics, as the filter reads them.
TEXTMETRICA referenceTextMetrics();

}  // namespace clptest
