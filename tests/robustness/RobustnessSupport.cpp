/*
 * Builds small clipboard files in memory and runs the filter's info, load and save calls on them
 * as a host would, handing each outcome back for a test to judge. fixtures() and samples() pair a
 * file's bytes with the size and depth of the host bitmap that loads it. inspect(), load() and
 * save() fill their records with a pattern, copy them, make the call through filter(), compare
 * with the copies and check what the kernel still holds. A broken host rule fails an expectation
 * here, while the result code is left to the caller. entryShape(), bitmapEntries() and
 * loadReadPlan() parse the bytes separately, to predict the filter's reads.
 */
#include "tests/robustness/RobustnessSupport.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/Gdi.h"
#include "host/Kernel.h"
#include "host/ResultCodes.h"
#include "hostside/Conversion.h"
#include "hostside/Decoder.h"
#include "hostside/FilterLibrary.h"
#include "quorvel/Quorvel.h"
#include "tests/support/KernelCheck.h"
#include "tests/support/TempFile.h"
#include "tests/support/BytesAndPixels.h"

namespace clprobust {

using namespace clptest;

namespace {

// Non-zero patterns, so that a field the filter merely clears differs from the copy taken before
// the call. Zeroed records would hide such a write.
constexpr uint8_t kInfoFill = 0xA5;
constexpr uint8_t kRequestFill = 0x5A;
constexpr uint8_t kRecordFill = 0x6B;

Bytes dibFile(const DibFields& fields) { return ClpFileBuilder().dib(makeDib(fields)).bytes(); }

// The one height serves both the stored header and the host bitmap, so it has to be positive.
// Top-down files go through topDownFixture, which keeps the two apart.
Fixture dibFixture(const std::string& name, int32_t width, int32_t height, uint16_t bitCount,
                   uint32_t compression = 0) {
    DibFields fields = dibFields(width, height, bitCount, compression);
    return Fixture{name, dibFile(fields), width, height, bitCount};
}

Fixture bitFieldFixture() {
    DibFields fields = dibFields(5, 3, 16, 3);
    // Three little-endian 32-bit masks: 0x7C00, 0x03E0 and 0x001F, five bits each for red, green
    // and blue. Compression 3 (BI_BITFIELDS) is what makes them part of the entry.
    fields.masks = Bytes{0x00, 0x7C, 0, 0, 0xE0, 0x03, 0, 0, 0x1F, 0, 0, 0};
    fields.pixels = patternRows(fields.width, fields.height, fields.bitCount);
    return Fixture{"bitfield16", dibFile(fields), 5, 3, 16};
}

// Depth and compression have to agree: 8 bits takes compression 1 (RLE8), and any other depth is
// encoded as RLE4 with compression 2, so pass only 8 or 4.
Bytes rleDib(uint16_t bitCount, int32_t width, int32_t height) {
    DibFields fields = dibFields(width, height, bitCount, bitCount == 8 ? 1 : 2);
    const Bytes rows = patternRows(width, height, bitCount, 3);
    fields.pixels = bitCount == 8 ? encodeRle8Simple(rows, width, height)
                                : encodeRle4Simple(rows, width, height);
    return makeDib(fields);
}

// An 8-bit entry behind a V5 header (its masks and sRGB colour space included), then the
// colour table and the rows.
Fixture v5Fixture(const std::string& name, uint32_t compression) {
    DibFields fields = dibFields(7, 4);
    fields.headerSize = 124;
    fields.compression = compression;
    const Bytes rows = patternRows(fields.width, fields.height, 8, 5);
    fields.pixels = compression == 1 ? encodeRle8Simple(rows, fields.width, fields.height) : rows;
    return Fixture{name, dibFile(fields), fields.width, fields.height, 8};
}

// A 12-byte core header: 16-bit sizes, then 3-byte colour entries, then the rows.
Fixture coreFixture() {
    DibFields fields = dibFields(6, 3);
    fields.headerSize = 12;
    fields.pixels = patternRows(fields.width, fields.height, 8, 9);
    return Fixture{"core8", dibFile(fields), fields.width, fields.height, 8};
}

// Negative biHeight: the picture's top row is stored first. Rows of `bitCount` bits, as
// many as fit the filter's read block several times over when `rows` asks for it.
Fixture topDownFixture(const std::string& name, int32_t width, int32_t rows, uint16_t bitCount) {
    // Only the stored header gets the negative height. The pattern and the host bitmap use the
    // positive row count.
    DibFields fields = dibFields(width, -rows, bitCount);
    fields.pixels = patternRows(width, rows, bitCount, 11);
    return Fixture{name, dibFile(fields), width, rows, bitCount};
}

// Text is measured with the font of the screen device context, so the text fixture takes its size
// from these metrics and not from fixed numbers.
TEXTMETRICA referenceMetrics() {
    TEXTMETRICA metrics{};
    GetTextMetricsA(hostGetScreenDC(0, __LINE__, u"tests\\robustness"), &metrics);
    return metrics;
}

// The expected size is 6 characters by 3 lines: "World!" is the longest line, and the last line
// break opens an empty third line. The text ends at the NUL, so "after" adds neither width nor
// height.
Fixture textFixture() {
    const TEXTMETRICA metrics = referenceMetrics();
    const std::string text = std::string("Hello\r\nWorld!\r\n") + '\0' + "after";
    return Fixture{"text", ClpFileBuilder().text(text).bytes(), 6 * metrics.tmAveCharWidth,
                   3 * metrics.tmHeight, 1};
}

// A passed-over entry, then every kind the loader visits, all of one host bitmap's size.
Fixture severalFixture() {
    DibFields fields = dibFields(5, 3, 8);
    const Bytes file = ClpFileBuilder()
                           .other(7)
                           .dib(makeDib(fields))
                           .text("ab\r\ncd")
                           .dib(rleDib(8, 5, 3))
                           .other(2)
                           .dib(makeDib(fields))
                           .bytes();
    return Fixture{"several", file, 5, 3, 8};
}

// A file that cannot be opened gives empty bytes, not an error.
Bytes readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// No bounds check: the caller makes sure that offset + 2 lies within the bytes.
uint16_t le16(const Bytes& bytes, size_t offset) { return clptest::le16(bytes.data() + offset); }

// ImageInfo with the fields fltInfo owns on success cleared: the description, and the
// name's first `nameUnits` units (the name and its NUL).
ImageInfo hostOwnedPart(ImageInfo info, size_t nameUnits) {
    // Works on its own copy. Clearing the same fields in the records from before and after the
    // call makes those fields equal, so a difference that remains is a write outside them.
    info.formatCode = 0;
    info.width = info.height = info.bitsPerPixel = 0;
    info.imageSize = 0;
    info.rowOrder = info.colourOrder = 0;
    for (size_t i = 0; i < nameUnits && i < 20; ++i) info.compressionName[i] = 0;
    return info;
}

// Counts the NUL as well: an empty name gives 1. A name with no NUL in its 20 units gives 21,
// which is why hostOwnedPart stops at 20 by itself.
size_t nameUnits(const ImageInfo& info) {
    size_t units = 0;
    while (units < 20 && info.compressionName[units] != 0) ++units;
    return units + 1;
}

// The description of a file, for choosing the host bitmap that loads it; nothing checked.
ImageInfo describe(const std::string& path) {
    // A width of 0 stands for failure, and samples() drops such files.
    ImageInfo info{};
    InfoRequest request{};
    request.fileHandle = hostFileOpen(path.c_str(), FILE_OPEN_READ_ONLY, FILE_MODE_READABLE);
    request.imageInfo = &info;
    if (filter().info(&request) != RC_OK) info.width = 0;
    hostFileClose(request.fileHandle);
    return info;
}

// Compares raw bytes, reserved fields included, so a write to a field that no test names still
// shows up.
template <typename Record>
bool sameBytes(const Record& a, const Record& b) {
    return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

}  // namespace

// GoogleTest finds this overload by argument lookup and prints the name and size in place of a
// dump of the structure.
void PrintTo(const Fixture& fixture, std::ostream* out) {
    *out << fixture.name << " (" << fixture.file.size() << " bytes)";
}

// Built at the first call and kept, so references into the list stay valid. The names also serve
// as keys: the damaged-count tests look up their base file by name, so renaming an entry here
// breaks them.
const std::vector<Fixture>& fixtures() {
    static const std::vector<Fixture> all = {
        dibFixture("dib1", 13, 5, 1),
        dibFixture("dib4", 7, 4, 4),
        dibFixture("dib8", 5, 3, 8),
        dibFixture("dib24", 3, 4, 24),
        bitFieldFixture(),
        Fixture{"rle8", ClpFileBuilder().dib(rleDib(8, 6, 4)).bytes(), 6, 4, 8},
        Fixture{"rle4", ClpFileBuilder().dib(rleDib(4, 7, 4)).bytes(), 7, 4, 4},
        v5Fixture("v5_dib8", 0),
        v5Fixture("v5_rle8", 1),
        coreFixture(),
        topDownFixture("top_down24", 5, 4, 24),
        // Three blocks of 64 KiB: 21 rows of 3,004 bytes each, and a last one of 8 rows.
        topDownFixture("top_down_blocks8", 3001, 50, 8),
        textFixture(),
        severalFixture(),
    };
    return all;
}

// Each sample is written to a temporary file and described by the filter itself to learn its size.
// Files it cannot describe are left out, so a sample missing from the tests may mean that fltInfo
// failed on it. The order follows the directory listing, which is unspecified.
const std::vector<Fixture>& samples() {
    static const std::vector<Fixture> all = [] {
        std::vector<Fixture> found;
        for (const auto& item : std::filesystem::directory_iterator(CLP_SAMPLES_DIR)) {
            if (item.path().extension() != ".clp") continue;
            std::string name = "sample_" + item.path().stem().string();
            for (char& c : name)
                if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';  // a test name
            Fixture sample{name, readWholeFile(item.path()), 0, 0, 0};
            const TempFile file(sample.file, "sample");
            const ImageInfo info = describe(file.path());
            if (info.width <= 0) continue;
            sample.width = info.width;
            sample.height = info.height;
            sample.bitsPerPixel = info.bitsPerPixel;
            found.push_back(sample);
        }
        return found;
    }();
    return all;
}

// Reads the header fields without bounds checks, so the header has to lie within the file. The
// 12-byte core header has 16-bit sizes and neither compression nor a top-down form.
EntryShape entryShape(const Bytes& file, size_t offset) {
    const uint32_t headerSize = readLe32(file, offset);
    if (headerSize == 12) {
        const uint16_t bitCount = le16(file, offset + 10);
        return EntryShape{bitCount, 0, le16(file, offset + 6), false,
                          dibStride(le16(file, offset + 4), bitCount)};
    }
    const auto height = static_cast<int32_t>(readLe32(file, offset + 8));
    const uint16_t bitCount = le16(file, offset + 14);
    // The height is negated as an unsigned number: -50 is stored as 0xFFFFFFCE and gives 50, and
    // the lowest 32-bit value gives 2147483648 where a signed negation would overflow.
    return EntryShape{bitCount, readLe32(file, offset + 16),
                      height < 0 ? 0u - static_cast<uint32_t>(height) : static_cast<uint32_t>(height),
                      height < 0, dibStride(static_cast<int32_t>(readLe32(file, offset + 4)), bitCount)};
}

// Needs at least the 4-byte file header. Directory entries of 89 bytes follow it, and the loop
// ends at the first one that does not fit: with a count of 2 in a file of 100 bytes, entry 0 ends
// at 93 and is read, while entry 1 would end at 182.
std::vector<BitmapEntryAt> bitmapEntries(const Bytes& file) {
    std::vector<BitmapEntryAt> found;
    const uint32_t count = le16(file, 2);
    uint32_t images = 0;
    for (uint32_t i = 0; i < count && 4 + 89 * (i + 1) <= file.size(); ++i) {
        const size_t entry = 4 + 89 * static_cast<size_t>(i);
        const uint16_t id = le16(file, entry);
        const uint32_t offset = readLe32(file, entry + 6);
        // The sum is made in 64 bits: in 32 bits an offset of 0xFFFFFFF0 plus 40 would wrap to 24
        // and pass the check.
        if (id == FORMAT_DIB && uint64_t{offset} + 40 <= file.size()) {
            const uint32_t headerSize = readLe32(file, offset);
            // The colour count takes bytes 32 to 35 of the header, so 36 is the first size that
            // holds it whole. The flag tells a test whether it can patch that count.
            const bool shortHeader = headerSize == 12 || (headerSize >= 16 && headerSize < 36);
            found.push_back(BitmapEntryAt{offset, images, !shortHeader});
        }
        // Text entries and bitmaps left out above count too, so the stored index is the image's
        // place in the file, not its place in the returned list.
        if (id == FORMAT_DIB || id == FORMAT_TEXT) ++images;
    }
    return found;
}

// The filter reads a bitmap header as biSize and the rest, and top-down rows in blocks of
// 64 KiB from the last stored row back.
ReadPlan loadReadPlan(const Bytes& file) {
    // Expects a well-formed file, as neither the directory nor the headers are checked against its
    // size. A single RLE8 entry makes 6 reads: file header, directory entry, two for the bitmap
    // header, colour table and payload.
    constexpr uint32_t kBlockBytes = 64 * 1024;
    const uint32_t count = le16(file, 2);
    ReadPlan plan{1 + static_cast<int32_t>(count), {}};
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = 4 + 89 * static_cast<size_t>(i);
        const uint16_t id = le16(file, entry);
        if (id == FORMAT_TEXT) ++plan.reads;
        if (id != FORMAT_DIB) continue;
        const EntryShape shape = entryShape(file, readLe32(file, entry + 6));
        plan.reads += 2;                                                // header
        // Deeper bitmaps add no read here, and colour masks get none of their own in the count.
        plan.reads += shape.bitCount >= 1 && shape.bitCount <= 8 ? 1 : 0;  // colour table
        if (shape.compression == 1 || shape.compression == 2) {
            // Incremented first, so the number kept is that of the payload read itself, counted
            // from 1 like the nth of a fault sweep.
            plan.unchecked.push_back(++plan.reads);
        } else if (shape.topDown) {
            // A row as large as a block still gets a block to itself, which also keeps the divisor
            // below from being 0. Rows of 16 bytes fit 4096 to a block, so 4 rows round up to one
            // read.
            const uint32_t blockRows = shape.stride >= kBlockBytes ? 1 : kBlockBytes / shape.stride;
            plan.reads += static_cast<int32_t>((shape.rows + blockRows - 1) / blockRows);
        } else {
            plan.reads += static_cast<int32_t>(shape.rows);  // a read per row
        }
    }
    return plan;
}

// Kept loaded for the whole test program, as a host keeps its filters.
const FilterLibrary& filter() {
    // Opened once, at the first call. A failure ends the program, since callers use the returned
    // functions without checking them.
    static FilterLibrary library;
    static const bool opened = [] {
        if (openFilterLibrary(defaultFilterPath(), &library) == FILTER_LIBRARY_OK) return true;
        std::fprintf(stderr, "cannot load the filter: %s\n", library.error.c_str());
        std::abort();
    }();
    (void)opened;
    return library;
}

InfoOutcome inspect(const std::string& path, bool checkKernel) {
    InfoOutcome outcome{};
    std::memset(&outcome.info, kInfoFill, sizeof outcome.info);
    const ImageInfo before = outcome.info;
    const int32_t handle = hostFileOpen(path.c_str(), FILE_OPEN_READ_ONLY, FILE_MODE_READABLE);
    EXPECT_NE(handle, INVALID_FILE_HANDLE) << path;
    InfoRequest request;
    std::memset(&request, kRequestFill, sizeof request);
    request.fileHandle = handle;
    request.imageInfo = &outcome.info;
    const InfoRequest requestBefore = request;

    outcome.result = filter().info(&request);

    EXPECT_TRUE(sameBytes(request, requestBefore)) << "fltInfo wrote its request";
    if (outcome.result == RC_OK) {
        // Taken from the name that fltInfo wrote: after a 4-character name, units 0 to 4 are
        // cleared in both copies, and units 5 to 19 must still hold the fill.
        const size_t units = nameUnits(outcome.info);
        EXPECT_TRUE(sameBytes(hostOwnedPart(outcome.info, units), hostOwnedPart(before, units)))
            << "fltInfo wrote the host's part of ImageInfo";
        EXPECT_EQ(outcome.info.formatCode, CLP_FORMAT_CODE);
    } else {
        EXPECT_TRUE(sameBytes(outcome.info, before)) << "a failed fltInfo wrote ImageInfo";
    }
    // The host's handle is still open, and the only thing the kernel holds.
    if (checkKernel) {
        // Has to run before the handle is closed, because it expects exactly that one object. It
        // also shows that fltInfo left the host's handle open.
        EXPECT_TRUE(kernelIsClean(1));
    }
    hostFileClose(handle);
    return outcome;
}

LoadOutcome load(const std::string& path, const Fixture& bitmap, bool checkKernel) {
    LoadOutcome outcome{};
    BitmapDescriptor record;
    std::memset(&record, kRecordFill, sizeof record);
    const int32_t made = hostCreateBitmap(&record, BITMAP_DESCRIPTOR_SIZE, 1, bitmap.width,
                                          bitmap.height, bitmap.bitsPerPixel, COLOUR_ORDER_BGR,
                                          nullptr, ROW_ORDER_BOTTOM_UP, 0, 0);
    EXPECT_EQ(made, 1) << "the kernel made no host bitmap";
    RowSink sink;
    LoadRequest request;
    prepareLoadRequest(&request, path.c_str(), &record, &sink, 0x0BADF00D);
    // The reserved areas are filled before the snapshot is taken, so they are compared along with
    // the rest of the request.
    std::memset(request.reserved8, kRequestFill, sizeof request.reserved8);
    std::memset(request.reserved20, kRequestFill, sizeof request.reserved20);
    std::memset(request.reserved60, kRequestFill, sizeof request.reserved60);
    const LoadRequest requestBefore = request;
    BitmapDescriptor recordBefore = record;

    outcome.result = filter().load(&request);

    EXPECT_TRUE(sameBytes(request, requestBefore)) << "fltLoad wrote its request";
    BitmapDescriptor recordAfter = record;
    // These two fields may be changed by the filter. Putting the old values back in a copy lets
    // one comparison cover the rest of the record.
    recordAfter.rowOrder = recordBefore.rowOrder;
    recordAfter.colourOrder = recordBefore.colourOrder;
    EXPECT_TRUE(sameBytes(recordAfter, recordBefore))
        << "fltLoad wrote the host bitmap's record beyond rowOrder and colourOrder";
    outcome.calls = sink.calls;
    // Without a bitmap the record may still hold the fill pattern, whose height and row size mean
    // nothing, so no row is read. The rows have to be copied before the bitmap is freed, and they
    // are collected after a failed load as well.
    for (int32_t row = 0; made == 1 && row < record.height; ++row) {
        const uint8_t* bytes = qvBitmapRow(&record, row);
        outcome.pixels.insert(outcome.pixels.end(), bytes, bytes + record.bytesPerRow);
    }
    hostFreeBitmap(&record);
    if (checkKernel) {
        EXPECT_TRUE(kernelIsClean());
    }
    return outcome;
}

SaveOutcome save(int32_t bitsPerPixel, int32_t formatCode, bool checkKernel) {
    SaveOutcome outcome{};
    BitmapDescriptor source;
    std::memset(&source, kRecordFill, sizeof source);
    EXPECT_EQ(hostCreateBitmap(&source, BITMAP_DESCRIPTOR_SIZE, 1, 9, 5, 24, COLOUR_ORDER_BGR,
                               nullptr, ROW_ORDER_BOTTOM_UP, 0, 0),
              1);
    // Bytes 0 to 14 of a row, five pixels, hold one value: 0, 40, 80, 120 or 160 by row. Bytes 15
    // to 26 change at every step and wrap at 256: 255, 16, 33 and so on. A run-length save thus
    // meets both repeated and differing pixels.
    for (int32_t row = 0; row < 5; ++row) {
        uint8_t* bytes = qvBitmapRow(&source, row);
        for (int32_t i = 0; bytes != nullptr && i < 27; ++i)
            bytes[i] = static_cast<uint8_t>(i < 15 ? 40 * row : 17 * i);  // runs and stretches
    }
    const TempFile file = TempFile::unused("robust-save");
    SaveRequest request;
    prepareSaveRequest(&request, file.name(), &source, bitsPerPixel, formatCode);
    std::memset(request.reserved28, kRequestFill, sizeof request.reserved28);
    SaveRequest requestBefore = request;
    const BitmapDescriptor sourceBefore = source;

    outcome.result = filter().save(&request);

    // The flag is expected whatever the result, so a failed save has to leave it set too.
    requestBefore.flags |= SAVE_FLAG_SET_BY_FILTER;
    EXPECT_TRUE(sameBytes(request, requestBefore))
        << "fltSave wrote its request beyond flag 0x1000";
    EXPECT_TRUE(sameBytes(source, sourceBefore)) << "fltSave wrote the source bitmap's record";
    outcome.file = file.contents();
    hostFreeBitmap(&source);
    if (checkKernel) {
        EXPECT_TRUE(kernelIsClean());
    }
    return outcome;
}

// Narrower than isLoadResult: RC_FAILURE, RC_BAD_COMPRESSION and RC_UNSUPPORTED_DEPTH are accepted
// from a load but not from fltInfo.
bool isInfoResult(int32_t result) {
    return result == RC_OK || result == RC_OUT_OF_MEMORY || result == RC_READ_FAILED ||
           result == RC_NOT_THIS_FORMAT;
}

// The codes passed through run downwards, so each range below names its highest code first and its
// lowest last. A new code beyond either end has to be added here, or tests that use this check
// will reject it.
bool isLoadResult(int32_t result) {
    switch (result) {
    case RC_OK: case RC_FAILURE: case RC_OUT_OF_MEMORY: case RC_READ_FAILED:
    case RC_NOT_THIS_FORMAT: case RC_BAD_COMPRESSION: case RC_UNSUPPORTED_DEPTH:
        return true;
    default:
        break;
    }
    // Pass-through: the decoder, the row sink, and the kernel's bitmap operations.
    return (result <= DECODE_BAD_RECORD && result >= DECODE_CREATE_FAILED) ||
           (result <= ROWSINK_NO_SINK && result >= ROWSINK_BAD_ROW_COUNT) ||
           (result <= QV_BAD_ARGUMENT && result >= QV_NO_IMAGE);
}

}  // namespace clprobust
