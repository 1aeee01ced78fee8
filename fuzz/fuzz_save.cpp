// fltSave of any small picture, then fltLoad of what it wrote.
//
// Input: a fault (2 bytes, FuzzSupport.h; writes too); the output (depth 1, 4, 8 or 24,
// RLE8, or a depth the save refuses); the source's depth; width - 1; height; the source's
// row order (bit 0 set: top-down); then the source's pixel bytes, repeated to fill it.
//
// The save must give a code it may give, leave the request untouched but flag 0x1000, the
// source's record untouched and the kernel clean; the file must be as long as its entry
// says. A faulted save must give the fault's code. Where the output has the source's
// depth (8 or 24 bits, uncompressed or RLE8) the file must load back to the very pixels.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "host/Filter.h"
#include "host/Kernel.h"
#include "host/ResultCodes.h"
#include "hostside/Conversion.h"
#include "hostside/RowSink.h"
#include "quorvel/Quorvel.h"
#include "tests/support/BytesAndPixels.h"

namespace {

using clptest::le32;

using clpfuzz::require;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kRecordFill = 0x6B;
constexpr uint8_t kRequestFill = 0x5A;

struct Output {
    int32_t bitsPerPixel;
    int32_t formatCode;
};

Output takeOutput(clpfuzz::InputReader& input) {
    static const Output outputs[8] = {{1, CLP_FORMAT_CODE},  {4, CLP_FORMAT_CODE},
                                      {8, CLP_FORMAT_CODE},  {24, CLP_FORMAT_CODE},
                                      {8, CLP_RLE_FORMAT_CODE}, {8, CLP_RLE_FORMAT_CODE},
                                      {16, CLP_FORMAT_CODE}, {4, CLP_RLE_FORMAT_CODE}};
    return outputs[input.byte() % 8];
}

int32_t takeSourceDepth(clpfuzz::InputReader& input) {
    static const int32_t depths[8] = {8, 24, 1, 4, 16, 32, 8, 24};
    return depths[input.byte() % 8];
}

bool maySaveResult(int32_t result) {
    switch (result) {
    case RC_OK: case RC_OUT_OF_MEMORY: case RC_WRITE_FAILED: case RC_CREATE_FAILED:
    case RC_UNSUPPORTED_DEPTH:
        return true;
    default:
        return result <= CONVERSION_NO_IMAGE && result >= CONVERSION_OUT_OF_MEMORY;
    }
}

Bytes readFile(const std::string& path) {
    Bytes bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    uint8_t chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
    return bytes;
}

// Loads the saved file into a bitmap like the source and compares every pixel byte, rows
// in the order the save wrote them: the picture's bottom row first.
void requireSamePixels(const std::string& path, BitmapDescriptor* source) {
    BitmapDescriptor target{};
    require(hostCreateBitmap(&target, BITMAP_DESCRIPTOR_SIZE, 1, source->width, source->height,
                             source->bitsPerPixel, COLOUR_ORDER_BGR, nullptr, ROW_ORDER_BOTTOM_UP,
                             0, 0) == 1,
            "the kernel made no bitmap to load into");
    RowSink sink;
    LoadRequest request;
    prepareLoadRequest(&request, path.c_str(), &target, &sink);
    require(fltLoad(&request) == RC_OK, "the saved file did not load");
    const bool bottomUp = source->rowOrder == ROW_ORDER_BOTTOM_UP;
    const size_t used = static_cast<size_t>(source->width) * (source->bitsPerPixel / 8);
    for (int32_t row = 0; row < source->height; ++row) {
        const int32_t from = bottomUp ? row : source->height - 1 - row;
        require(std::memcmp(qvBitmapRow(&target, row), qvBitmapRow(source, from), used) == 0,
                "the saved file loads back to other pixels");
    }
    hostFreeBitmap(&target);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    clpfuzz::InputReader input(data, size);
    const clpfuzz::Fault fault = clpfuzz::takeFault(input, true);
    const Output output = takeOutput(input);
    const int32_t sourceDepth = takeSourceDepth(input);
    const int32_t width = input.byte() + 1;
    const int32_t height = input.byte() % 16 + 1;
    const bool topDown = (input.byte() & 1) != 0;

    BitmapDescriptor source;
    std::memset(&source, kRecordFill, sizeof source);
    require(hostCreateBitmap(&source, BITMAP_DESCRIPTOR_SIZE, 1, width, height, sourceDepth,
                             COLOUR_ORDER_BGR, nullptr, ROW_ORDER_BOTTOM_UP, 0, 0) == 1,
            "the kernel made no source bitmap");
    if (topDown) source.rowOrder = 0;
    for (int32_t row = 0; row < height; ++row) {
        uint8_t* bytes = qvBitmapRow(&source, row);
        for (int32_t i = 0; i < source.bytesPerRow; ++i) {
            const size_t at = static_cast<size_t>(row) * source.bytesPerRow + i;
            bytes[i] = input.restSize() > 0 ? input.rest()[at % input.restSize()] : 0;
        }
    }

    const std::string& path = clpfuzz::writeScratchFile(nullptr, 0);
    unlink(path.c_str());  // a save does not truncate: start from no file at all
    SaveRequest request;
    prepareSaveRequest(&request, path.c_str(), &source, output.bitsPerPixel, output.formatCode);
    std::memset(request.reserved28, kRequestFill, sizeof request.reserved28);
    SaveRequest requestBefore = request;
    const BitmapDescriptor sourceBefore = source;

    clpfuzz::armFault(fault);
    const int32_t result = fltSave(&request);
    const bool fired = clpfuzz::faultFired(fault);
    qvClearFaults();

    require(maySaveResult(result), "fltSave gave a code it has no business giving");
    const bool refusedAtOnce = output.formatCode == CLP_RLE_FORMAT_CODE && output.bitsPerPixel != 8;
    if (!refusedAtOnce) requestBefore.flags |= SAVE_FLAG_SET_BY_FILTER;
    require(std::memcmp(&request, &requestBefore, sizeof request) == 0,
            "fltSave wrote its request beyond flag 0x1000");
    require(std::memcmp(&source, &sourceBefore, sizeof source) == 0,
            "fltSave wrote the source's record");
    clpfuzz::requireKernelClean({0, 1}, "fltSave");

    if (fired && fault.kind == clpfuzz::FaultKind::Write) {
        // The 4-byte file header is the first write: failing it is failing to create the file.
        require(result == (fault.nth == 1 ? RC_CREATE_FAILED : RC_WRITE_FAILED),
                "a short write was not reported as such");
    } else if (fired) {
        require(result == RC_OUT_OF_MEMORY, "a failed allocation was not reported");
    } else if (result == RC_OK) {
        const Bytes file = readFile(path);
        require(file.size() >= 93 + 40 && file.size() == 93 + static_cast<size_t>(le32(file.data() + 6)),
                "the saved file is not as long as its entry says");
        const bool sameDepth = output.bitsPerPixel == sourceDepth && sourceDepth >= 8;
        if (sameDepth) requireSamePixels(path, &source);
        clpfuzz::requireKernelClean({0, 1}, "loading the saved file");
    }
    hostFreeBitmap(&source);
    clpfuzz::requireKernelClean({0, 0}, "freeing the source");
    unlink(path.c_str());
    return 0;
}
