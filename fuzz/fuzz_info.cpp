// fltInfo on any file. Input: a fault (2 bytes, FuzzSupport.h), then the file.
//
// Each input is inspected twice, without and with the fault. The clean run must give what
// an independent reading of the same bytes gives; the faulted run the fault's code (or the
// clean result when the failed call could not matter); both must leave ImageInfo untouched
// outside the fields fltInfo owns, all of it on failure, the handle open and the kernel clean.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "host/Filter.h"
#include "host/Gdi.h"
#include "host/Kernel.h"
#include "host/ResultCodes.h"
#include "quorvel/Quorvel.h"
#include "tests/support/BytesAndPixels.h"

namespace {

using clptest::le16;
using clptest::le32;

using clpfuzz::require;

constexpr uint8_t kInfoFill = 0xA5;
constexpr uint8_t kRequestFill = 0x5A;
constexpr uint64_t kLargestBlock = 0x40000000;  // the kernel stand-in refuses larger blocks
// A text payload claimed larger than this and larger than the file is not run: its block,
// up to 1 GiB, costs ASan a quarter of a second and teaches nothing a small one does not.
constexpr uint32_t kLargestUnbackedText = 1u << 20;

struct Answer {
    int32_t result;
    ImageInfo info;
};

void describe(ImageInfo* info, uint32_t width, uint32_t height, uint32_t bits, const char* name) {
    info->width = static_cast<int32_t>(width);
    info->height = static_cast<int32_t>(height);
    info->bitsPerPixel = static_cast<int32_t>(bits);
    const uint32_t stride = ((bits * width + 31) >> 3) & ~3u;
    info->imageSize = static_cast<uint64_t>(stride) * height;
    size_t i = 0;
    for (; name[i] != 0; ++i) info->compressionName[i] = static_cast<char16_t>(name[i]);
    info->compressionName[i] = 0;
    info->rowOrder = 4;
    info->colourOrder = 1;
    info->formatCode = CLP_FORMAT_CODE;
}

// An answer whose ImageInfo is still as the host filled it.
Answer hostFilled(int32_t result) {
    Answer answer{};
    answer.result = result;
    std::memset(&answer.info, kInfoFill, sizeof answer.info);
    return answer;
}

// What fltInfo must answer for `file`, read straight from the bytes. `ambiguous` is set
// where the answer may be RC_OUT_OF_MEMORY as well, for a text payload too large to hold;
// `costly` where the payload is too large to be worth running.
Answer expectedAnswer(const uint8_t* file, size_t size, bool* ambiguous, bool* costly) {
    *ambiguous = false;
    *costly = false;
    if (size < 4) return hostFilled(RC_READ_FAILED);
    if (le16(file) != 0xC350) return hostFilled(RC_NOT_THIS_FORMAT);
    const uint32_t count = le16(file + 2);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = 4 + 89 * static_cast<size_t>(i);
        if (at + 89 > size) return hostFilled(RC_READ_FAILED);
        const uint16_t id = le16(file + at);
        const uint32_t length = le32(file + at + 2);
        const uint64_t offset = le32(file + at + 6);
        if (id == 8) {
            clpfuzz::EntryHeader h{};
            if (!clpfuzz::readEntryHeader(file, size, offset, &h)) return hostFilled(RC_READ_FAILED);
            // More colours than a 1- to 8-bit table holds: a damaged header.
            if (h.bitCount >= 1 && h.bitCount <= 8 && h.clrUsed > (1u << h.bitCount))
                return hostFilled(RC_READ_FAILED);
            Answer answer = hostFilled(RC_OK);
            describe(&answer.info, h.width, h.rows, h.bitCount,
                     h.compression == 1 ? "RLE8" : h.compression == 2 ? "RLE4" : "None");
            return answer;
        }
        if (id == 1) {
            if (length > kLargestBlock) return hostFilled(RC_OUT_OF_MEMORY);
            if (length > 0 && offset + length > size) {
                *costly = length > kLargestUnbackedText;
                *ambiguous = true;  // a block this large may not be had at all
                return hostFilled(RC_READ_FAILED);
            }
            const uint8_t* text = length > 0 ? file + offset : file;
            uint32_t breaks = 0, current = 0, longest = 0;
            for (uint32_t k = 0; k < length && (k == 0 || text[k] != 0); ++k) {
                if (text[k] == 0x0A) {
                    ++breaks;
                    current = 0;
                } else if (text[k] != 0x0D && text[k] != 0 && ++current > longest) {
                    longest = current;
                }
            }
            TEXTMETRICA metrics{};
            GetTextMetricsA(hostGetScreenDC(0, __LINE__, u"fuzz"), &metrics);
            Answer answer = hostFilled(RC_OK);
            describe(&answer.info, static_cast<uint32_t>(metrics.tmAveCharWidth) * longest,
                     (breaks + 1) * static_cast<uint32_t>(metrics.tmHeight), 1, "None");
            return answer;
        }
    }
    return hostFilled(RC_NOT_THIS_FORMAT);
}

