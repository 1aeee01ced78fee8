// A host that defines every kernel operation and both GDI functions itself and dlopens
// libclpfilter.so: the filter must call these definitions. Being our own, they also show
// the calls themselves: seek halves, palette counts, tags, text lines, release orders, the
// fixed arguments of the bitmap calls and the bytes held while rows are delivered.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/Filter.h"
#include "host/Gdi.h"
#include "host/Kernel.h"
#include "host/ResultCodes.h"
#include "tests/support/CaseName.h"
#include "tests/support/ClpBuilder.h"
#include "tests/support/TempFile.h"

using clptest::Bytes;
using clptest::ClpEntry;
using clptest::ClpFileBuilder;
using clptest::DibFields;

namespace {

// A seek exactly as the filter asked for it. The low half is signed, so offset 0x80000000 arrives
// as a negative number and must be cast to uint32_t before it is compared.
struct Seek {
    int32_t low;
    int32_t high;
    int32_t origin;
};

// Filled by TextOutA only for text drawn at x 0. The string is built from the given count, so NUL
// bytes inside a line are kept.
struct TextLine {
    int y;
    std::string text;
};

// Everything the host's kernel saw, and how it is to answer.
struct Kernel {
    std::vector<std::string> trace;  // releases and bitmap steps, in call order
    std::vector<Seek> seeks;
    std::vector<TextLine> lines;
    std::map<const void*, int> blockNumbers;  // allocation number, from 1
    // Sizes as requested, not the one byte that a request for zero bytes really gets. hostFree
    // subtracts the same number that hostAlloc added, which brings liveBytes back to 0.
    std::map<const void*, uint64_t> blockSizes;
    // Refused requests are counted too, so the numbers in failAllocation and in the "free#n" steps
    // are positions in the sequence of calls.
    int allocations = 0;
    // TearDown expects 0 here, which makes every test of the fixture a leak check as well.
    int liveBlocks = 0;
    uint64_t liveBytes = 0;
    uint64_t peakBytes = 0;
    std::vector<uint64_t> bytesAtRows;  // liveBytes as each row reached the host
    std::vector<uint64_t> bytesAtDraw;  // liveBytes as each line was drawn
    int reads = 0;
    // Once false it stays false until the kernel is replaced. TearDown looks at it, so one bad tag
    // anywhere in a test is enough to fail it.
    bool tagsSound = true;
    // Numbers start at 1, so the default 0 refuses nothing.
    int failAllocation = 0;  // this allocation number returns null
    // Any value but 1 is handed back by hostCreateBitmap before it fills in the record.
    int32_t createResult = 1;
    int32_t fillResult = 1;
    bool makeDc = true;
    int32_t rowResult = -1;  // -1: copy what is asked
    bool metricsFail = false;
    int32_t lineHeight = 10;
    int metricsCalls = 0;
    bool failOpen = false;
    std::vector<std::pair<bool, uint32_t>> palettes;  // (palette given, count)
    std::vector<std::vector<RGBQUAD>> paletteEntries;  // as each hostSetPalette got them
    std::vector<std::vector<int32_t>> createArguments;  // every argument but the pointers
    std::vector<RGBQUAD> createPalette;                // the first two entries, when given
    std::vector<int32_t> screenArguments;
    std::vector<int32_t> accessModes;
};

// Global because the kernel functions below take no context argument. SetUp replaces it with a
// fresh one, so a test must arm its failures in its own body, after SetUp has run.
Kernel kernel;

// These handles are only compared, never followed. They have to be non-null and different, so that
// using the screen's DC where the bitmap's belongs shows up.
HDC const kBitmapDc = reinterpret_cast<HDC>(0x1000);
HDC const kScreenDc = reinterpret_cast<HDC>(0x2000);

// A null file name is treated as an empty one and fails the check. The result goes into a flag
// instead of an assertion because the callers are kernel functions that must still return their
// normal answer to the filter.
void checkTag(int32_t line, const char16_t* file) {
    const std::u16string tag = file != nullptr ? file : u"";
    if (line <= 0 || (tag != u"Common\\Clp" && tag != u"Common\\clptools")) kernel.tagsSound = false;
}

}  // namespace

extern "C" {

// The step is traced before a failure is simulated, so a refused open still appears as "open".
// Flags of 0 open for reading; any other value opens for reading and writing and creates the file
// if it is absent.
int32_t HOSTAPI hostFileOpen(const char* name, int32_t flags, int32_t) {
    kernel.trace.push_back("open");
    if (kernel.failOpen) return -1;
    const int access = flags == 0 ? O_RDONLY : O_RDWR | O_CREAT;
    const int fd = ::open(name, access | O_LARGEFILE, 0600);
    return fd < 0 ? -1 : fd;
}

// A negative handle gets its own trace entry, so closing a file that never opened would break the
// exact traces the tests expect.
int32_t HOSTAPI hostFileClose(int32_t handle) {
    kernel.trace.push_back(handle < 0 ? "close -1" : "close");
    return ::close(handle);
}

// One ::read may return less than was asked, so this repeats until the count is reached, the file
// ends or an error occurs. The last two both give a short count, never -1. The reads counter goes
// up once per call of this function, however many ::read calls it takes.
int32_t HOSTAPI hostFileRead(int32_t handle, void* buffer, uint32_t count) {
    ++kernel.reads;
    uint32_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(handle, static_cast<char*>(buffer) + done, count - done);
        if (n <= 0) break;
        done += static_cast<uint32_t>(n);
    }
    return static_cast<int32_t>(done);
}

// Saves are taken in and dropped: only the calls matter here.
int32_t HOSTAPI hostFileWrite(int32_t handle, const void*, uint32_t count) {
    kernel.trace.push_back(handle < 0 ? "write -1" : "write");
    return static_cast<int32_t>(count);
}

// Joins the two halves into one 64-bit offset. The low half passes through uint32_t first,
// otherwise its sign would spread over the high half: low -2147483648 with high 0 must become
// 2147483648. Seeking past the end of a file succeeds, so a far offset comes to light as a short
// count in the next read. The origin is recorded but the seek is made from the start.
int32_t HOSTAPI hostFileSeek(int32_t handle, int32_t low, int32_t high, int32_t origin) {
    kernel.seeks.push_back(Seek{low, high, origin});
    const int64_t offset = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) |
                                                static_cast<uint32_t>(low));
    return ::lseek64(handle, offset, SEEK_SET) < 0 ? -1 : 0;
}

