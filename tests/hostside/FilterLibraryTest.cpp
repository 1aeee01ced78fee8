// Loading the filter by path, and loads through it that reach the row sink and the
// decoder as a host's would.
#include <string>

#include <gtest/gtest.h>

#include "host/ResultCodes.h"
#include "hostside/Decoder.h"
#include "hostside/FilterLibrary.h"
#include "hostside/RowSink.h"
#include "quorvel/Quorvel.h"
#include "tests/support/ClpBuilder.h"
#include "tests/support/KernelCheck.h"
#include "tests/support/TempFile.h"

namespace {

using clptest::Bytes;

// A failed open must leave `handle` and `load` null and put text in `error`. Closing afterwards is
// part of the test: closeFilterLibrary() has to accept a library that never opened.
TEST(FilterLibrary, MissingFileGivesTheLoadersWords) {
    FilterLibrary library;
    EXPECT_EQ(openFilterLibrary(std::string(CLP_HOSTSIDE_FIXTURES) + "/no-such-filter.so", &library),
              FILTER_LIBRARY_NOT_LOADED);
    EXPECT_EQ(library.handle, nullptr);
    EXPECT_EQ(library.load, nullptr);
    EXPECT_FALSE(library.error.empty());
    closeFilterLibrary(&library);
}

// The refusal must leave no handle behind, and the message has to name the absent export.
TEST(FilterLibrary, LibraryWithoutTheExportsIsRefused) {
    FilterLibrary library;
    EXPECT_EQ(openFilterLibrary(CLP_NOT_A_FILTER_LIBRARY, &library), FILTER_LIBRARY_MISSING_EXPORT);
    EXPECT_EQ(library.handle, nullptr);
    EXPECT_NE(library.error.find("fltInfo"), std::string::npos) << library.error;
}

// Closing must also null the function pointers, which would otherwise point into an unloaded
// library.
TEST(FilterLibrary, BuiltFilterHasAllThreeExports) {
    FilterLibrary library;
    ASSERT_EQ(openFilterLibrary(CLP_FILTER_LIBRARY, &library), FILTER_LIBRARY_OK) << library.error;
    EXPECT_NE(library.info, nullptr);
    EXPECT_NE(library.load, nullptr);
    EXPECT_NE(library.save, nullptr);
    closeFilterLibrary(&library);
    EXPECT_EQ(library.handle, nullptr);
    EXPECT_EQ(library.load, nullptr);
}

TEST(FilterLibrary, DefaultPathFindsTheFilterBesideTheProgram) {
    FilterLibrary library;
    const std::string path = defaultFilterPath();
    ASSERT_EQ(openFilterLibrary(path, &library), FILTER_LIBRARY_OK) << path << ": " << library.error;
    closeFilterLibrary(&library);
}

// A host's load: the filter by path, a kernel bitmap, the row sink and our decoder.
class LoadThroughFilter : public ::testing::Test {
protected:
    // Six 8-bit pixels are stored in 8 bytes, so each source row carries two padding bytes.
    static constexpr int32_t kWidth = 6;
    static constexpr int32_t kHeight = 10;

    void SetUp() override {
        ASSERT_EQ(openFilterLibrary(CLP_FILTER_LIBRARY, &library), FILTER_LIBRARY_OK) << library.error;
        ASSERT_EQ(hostCreateBitmap(&bitmap, 216, 1, kWidth, kHeight, 8, COLOUR_ORDER_BGR, nullptr,
                                   ROW_ORDER_BOTTOM_UP, 0, 0), 1);
        rows = clptest::patternRows(kWidth, kHeight, 8, 3);
    }
    // googletest runs this even when an ASSERT in SetUp() failed, so both releases must cope with
    // a bitmap or library that was never made. The kernel check comes last because it follows the
    // bitmap's release.
    void TearDown() override {
        hostFreeBitmap(&bitmap);
        closeFilterLibrary(&library);
        EXPECT_TRUE(clptest::kernelIsClean());
    }

    // Returns the filter's result unchanged. `file` is a local so that the temporary file lasts
    // until the load has returned.
    int32_t load(const Bytes& payload) {
        const clptest::TempFile file(clptest::ClpFileBuilder().dib(payload).bytes());
        LoadRequest request;
        prepareLoadRequest(&request, file.name(), &bitmap, &sink, 0x1234);
        return library.load(&request);
    }

    // `pixels` goes in as given: plain padded rows for compression 0, an encoded stream for 1.
    Bytes dib(uint32_t compression, const Bytes& pixels) {
        clptest::DibFields fields = clptest::dibFields(kWidth, kHeight, 8, compression);
        fields.pixels = pixels;
        return clptest::makeDib(fields);
    }

    // Compares the first `count` rows, pixels only. The source is stepped by its stride, so row 2
    // starts at byte 16, not 12.
    bool bitmapHoldsRows(int32_t count) {
        const uint32_t stride = clptest::dibStride(kWidth, 8);
        for (int32_t y = 0; y < count; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                if (qvBitmapRow(&bitmap, y)[x] != rows[y * stride + x]) return false;
        return true;
    }

    FilterLibrary library;
    BitmapDescriptor bitmap{};
    RowSink sink;
    Bytes rows;
};

TEST_F(LoadThroughFilter, UncompressedRowsArriveWithTheirFlags) {
    ASSERT_EQ(load(dib(0, rows)), RC_OK);
    // Fatal on a mismatch, since the loop indexes `calls` up to kHeight - 1.
    ASSERT_EQ(sink.calls.size(), size_t(kHeight));
    for (int32_t i = 0; i < kHeight; ++i) {
        EXPECT_EQ(sink.calls[i].rowIndex, i);
        // Every row carries 0x23; the first adds 0x04, giving 0x27, and the last adds 0x08, giving
        // 0x2B.
        EXPECT_EQ(sink.calls[i].flags, i == 0 ? 0x27u : i == kHeight - 1 ? 0x2Bu : 0x23u) << i;
        EXPECT_EQ(sink.calls[i].callbackUserData, 0x1234u);
    }
    EXPECT_TRUE(bitmapHoldsRows(kHeight));
}

TEST_F(LoadThroughFilter, RunLengthEntryIsDecodedByTheHost) {
    ASSERT_EQ(load(dib(1, clptest::encodeRle8Simple(rows, kWidth, kHeight))), RC_OK);
    EXPECT_EQ(sink.calls.size(), size_t(kHeight));
    EXPECT_TRUE(bitmapHoldsRows(kHeight));
}

TEST_F(LoadThroughFilter, StopAtRowFiveEndsTheLoadWithItsValue) {
    // Rows count from 0, so the stop comes on the sixth call, and row 5 itself is still painted.
    sink.stopAtRow = 5;
    sink.stopValue = 0;
    EXPECT_EQ(load(dib(1, clptest::encodeRle8Simple(rows, kWidth, kHeight))), 0);
    EXPECT_EQ(sink.calls.size(), 6u);
    EXPECT_TRUE(bitmapHoldsRows(6));
}

TEST_F(LoadThroughFilter, DecodersCodeIsTheLoadsResult) {
    // A run of 255 overshoots even the 8-byte stored row, so the decoder fails before the sink
    // sees any row.
    EXPECT_EQ(load(dib(1, Bytes{255, 1, 0, 1})), DECODE_RUN_OUTSIDE);
    EXPECT_TRUE(sink.calls.empty());
}

}  // namespace