Answer inspect(const std::string& path, const clpfuzz::Fault& fault, bool* fired) {
    const int32_t handle = hostFileOpen(path.c_str(), FILE_OPEN_READ_ONLY, FILE_MODE_READABLE);
    require(handle != INVALID_FILE_HANDLE, "cannot open the scratch file");
    Answer answer{};
    std::memset(&answer.info, kInfoFill, sizeof answer.info);
    InfoRequest request;
    std::memset(&request, kRequestFill, sizeof request);
    request.fileHandle = handle;
    request.imageInfo = &answer.info;
    const InfoRequest before = request;

    clpfuzz::armFault(fault);
    answer.result = fltInfo(&request);
    *fired = clpfuzz::faultFired(fault);
    qvClearFaults();

    require(std::memcmp(&request, &before, sizeof request) == 0, "fltInfo wrote its request");
    clpfuzz::requireKernelClean({1, 0}, "fltInfo (the host's handle must stay open)");
    hostFileClose(handle);
    clpfuzz::requireKernelClean({0, 0}, "closing the host's handle");
    return answer;
}

void requireAnswer(const Answer& got, const Answer& want, const char* what) {
    require(got.result == want.result, what);
    if (got.result == RC_OK) {
        // The expected record was filled the same way, so every byte must agree: the
        // description, and the host's bytes around it untouched.
        require(std::memcmp(&got.info, &want.info, sizeof got.info) == 0,
                "fltInfo described the entry otherwise than the file says");
    } else {
        ImageInfo untouched;
        std::memset(&untouched, kInfoFill, sizeof untouched);
        require(std::memcmp(&got.info, &untouched, sizeof untouched) == 0,
                "a failed fltInfo wrote its ImageInfo");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    clpfuzz::InputReader input(data, size);
    const clpfuzz::Fault fault = clpfuzz::takeFault(input, false);
    const std::string& path = clpfuzz::writeScratchFile(input.rest(), input.restSize());

    bool ambiguous = false;
    bool costly = false;
    const Answer want = expectedAnswer(input.rest(), input.restSize(), &ambiguous, &costly);
    if (costly) return -1;  // kept out of the corpus
    bool fired = false;
    const Answer clean = inspect(path, clpfuzz::Fault{clpfuzz::FaultKind::None, 0}, &fired);
    if (ambiguous && clean.result == RC_OUT_OF_MEMORY) {
        Answer oom = want;
        oom.result = RC_OUT_OF_MEMORY;
        requireAnswer(clean, oom, "fltInfo's result differs from the file's reading");
    } else {
        requireAnswer(clean, want, "fltInfo's result differs from the file's reading");
    }

    if (fault.kind == clpfuzz::FaultKind::None) return 0;
    const Answer faulty = inspect(path, fault, &fired);
    if (!fired) {
        requireAnswer(faulty, clean, "an unreached fault changed fltInfo's result");
    } else if (faulty.result != clpfuzz::faultResult(fault)) {
        // Only a read of nothing can fail without consequence.
        require(fault.kind == clpfuzz::FaultKind::Read, "a failed allocation was not reported");
        requireAnswer(faulty, clean, "a failed read gave neither its code nor the clean result");
    } else {
        requireAnswer(faulty, Answer{faulty.result, {}}, "a failed fltInfo wrote its ImageInfo");
    }
    return 0;
}