// The request is numbered before it can be refused, and the size is multiplied in 64 bits so that
// it cannot wrap. Requests above 2^28 bytes (256 MiB) return null, like the one chosen by
// failAllocation. A request for zero bytes still gets a real block, so null means nothing but
// failure.
void* HOSTAPI hostAlloc(uint32_t count, uint32_t size, int32_t line, const char16_t* file) {
    checkTag(line, file);
    const int number = ++kernel.allocations;
    const uint64_t bytes = static_cast<uint64_t>(count) * size;
    if (number == kernel.failAllocation || bytes > (1u << 28)) return nullptr;
    void* block = std::calloc(bytes == 0 ? 1 : bytes, 1);
    kernel.blockNumbers[block] = number;
    kernel.blockSizes[block] = bytes;
    ++kernel.liveBlocks;
    kernel.liveBytes += bytes;
    if (kernel.liveBytes > kernel.peakBytes) kernel.peakBytes = kernel.liveBytes;
    return block;
}

// Frees are traced by allocation number, which lets the tests state release orders without knowing
// addresses. The entries are erased because calloc may hand out the same address again. A null
// block has no number: it would be traced as "free#0" and pull liveBlocks below the true count,
// which TearDown notices.
int32_t HOSTAPI hostFree(void* block, int32_t line, const char16_t* file) {
    checkTag(line, file);
    kernel.trace.push_back("free#" + std::to_string(kernel.blockNumbers[block]));
    kernel.blockNumbers.erase(block);
    kernel.liveBytes -= kernel.blockSizes[block];
    kernel.blockSizes.erase(block);
    --kernel.liveBlocks;
    std::free(block);
    return 1;
}

// The count is recorded even when no palette is given, because the two are checked separately.
// With a null pointer the copied range is empty; otherwise `count` entries are read, so the
// caller's buffer must hold that many.
int32_t HOSTAPI hostSetPalette(BitmapDescriptor*, const RGBQUAD* palette, uint32_t count) {
    kernel.palettes.emplace_back(palette != nullptr, count);
    kernel.paletteEntries.emplace_back(palette, palette != nullptr ? palette + count : palette);
    return 1;
}

int32_t HOSTAPI hostCreateBitmap(BitmapDescriptor* record, uint32_t recordSize, int32_t planes,
                                 int32_t width, int32_t height, int32_t bitsPerPixel,
                                 int32_t colourOrder, const RGBQUAD* palette, int32_t rowOrder,
                                 int32_t reserved1, int32_t reserved2) {
    // Recorded before the simulated failure, so a refused creation can still be seen in the trace.
    kernel.trace.push_back("create");
    kernel.createArguments.push_back({static_cast<int32_t>(recordSize), planes, width, height,
                                      bitsPerPixel, colourOrder, rowOrder, reserved1, reserved2});
    // Reads two entries whatever the bit depth, so a caller that passes a palette must pass at
    // least two colours.
    if (palette != nullptr) kernel.createPalette.assign(palette, palette + 2);
    if (kernel.createResult != 1) return kernel.createResult;
    record->width = width;
    record->height = height;
    record->bitsPerPixel = bitsPerPixel;
    // Rows are rounded up to whole 32-bit units: 6 pixels of 8 bits are 48 bits, (48 + 31) / 32 =
    // 2 units, 8 bytes. Ten pixels give 12 bytes, which is how a decoded bitmap gets rows of
    // another size.
    record->bytesPerRow = static_cast<int32_t>((bitsPerPixel * width + 31) / 32 * 4);
    record->rowOrder = rowOrder;
    record->colourOrder = colourOrder;
    return 1;
}

int32_t HOSTAPI hostFillBitmap(BitmapDescriptor*, uint32_t colour) {
    kernel.trace.push_back(colour == 0x00FFFFFF ? "fill white" : "fill other");
    return kernel.fillResult;
}

// Traced even when null is returned, so the trace shows that a DC was asked for and not merely
// that none was deleted.
HDC HOSTAPI hostCreateBitmapDC(BitmapDescriptor*) {
    kernel.trace.push_back("dc");
    return kernel.makeDc ? kBitmapDc : nullptr;
}

// The question mark makes any handle but the bitmap's DC miss the "deleteDc" that the release
// tests expect.
int32_t HOSTAPI hostDeleteBitmapDC(HDC dc) {
    kernel.trace.push_back(dc == kBitmapDc ? "deleteDc" : "deleteDc?");
    return 1;
}

HDC HOSTAPI hostGetScreenDC(int32_t screen, int32_t line, const char16_t* file) {
    checkTag(line, file);
    kernel.screenArguments.push_back(screen);
    return kScreenDc;
}

int32_t HOSTAPI hostAccessBitmap(BitmapDescriptor*, int32_t mode) {
    kernel.trace.push_back("access");
    kernel.accessModes.push_back(mode);
    return 1;
}

// A rowResult of 0 or more is returned with the buffer untouched, which plays a failed or short
// copy. By default the whole row is filled with zeros and the full count returned.
int32_t HOSTAPI hostGetBitmapRow(BitmapDescriptor*, void* buffer, int32_t, uint32_t count) {
    kernel.trace.push_back("getRow");
    if (kernel.rowResult >= 0) return kernel.rowResult;
    std::memset(buffer, 0, count);
    return static_cast<int32_t>(count);
}

// Mode and outcome become part of the step's text, so "release 1 0" and "release 1 1" are
// different steps when traces are compared.
int32_t HOSTAPI hostReleaseBitmap(BitmapDescriptor*, int32_t mode, int32_t outcome) {
    kernel.trace.push_back("release " + std::to_string(mode) + " " + std::to_string(outcome));
    return 1;
}

int32_t HOSTAPI hostFreeBitmap(BitmapDescriptor*) {
    kernel.trace.push_back("freeBitmap");
    return 1;
}

// Answers for the screen DC only, so measuring with another handle counts as failure. Height and
// average width are the only fields written; the rest of the structure keeps what the caller had
// there.
int GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
    ++kernel.metricsCalls;
    if (kernel.metricsFail || dc != kScreenDc) return 0;
    metrics->tmHeight = kernel.lineHeight;
    metrics->tmAveCharWidth = 6;
    return 1;
}

