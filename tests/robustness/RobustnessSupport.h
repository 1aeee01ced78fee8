// What the robustness tests share: a representative file of every entry kind and the
// bundled samples, each with the host bitmap a load of it takes, and the three exports
// called the way a host calls them, with the host's records checked afterwards.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/Filter.h"
#include "hostside/FilterLibrary.h"
#include "hostside/RowSink.h"
#include "tests/support/ClpBuilder.h"

namespace clprobust {

using clptest::Bytes;

struct Fixture {
    std::string name;
    Bytes file;
    // The host bitmap that a load of the file fills.
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
};

void PrintTo(const Fixture& fixture, std::ostream* out);

// Uncompressed 1, 4, 8 and 24 bits, bit fields at 16, RLE8, RLE4, an 8-bit entry behind a
// V5 header plain and RLE8, one behind a core header, top-down rows in one read block and
// in three, text, several entries.
const std::vector<Fixture>& fixtures();
// samples/*.clp, each with the host bitmap fltInfo describes.
const std::vector<Fixture>& samples();

// What a bitmap entry's header (a core header or a longer one) says, at `offset` of `file`.
struct EntryShape {
    uint16_t bitCount;
    uint32_t compression;
    uint32_t rows;  // |biHeight|
    bool topDown;
    uint32_t stride;
};
EntryShape entryShape(const Bytes& file, size_t offset);

// Each bitmap entry whose 40 header bytes lie in `file`, in directory order: where its
// header begins, how many text and bitmap entries come before it, and whether the header
// holds biClrUsed whole (a core header and an OS/2 header shorter than 36 bytes do not).
struct BitmapEntryAt {
    size_t offset;
    uint32_t imagesBefore;
    bool holdsColourCount;
};
std::vector<BitmapEntryAt> bitmapEntries(const Bytes& file);

// The reads fltLoad makes of `file` (counted from 1), and those whose shortness it is not
// asked to see: a run-length payload goes to the decoder as it was read.
struct ReadPlan {
    int32_t reads;
    std::vector<int32_t> unchecked;
};
ReadPlan loadReadPlan(const Bytes& file);

// The filter, loaded by name beside the test program as a host loads it.
const FilterLibrary& filter();

struct InfoOutcome {
    int32_t result;
    ImageInfo info;
};

struct LoadOutcome {
    int32_t result;
    std::vector<RowSinkCall> calls;
    Bytes pixels;  // the host bitmap's rows after the load
};

struct SaveOutcome {
    int32_t result;
    Bytes file;
};

// Each call checks what the host owns: ImageInfo untouched outside the fields fltInfo
// writes (all of it on failure), the request records untouched, the host bitmap's record
// untouched but for rowOrder and colourOrder (a load) or entirely (a save), the save's
// flags with 0x1000 set, the host's handle left open, and, unless other threads are at
// work, the kernel clean. Failures are added to the running test.
InfoOutcome inspect(const std::string& path, bool checkKernel = true);
LoadOutcome load(const std::string& path, const Fixture& bitmap, bool checkKernel = true);
// A 24-bit source of 9 by 5 pixels saved at `bitsPerPixel`, RLE8 when `formatCode` is 291.
SaveOutcome save(int32_t bitsPerPixel, int32_t formatCode, bool checkKernel = true);

// Whether a result is one the filter may give, or a pass-through of the host side's or the
// kernel's own codes.
bool isInfoResult(int32_t result);
bool isLoadResult(int32_t result);

}  // namespace clprobust