int TextOutA(HDC, int x, int y, const char* text, int count) {
    // Sampled for each drawing call, whatever its x, while the filter still holds its line buffer.
    kernel.bytesAtDraw.push_back(kernel.liveBytes);
    if (x == 0) kernel.lines.push_back(TextLine{y, std::string(text, static_cast<size_t>(count))});
    return 1;
}

}  // extern "C"

namespace {

// The filter loaded by name into this process, its exports found by name.
class OwnKernelTest : public ::testing::Test {
protected:
    // Undefined symbols of a library opened this way are looked up in the executable first, so the
    // definitions above are the ones it binds to, provided the executable exports them. RTLD_NOW
    // resolves the functions here, which makes a missing one fail the open instead of a later
    // call.
    static void SetUpTestSuite() {
        library_ = dlopen(CLPFILTER_FILE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        info_ = reinterpret_cast<FltInfoFunction>(dlsym(library_, "fltInfo"));
        load_ = reinterpret_cast<FltLoadFunction>(dlsym(library_, "fltLoad"));
        save_ = reinterpret_cast<FltSaveFunction>(dlsym(library_, "fltSave"));
    }
    // The suites derived from this fixture inherit both static functions, so the library is opened
    // and closed once for each suite. The function pointers are stale after this until the next
    // suite looks them up again.
    static void TearDownTestSuite() {
        if (library_ != nullptr) dlclose(library_);
    }
    void SetUp() override {
        ASSERT_NE(info_, nullptr);
        ASSERT_NE(load_, nullptr);
        ASSERT_NE(save_, nullptr);
        kernel = Kernel{};
        path_ = clptest::uniqueTempPath("ownkernel");
    }
    // Runs for the derived suites too. Where a test replaces the kernel halfway, the block count
    // covers only what happened after that.
    void TearDown() override {
        EXPECT_EQ(kernel.liveBlocks, 0);
        EXPECT_TRUE(kernel.tagsSound);
        std::remove(path_.c_str());
    }

    // Replaces the whole file at path_. It bypasses the kernel functions, so it leaves nothing in
    // the trace or the counters.
    void write(const Bytes& bytes) {
        FILE* out = std::fopen(path_.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }

    // Here the caller owns the handle: it is opened and closed directly and not through
    // hostFileOpen, so the trace of an inspection has no "open" or "close" unless the filter
    // itself closes the file.
    int32_t inspect(ImageInfo* info) {
        InfoRequest request{};
        request.fileHandle = ::open(path_.c_str(), O_RDONLY);
        request.imageInfo = info;
        const int32_t result = info_(&request);
        ::close(request.fileHandle);
        return result;
    }

    static int32_t HOSTAPI countRow(uint32_t context, BitmapDescriptor*, uint8_t*, uint32_t, int32_t,
                                    int32_t, uint32_t) {
        auto* stop = reinterpret_cast<int32_t*>(static_cast<uintptr_t>(context));
        kernel.trace.push_back("row");
        kernel.bytesAtRows.push_back(kernel.liveBytes);
        // The first number counts down to the stopping call. With stopAt 1 the first row sees 1
        // and returns 1, the second sees 0 and returns the stop value. Starting from -1 it moves
        // away from 0, so no row stops the load.
        return stop[0]-- == 0 ? stop[1] : 1;
    }

    // Ignores the file image it is given. On success it creates a bitmap of 3 rows at 8 bits whose
    // width is decodeWidth_, so a test can make the decoder disagree with the entry. A
    // decodeResult_ other than 1 is returned before that, and the trace then holds no "create".
    static int32_t HOSTAPI decode(const void*, BitmapDescriptor* record, uint32_t size, int32_t,
                                  int32_t, uint32_t, void*, void*) {
        kernel.trace.push_back("decode");
        if (decodeResult_ != 1) return decodeResult_;
        return hostCreateBitmap(record, size, 1, decodeWidth_, 3, 8, 1, nullptr, 4, 0, 0);
    }

    // Loads into a bitmap of `width` x `height` at `bits`; the callback returns `stopValue`
    // on call number `stopAt` (from 0), 1 otherwise.
    int32_t load(int32_t width, int32_t height, int32_t bits, int32_t stopAt = -1,
                 int32_t stopValue = 1) {
        BitmapDescriptor bitmap{};
        bitmap.width = width;
        bitmap.height = height;
        bitmap.bitsPerPixel = bits;
        bitmap.bytesPerRow = static_cast<int32_t>((bits * width + 31) / 32 * 4);
        // Lives on this stack frame, and the callback reaches it through the request's context, so
        // it is valid only until load_ returns.
        int32_t stop[2] = {stopAt, stopValue};
        LoadRequest request{};
        request.fileName = path_.c_str();
        request.bitmap = &bitmap;
        request.rowCallback = countRow;
        request.callbackContext = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stop));
        request.decodeFromMemory = decode;
        return load_(&request);
    }

    // The trace from the first entry in `from` onwards.
    static std::vector<std::string> traceFrom(const std::string& from) {
        // Stays empty when the step never occurs, so an empty result also serves as a check that
        // something did not happen.
        std::vector<std::string> out;
        bool on = false;
        for (const std::string& step : kernel.trace) {
            on = on || step == from;
            // Row steps are left out so that the expected lists do not depend on how many rows the
            // picture has.
            if (on && step != "row" && step != "getRow") out.push_back(step);
        }
        return out;
    }

    // The host's conversion for a save: `work` is the converted image, its rows all zero.
    struct SaveHost {
        BitmapDescriptor work;
        Bytes row;
        Bytes paletteRecord;
    };
    // Static because the conversion callbacks are static functions. It owns the buffers that
    // prepare lends to the filter, so they outlive the save.
    static SaveHost saveHost_;

    // Lends out pointers into saveHost_. Nothing is allocated, which is why releaseConversion has
    // only to record that it was called.
    static int32_t HOSTAPI prepare(BitmapDescriptor*, BitmapDescriptor** work, int32_t, uint32_t*,
                                   uint8_t** row, int32_t, uint32_t, uint32_t, uint8_t** palette) {
        kernel.trace.push_back("prepare");
        *work = &saveHost_.work;
        *row = saveHost_.row.data();
        *palette = saveHost_.paletteRecord.data();
        return 1;
    }
    // Leaves the row buffer alone: save has already filled it with zeros, and each row is that
    // same buffer.
    static int32_t HOSTAPI supply(BitmapDescriptor*, BitmapDescriptor*, uint8_t*, int32_t, int32_t,
                                  uint32_t, uint32_t, uint32_t, uint8_t*) {
        return 1;
    }
    static int32_t HOSTAPI releaseConversion(BitmapDescriptor*, BitmapDescriptor**, uint32_t*,
                                             uint8_t**, uint8_t**) {
        kernel.trace.push_back("releaseConversion");
        return 1;
    }

    // Saves an 8-bit picture whose converted image is `width` x `height` with rows of
    // `bytesPerRow`; the source has `sourceHeight` rows.
    int32_t save(int32_t formatCode, int32_t width, int32_t height, int32_t bytesPerRow,
                 int32_t sourceHeight) {
        saveHost_.work = BitmapDescriptor{};
        saveHost_.work.width = width;
        saveHost_.work.height = height;
        saveHost_.work.bitsPerPixel = 8;
        saveHost_.work.bytesPerRow = bytesPerRow;
        // A zero or negative row size still gets a one-byte buffer, so the filter receives a
        // usable pointer and any refusal comes from the size itself.
        saveHost_.row.assign(bytesPerRow > 0 ? static_cast<size_t>(bytesPerRow) : 1, 0);
        // The 1024 bytes after the header offset are room for 256 colours of 4 bytes, the most an
        // 8-bit picture can use.
        saveHost_.paletteRecord.assign(PALETTE_RECORD_ENTRIES_OFFSET + 1024, 0);
        BitmapDescriptor source{};
        source.width = width;
        // Kept apart from the converted image's height so that a test can choose the two
        // independently.
        source.height = sourceHeight;
        source.bitsPerPixel = 8;
        source.rowOrder = 4;
        SaveRequest request{};
        request.fileName = path_.c_str();
        request.bitmap = &source;
        request.bitsPerPixel = 8;
        request.formatCode = formatCode;
        request.prepareConversion = prepare;
        request.supplyRow = supply;
        request.releaseConversion = releaseConversion;
        return save_(&request);
    }

    static void* library_;
    static FltInfoFunction info_;
    static FltLoadFunction load_;
    static FltSaveFunction save_;
    // SetUp does not reset this or decodeWidth_. A test that changes them has to put back 1 and 6,
    // or later loads in the same process see its values.
    static int32_t decodeResult_;
    static int32_t decodeWidth_;
    std::string path_;
};

void* OwnKernelTest::library_ = nullptr;
FltInfoFunction OwnKernelTest::info_ = nullptr;
FltLoadFunction OwnKernelTest::load_ = nullptr;
FltSaveFunction OwnKernelTest::save_ = nullptr;
OwnKernelTest::SaveHost OwnKernelTest::saveHost_{};
int32_t OwnKernelTest::decodeResult_ = 1;
int32_t OwnKernelTest::decodeWidth_ = 6;

TEST_F(OwnKernelTest, TheHostsOwnDefinitionsAreCalled) {
    write(ClpFileBuilder().text("abc\r\nde").bytes());
    ImageInfo info{};
    ASSERT_EQ(inspect(&info), RC_OK);
    // The longest line, "abc", has 3 characters of 6 pixels, and two lines of 10 make the height
    // 20.
    EXPECT_EQ(info.width, 3 * 6);  // this host's metrics, not the platform's
    EXPECT_EQ(info.height, 2 * 10);
    EXPECT_GT(kernel.reads, 0);
    EXPECT_EQ(kernel.metricsCalls, 1);
    EXPECT_EQ(kernel.allocations, 2);
    ASSERT_EQ(load(18, 20, 1), RC_OK);
    // The kernel was not reset between the two calls, so exactly two lines also means that
    // inspecting the file drew nothing at x 0.
    ASSERT_EQ(kernel.lines.size(), 2u);
    EXPECT_EQ(kernel.lines[0].y, 0);
    EXPECT_EQ(kernel.lines[0].text, "abc");
    EXPECT_EQ(kernel.lines[1].y, 10);
    EXPECT_EQ(kernel.lines[1].text, "de");
}

// Metrics that cannot be had are no error: the call succeeds with an empty picture. Filling the
// structure with 0x77 first proves that the zeros are written and not left over.
TEST_F(OwnKernelTest, FailedMetricsMeasureZero) {
    write(ClpFileBuilder().text("abcdef\nxyz").bytes());
    kernel.metricsFail = true;
    ImageInfo info;
    std::memset(&info, 0x77, sizeof info);
    ASSERT_EQ(inspect(&info), RC_OK);
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(info.height, 0);
    EXPECT_EQ(info.imageSize, 0u);
}

// The payload is declared at 2 GiB but not stored, while another entry keeps real bytes in the
// file. The seek must arrive as low 0x80000000 with high 0; a sign-extended high half would be -1.
// Both calls then fail on the read, not on the seek.
TEST_F(OwnKernelTest, SeeksFromTheStartWithTheHighHalfZero) {
    ClpEntry distant;
    distant.payload = Bytes(40);
    distant.dataOffset = 0x80000000u;
    distant.storePayload = false;
    write(ClpFileBuilder().add(distant).other(2, Bytes(200, 0x28)).bytes());
    ImageInfo info{};
    EXPECT_EQ(inspect(&info), RC_READ_FAILED);
    EXPECT_EQ(load(4, 4, 8), RC_READ_FAILED);
    ASSERT_FALSE(kernel.seeks.empty());
    bool sawFar = false;
    for (const Seek& seek : kernel.seeks) {
        EXPECT_EQ(seek.high, 0);
        EXPECT_EQ(seek.origin, 0);
        sawFar = sawFar || static_cast<uint32_t>(seek.low) == 0x80000000u;
    }
    EXPECT_TRUE(sawFar);
}

// `given` and `count` are what hostSetPalette is expected to receive. The damaged-count suite
// reuses the type for its name, bits and clrUsed, and ignores the other two.
struct PaletteCall {
    const char* name;
    uint16_t bits;
    uint32_t clrUsed;
    bool given;
    uint32_t count;
};

// GoogleTest finds this by overload and prints the case's name in its messages instead of the
// bytes of the structure.
void PrintTo(const PaletteCall& c, std::ostream* out) { *out << c.name; }

class OwnKernelPaletteTest : public OwnKernelTest, public ::testing::WithParamInterface<PaletteCall> {};

TEST_P(OwnKernelPaletteTest, NeverMoreEntriesThanTheBufferHolds) {
    const PaletteCall& c = GetParam();
    DibFields fields = clptest::dibFields(4, 2, c.bits);
    fields.clrUsed = c.clrUsed;
    Bytes dib = clptest::makeDib(fields);
    // Room for another 512 colours of 4 bytes, so the file's end cannot be what limits the count.
    dib.resize(dib.size() + 2048);
    write(ClpFileBuilder().dib(dib).bytes());
    ASSERT_EQ(load(4, 2, c.bits), RC_OK);
    ASSERT_EQ(kernel.palettes.size(), 1u);
    EXPECT_EQ(kernel.palettes[0].first, c.given);
    EXPECT_EQ(kernel.palettes[0].second, c.count);
}

// Pointer and count are independent: 24 bits with clrUsed 256 passes the count on without a
// palette. For 8 bits a clrUsed of 0 means the full 256, while 16 is taken as it is.
const PaletteCall kPaletteCalls[] = {
    {"Bits24Used256", 24, 256, false, 256},
    {"Bits24", 24, 0, false, 0},
    {"Bits8", 8, 0, true, 256},
    {"Bits8Used16", 8, 16, true, 16},
    {"Bits8Used256", 8, 256, true, 256},
    {"Bits1Used2", 1, 2, true, 2},
    {"Bits24Negative", 24, 0x8001, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, OwnKernelPaletteTest, ::testing::ValuesIn(kPaletteCalls),
                         clptest::CaseNamed());

class OwnKernelDamagedCountTest : public OwnKernelTest, public ::testing::WithParamInterface<PaletteCall> {};

// biClrUsed above 2^bits: the header's two reads are the last, the directory the only
// block, no palette is installed and ImageInfo keeps every byte.
TEST_P(OwnKernelDamagedCountTest, RefusedBeforeTheColourTableIsAllocated) {
    const PaletteCall& c = GetParam();
    DibFields fields = clptest::dibFields(4, 2, c.bits);
    fields.clrUsed = c.clrUsed;
    Bytes dib = clptest::makeDib(fields);
    // Tables of 257 or 300 colours (1028 or 1200 bytes) would fit in these extra bytes, so the
    // refusal must come from the count and not from the end of the file.
    dib.resize(dib.size() + 2048);
    write(ClpFileBuilder().dib(dib).bytes());
    ImageInfo info;
    std::memset(&info, 0x77, sizeof info);
    const ImageInfo before = info;
    EXPECT_EQ(inspect(&info), RC_READ_FAILED);
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
    EXPECT_EQ(kernel.allocations, 1);
    EXPECT_EQ(kernel.reads, 4);
    // No "open" or "close" here, because inspect supplies the handle itself.
    EXPECT_EQ(kernel.trace, (std::vector<std::string>{"free#1"}));
    // Restarts the numbering so that the load can be held to the same figures. This is sound only
    // because the trace has just shown the single block freed.
    kernel = Kernel{};
    EXPECT_EQ(load(4, 2, c.bits), RC_READ_FAILED);
    EXPECT_EQ(kernel.allocations, 1);
    EXPECT_EQ(kernel.reads, 4);
    EXPECT_TRUE(kernel.palettes.empty());
    EXPECT_EQ(kernel.trace, (std::vector<std::string>{"open", "close", "free#1"}));
}

// 257, 17 and 3 are the first counts above 2^8, 2^4 and 2^1. 65536 has sixteen zero low bits, so a
// count cut to 16 bits would pass for 0, which stands for the full table.
const PaletteCall kDamagedCounts[] = {
    {"Bits8Used257", 8, 257, false, 0},
    {"Bits8Used300", 8, 300, false, 0},
    {"Bits8Used65535", 8, 0xFFFF, false, 0},
    {"Bits8Used65536", 8, 0x10000, false, 0},
    {"Bits4Used17", 4, 17, false, 0},
    {"Bits1Used3", 1, 3, false, 0},
    {"Bits1Used16", 1, 16, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, OwnKernelDamagedCountTest, ::testing::ValuesIn(kDamagedCounts),
                         clptest::CaseNamed());

// ---- release orders

TEST_F(OwnKernelTest, LoadGivesBackFileThenDirectoryThenPalette) {
    // Bit fields meet an 8-bit bitmap, after the palette was read.
    DibFields fields = clptest::dibFields(4, 2, 8, 3);
    write(ClpFileBuilder().dib(clptest::makeDib(fields)).bytes());
    EXPECT_EQ(load(4, 2, 8), RC_UNSUPPORTED_DEPTH);
    EXPECT_EQ(traceFrom("close"), (std::vector<std::string>{"close", "free#1", "free#2"}));
}

// `arm` runs after SetUp has replaced the kernel and before the load, so what it sets is still in
// force. A stopAt of -1 lets the load go through every row.
struct TextRelease {
    const char* name;
    std::function<void()> arm;
    int32_t stopAt;
    int32_t expected;
    std::vector<std::string> releases;  // from the first release on
};

void PrintTo(const TextRelease& c, std::ostream* out) { *out << c.name; }

class OwnKernelTextReleaseTest : public OwnKernelTest,
                                 public ::testing::WithParamInterface<TextRelease> {};

// Allocations: 1 directory, 2 text, 3 record, 4 line buffer, 5 row buffer.
TEST_P(OwnKernelTextReleaseTest, GivesBackInTheOrderOfItsStep) {
    const TextRelease& c = GetParam();
    write(ClpFileBuilder().text("one\r\ntwo").bytes());
    c.arm();
    EXPECT_EQ(load(16, 3, 1, c.stopAt, 9), c.expected);
    std::vector<std::string> releases;
    for (const std::string& step : kernel.trace) {
        // The prefix "free" takes in both "free#n" and "freeBitmap", so blocks and the bitmap are
        // checked in one common order.
        if (step.rfind("free", 0) == 0 || step == "deleteDc" || step.rfind("release", 0) == 0 ||
            step == "close")
            releases.push_back(step);
    }
    EXPECT_EQ(releases, c.releases);
}

// Each row fails one step later than the one before, so the lists show what is held at that point.
// When creation fails there is no bitmap to free and the record goes before the text. Once row
// access is open the order is the same for a failed copy, a stopped callback and a full run, and
// the outcome passed to the release is 1 in all three.
const TextRelease kTextReleases[] = {
    {"NoText", [] { kernel.failAllocation = 2; }, -1, RC_OUT_OF_MEMORY, {"close", "free#1"}},
    {"NoRecord", [] { kernel.failAllocation = 3; }, -1, RC_OUT_OF_MEMORY,
     {"free#2", "close", "free#1"}},
    {"CreateFails", [] { kernel.createResult = -44; }, -1, -44,
     {"free#3", "free#2", "close", "free#1"}},
    {"FillFails", [] { kernel.fillResult = -45; }, -1, -45,
     {"free#2", "freeBitmap", "free#3", "close", "free#1"}},
    {"NoDc", [] { kernel.makeDc = false; }, -1, RC_FAILURE,
     {"free#2", "freeBitmap", "free#3", "close", "free#1"}},
    {"NoLineBuffer", [] { kernel.failAllocation = 4; }, -1, RC_OUT_OF_MEMORY,
     {"free#2", "freeBitmap", "deleteDc", "free#3", "close", "free#1"}},
    {"NoRowBuffer", [] { kernel.failAllocation = 5; }, -1, RC_OUT_OF_MEMORY,
     {"free#4", "free#2", "freeBitmap", "deleteDc", "free#3", "close", "free#1"}},
    {"RowCopyFails", [] { kernel.rowResult = 0; }, -1, 0,
     {"free#4", "release 1 1", "freeBitmap", "deleteDc", "free#3", "free#2", "free#5", "close",
      "free#1"}},
    {"CallbackStops", [] {}, 1, 9,
     {"free#4", "release 1 1", "freeBitmap", "deleteDc", "free#3", "free#2", "free#5", "close",
      "free#1"}},
    {"AllRows", [] {}, -1, RC_OK,
     {"free#4", "release 1 1", "freeBitmap", "deleteDc", "free#3", "free#2", "free#5", "close",
      "free#1"}},
};

INSTANTIATE_TEST_SUITE_P(Table, OwnKernelTextReleaseTest, ::testing::ValuesIn(kTextReleases),
                         clptest::CaseNamed());

// A decodeResult other than 1 is the decoder's failure, and a failAllocation of 0 refuses nothing.
// A decodeWidth other than the entry's 6 gives rows of another size.
struct RleRelease {
    const char* name;
    int32_t decodeResult;
    int32_t decodeWidth;
    int failAllocation;
    int32_t stopAt;
    int32_t expected;
    std::vector<std::string> trace;  // from the decoder's call on
};

void PrintTo(const RleRelease& c, std::ostream* out) { *out << c.name; }

class OwnKernelRleReleaseTest : public OwnKernelTest,
                                public ::testing::WithParamInterface<RleRelease> {};

// Allocations: 1 directory, 2 palette, 3 record, 4 in-memory file, 5 row buffer.
TEST_P(OwnKernelRleReleaseTest, GivesBackInTheOrderOfItsStep) {
    const RleRelease& c = GetParam();
    DibFields fields = clptest::dibFields(6, 3, 8, 1);
    fields.pixels = Bytes{6, 1, 0, 0, 6, 2, 0, 0, 6, 3, 0, 1};
    write(ClpFileBuilder().dib(clptest::makeDib(fields)).bytes());
    decodeResult_ = c.decodeResult;
    decodeWidth_ = c.decodeWidth;
    kernel.failAllocation = c.failAllocation;
    EXPECT_EQ(load(6, 3, 8, c.stopAt, 7), c.expected);
    // Restored before the trace is compared. The checks around it are EXPECTs, which do not leave
    // the function, so this runs even when one of them fails.
    decodeResult_ = 1;
    decodeWidth_ = 6;
    EXPECT_EQ(traceFrom("decode"), c.trace);
}

// Here the release's outcome follows the load: 0 for rows of the wrong size (12 bytes where 8 are
// wanted), 7 for the callback's stop value, 1 for a full run. After a full run the palette, block
// 2, goes before the file is closed; on the failing paths it goes last, after the directory.
const RleRelease kRleReleases[] = {
    {"DecoderFails", -3, 6, 0, -1, -3, {"decode", "free#3", "free#4", "close", "free#1", "free#2"}},
    {"NoRowBuffer", 1, 6, 5, -1, RC_OUT_OF_MEMORY,
     {"decode", "create", "freeBitmap", "free#3", "free#4", "close", "free#1", "free#2"}},
    {"RowsOfAnotherSize", 1, 10, 0, -1, RC_READ_FAILED,
     {"decode", "create", "access", "release 1 0", "freeBitmap", "free#3", "free#4", "free#5",
      "close", "free#1", "free#2"}},
    {"CallbackStops", 1, 6, 0, 1, 7,
     {"decode", "create", "access", "release 1 7", "freeBitmap", "free#3", "free#4", "free#5",
      "close", "free#1", "free#2"}},
    {"AllRows", 1, 6, 0, -1, RC_OK,
     {"decode", "create", "access", "release 1 1", "freeBitmap", "free#3", "free#4", "free#5",
      "free#2", "close", "free#1"}},
};

INSTANTIATE_TEST_SUITE_P(Table, OwnKernelRleReleaseTest, ::testing::ValuesIn(kRleReleases),
                         clptest::CaseNamed());

// ---- how text is split into lines

struct TextSplit {
    const char* name;
    std::string text;
    std::vector<std::string> lines;  // drawn at y = 10 * index
};

void PrintTo(const TextSplit& c, std::ostream* out) { *out << c.name; }

class OwnKernelTextSplitTest : public OwnKernelTest, public ::testing::WithParamInterface<TextSplit> {};

TEST_P(OwnKernelTextSplitTest, DrawsEachLineOneTmHeightBelowTheLast) {
    const TextSplit& c = GetParam();
    write(ClpFileBuilder().text(c.text).bytes());
    ASSERT_EQ(load(64, 30, 1), RC_OK);
    ASSERT_EQ(kernel.lines.size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) {
        // 10 is the kernel's default lineHeight, which this suite leaves alone.
        EXPECT_EQ(kernel.lines[i].y, static_cast<int>(10 * i)) << i;
        EXPECT_EQ(kernel.lines[i].text, c.lines[i]) << i;
    }
}

// Strings with a NUL inside are built with an explicit length, or the literal would end there.
// Text stops at the first NUL unless that is the very first byte, which is drawn as part of the
// line. A line feed at the end opens no further line, and a lone carriage return at the end is
// dropped. 40000 characters put the second line beyond what a signed 16-bit offset can reach.
const TextSplit kTextSplits[] = {
    {"HelloWorld", std::string("Hello\r\nWorld\0after", 18), {"Hello", "World"}},
    {"EmptyPayload", "", {}},
    {"EmptyLinesStillTakeTheirHeight", "a\n\nb", {"a", "", "b"}},
    {"TrailingLineFeed", "ab\r\n", {"ab"}},
    {"CarriageReturnOnly", "abc\r", {"abc"}},
    {"LeadingNulIsDrawn", std::string("\0ab\0cd", 6), {std::string("\0ab", 3)}},
    {"ShorterSecondLine", "abcd\r\nef\r\n", {"abcd", "ef"}},
    {"PastByte32767", std::string(40000, 'a') + "\nXXXX", {std::string(40000, 'a'), "XXXX"}},
};

INSTANTIATE_TEST_SUITE_P(Table, OwnKernelTextSplitTest, ::testing::ValuesIn(kTextSplits),
                         clptest::CaseNamed());

// ---- far offsets

TEST_F(OwnKernelTest, TextAtTheLastOffsetIsAShortRead) {
    // Bytes follow the directory, so a read from wherever the file stood would succeed.
    ClpEntry text;
    text.formatId = clptest::FORMAT_TEXT;
    text.payload = Bytes{'a', 'b', 'c'};
    // The low half of this offset arrives as -1. hostFileSeek must read it as 4294967295, so the
    // seek succeeds and the read that follows gets nothing.
    text.dataOffset = 0xFFFFFFFFu;
    text.storePayload = false;
    write(ClpFileBuilder().add(text).other(2, Bytes(64, 'x')).bytes());
    ImageInfo info{};
    EXPECT_EQ(inspect(&info), RC_READ_FAILED);
    EXPECT_EQ(load(18, 10, 1), RC_READ_FAILED);
}

// ---- the fixed arguments of the bitmap calls

TEST_F(OwnKernelTest, TextImageIsMadeWithTheFixedArguments) {
    write(ClpFileBuilder().text("one\r\ntwo").bytes());
    ASSERT_EQ(load(16, 3, 1), RC_OK);
    // record size, planes, width, height, bits, colour order, row order, reserved, reserved
    ASSERT_EQ(kernel.createArguments.size(), 1u);
    // 216 is the size of the record, and width and height are those of the bitmap passed to load,
    // not of the text.
    EXPECT_EQ(kernel.createArguments[0], (std::vector<int32_t>{216, 1, 16, 3, 1, 1, 4, 0, 0}));
    EXPECT_EQ(kernel.accessModes, (std::vector<int32_t>{0}));
    EXPECT_EQ(kernel.screenArguments, (std::vector<int32_t>{0}));
    // The traced step holds both numbers, so this also requires an outcome of 1.
    EXPECT_FALSE(traceFrom("release 1 1").empty()) << "row access closed in mode 1";
}

TEST_F(OwnKernelTest, DecodedEntryRowsAreOpenedInModeZero) {
    DibFields fields = clptest::dibFields(6, 3, 8, 1);
    fields.pixels = Bytes{6, 1, 0, 0, 6, 2, 0, 0, 6, 3, 0, 1};
    write(ClpFileBuilder().dib(clptest::makeDib(fields)).bytes());
    ASSERT_EQ(load(6, 3, 8), RC_OK);
    EXPECT_EQ(kernel.accessModes, (std::vector<int32_t>{0}));
}

// The two colours the text is drawn with: white, black, reserved bytes 0.
TEST_F(OwnKernelTest, TextPaletteIsWhiteThenBlackWithReservedZero) {
    write(ClpFileBuilder().text("ab").bytes());
    ASSERT_EQ(load(16, 3, 1), RC_OK);
    // Turns the entries into bytes in the order blue, green, red, reserved, so that they can be
    // compared, and a stray reserved byte shows in the failure message.
    const auto bytesOf = [](const std::vector<RGBQUAD>& entries) {
        Bytes out;
        for (const RGBQUAD& e : entries)
            out.insert(out.end(), {e.rgbBlue, e.rgbGreen, e.rgbRed, e.rgbReserved});
        return out;
    };
    const Bytes expected{0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0};
    // The same two colours travel by two routes: hostSetPalette for the host's bitmap and the
    // palette argument of hostCreateBitmap for the filter's own. Both must agree.
    ASSERT_EQ(kernel.paletteEntries.size(), 1u);
    EXPECT_EQ(bytesOf(kernel.paletteEntries[0]), expected);
    EXPECT_EQ(bytesOf(kernel.createPalette), expected);
}

TEST_F(OwnKernelTest, TextRowsAreCopiedOnlyWhileRowAccessIsOpen) {
    write(ClpFileBuilder().text("one\r\ntwo").bytes());
    ASSERT_EQ(load(16, 3, 1), RC_OK);
    std::vector<std::string> order;
    for (const std::string& step : kernel.trace)
        if (step == "access" || step == "getRow" || step.rfind("release", 0) == 0)
            order.push_back(step);
    // One getRow for each of the 3 rows, all between access and release. A copy made before
    // opening or after closing would change the order.
    EXPECT_EQ(order,
              (std::vector<std::string>{"access", "getRow", "getRow", "getRow", "release 1 1"}));
}

// ---- line tops far from the image

struct FarLines {
    const char* name;
    int32_t lineHeight;
    std::vector<int> tops;
};

void PrintTo(const FarLines& c, std::ostream* out) { *out << c.name; }

class OwnKernelFarLineTest : public OwnKernelTest,
                             public ::testing::WithParamInterface<FarLines> {};

// Each top is the one before plus the line height, held at the end of the int range. Downwards the
// third top would be 0x80000000, one above INT32_MAX, so it is held there. Upwards the third is
// exactly INT32_MIN and still fits; the fourth is the first that has to be held.
TEST_P(OwnKernelFarLineTest, TopsStopAtTheEndsOfTheIntRange) {
    kernel.lineHeight = GetParam().lineHeight;
    write(ClpFileBuilder().text("a\nb\nc\nd").bytes());
    ASSERT_EQ(load(16, 3, 1), RC_OK);
    std::vector<int> tops;
    for (const TextLine& line : kernel.lines) tops.push_back(line.y);
    EXPECT_EQ(tops, GetParam().tops);
}

// The heights reach the filter through tmHeight, which is signed, so lines can also run upwards.
const FarLines kFarLines[] = {
    {"Downwards", 0x40000000, {0, 0x40000000, INT32_MAX, INT32_MAX}},
    {"Upwards", -0x40000000, {0, -0x40000000, INT32_MIN, INT32_MIN}},
};

INSTANTIATE_TEST_SUITE_P(Table, OwnKernelFarLineTest, ::testing::ValuesIn(kFarLines),
                         clptest::CaseNamed());

// ---- palettes and temporary blocks

TEST_F(OwnKernelTest, NineBitEntryTakesNoPalette) {
    DibFields fields = clptest::dibFields(4, 2, 9);
    fields.pixels = Bytes(2 * 20, 0x11);
    Bytes dib = clptest::makeDib(fields);
    dib.resize(dib.size() + 2048);
    write(ClpFileBuilder().dib(dib).bytes());
    ASSERT_EQ(load(4, 2, 8), RC_OK);
    ASSERT_EQ(kernel.palettes.size(), 1u);
    // hostSetPalette is still called once, with no pointer and a count of 0, though the target
    // bitmap has 8 bits.
    EXPECT_EQ(kernel.palettes[0], std::make_pair(false, 0u));
    EXPECT_EQ(kernel.allocations, 2) << "the directory and the row buffer only";
}

// The bytes the filter holds while it hands over rows (and draws text lines), by kind of
// entry; every block's size is stated in the comment beside it.
struct HeldBytes {
    const char* name;
    // A function rather than ready bytes, so each file is built inside its own test and not while
    // the table is being initialised.
    std::function<Bytes()> file;
    int32_t width, height, bits;
    uint64_t atRows;
    uint64_t atDraw;  // 0: nothing drawn
};

void PrintTo(const HeldBytes& c, std::ostream* out) { *out << c.name; }

class OwnKernelHeldBytesTest : public OwnKernelTest,
                               public ::testing::WithParamInterface<HeldBytes> {};

TEST_P(OwnKernelHeldBytesTest, EachBlockIsTheSizeItsUseNeeds) {
    const HeldBytes& c = GetParam();
    write(c.file());
    ASSERT_EQ(load(c.width, c.height, c.bits), RC_OK);
    ASSERT_FALSE(kernel.bytesAtRows.empty());
    for (uint64_t bytes : kernel.bytesAtRows) EXPECT_EQ(bytes, c.atRows);
    EXPECT_EQ(kernel.bytesAtDraw.empty(), c.atDraw == 0);
    for (uint64_t bytes : kernel.bytesAtDraw) EXPECT_EQ(bytes, c.atDraw);
    // The peak catches blocks that overlap without being held at a sampling point. For the text
    // case it is 89 + 9 + 216 + 48 = 362; a line buffer kept until the rows go out would make it
    // 371.
    EXPECT_EQ(kernel.peakBytes, std::max(c.atRows, c.atDraw)) << "nothing more held in between";
}

Bytes stored8Bit() {
    DibFields fields = clptest::dibFields(5, 2);
    return ClpFileBuilder().dib(clptest::makeDib(fields)).bytes();
}

// Three pixels of 24 bits take 9 bytes, padded to 12. The negative height stores the top row
// first, and the load then holds all 4 rows, 48 bytes, at once.
Bytes topDown24Bit() {
    DibFields fields = clptest::dibFields(3, -4, 24);
    return ClpFileBuilder().dib(clptest::makeDib(fields)).bytes();
}

Bytes runLength8Bit() {
    DibFields fields = clptest::dibFields(6, 3, 8, 1);
    fields.pixels = Bytes{6, 1, 0, 0, 6, 2, 0, 0, 6, 3, 0, 1};
    return ClpFileBuilder().dib(clptest::makeDib(fields)).bytes();
}

Bytes twoLines() { return ClpFileBuilder().text("one\r\ntwo").bytes(); }

const HeldBytes kHeldBytes[] = {
    // directory 89, palette 256 * 4, one row 8
    {"Stored8Bit", stored8Bit, 5, 2, 8, 89 + 1024 + 8, 0},
    // directory 89, all four rows of 12 bytes in one block
    {"TopDown24Bit", topDown24Bit, 3, 4, 24, 89 + 4 * 12, 0},
    // directory 89, palette 1024, record 216, the payload (40 + 1024 + 12) behind a 14-byte
    // file header, one row 8
    {"RunLength8Bit", runLength8Bit, 6, 3, 8, 89 + 1024 + 216 + 1076 + 14 + 8, 0},
    // directory 89, text 8 + NUL, record 216, then a row of 3 bytes a pixel (48) while rows
    // go out, and a line buffer of 8 + 1 while lines are drawn
    {"Text", twoLines, 16, 3, 1, 89 + 9 + 216 + 48, 89 + 9 + 216 + 9},
};

INSTANTIATE_TEST_SUITE_P(Table, OwnKernelHeldBytesTest, ::testing::ValuesIn(kHeldBytes),
                         clptest::CaseNamed());

// ---- saving

TEST_F(OwnKernelTest, FailedCreateNeitherWritesNorCloses) {
    kernel.failOpen = true;
    EXPECT_EQ(save(CLP_FORMAT_CODE, 4, 2, 4, 2), RC_CREATE_FAILED);
    // The conversion is prepared before the file is created, so it must be given back even when
    // the creation fails. A "write -1" or "close -1" in between would mean that the bad handle was
    // used.
    EXPECT_EQ(kernel.trace, (std::vector<std::string>{"prepare", "open", "releaseConversion"}));
}

// A row size of -1 would make the work buffer's size wrap to 0. No rows are asked for, so
// only the refusal tells the two apart.
TEST_F(OwnKernelTest, RunLengthSaveRefusesARowSizeOfMinusOne) {
    EXPECT_EQ(save(CLP_RLE_FORMAT_CODE, 4, 0, -1, 0), RC_OUT_OF_MEMORY);
    // The refusal has to come before anything is allocated; RC_OUT_OF_MEMORY alone could also come
    // from a request that hostAlloc turned down.
    EXPECT_EQ(kernel.allocations, 0);
}

}  // namespace
