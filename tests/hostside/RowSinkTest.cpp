// The row sink: rows copied into the request's bitmap, every call logged, rows outside the
// bitmap refused, and a stop at a chosen row or call.
#include <cstring>

#include <gtest/gtest.h>

#include "hostside/Decoder.h"
#include "hostside/RowSink.h"
#include "quorvel/Quorvel.h"
#include "tests/support/KernelCheck.h"

namespace {

constexpr uint32_t kUserData = 0x5EED;

class RowSinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Five 8-bit pixels make a stride of 8 bytes, the size of the row deliver() hands over,
        // and three rows make 0 to 2 the valid indices.
        ASSERT_EQ(hostCreateBitmap(&bitmap, 216, 1, 5, 3, 8, COLOUR_ORDER_BGR, nullptr, ROW_ORDER_BOTTOM_UP, 0, 0), 1);
    }
    void TearDown() override {
        // Freed before the check, so the fixture's own image is gone when the kernel is asked
        // whether it is clean.
        hostFreeBitmap(&bitmap);
        EXPECT_TRUE(clptest::kernelIsClean());
    }

    uint32_t context() { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&sink)); }

    // Sends one row of a single repeated byte through the callback and returns its answer. A null
    // target means the fixture's bitmap, so the case of a null bitmap has to call rowSinkCallback
    // directly.
    int32_t deliver(int32_t rowIndex, uint8_t fill, uint32_t flags = 0x23, int32_t rowCount = 1,
                    BitmapDescriptor* target = nullptr) {
        uint8_t row[8];
        std::memset(row, fill, sizeof row);
        return rowSinkCallback(context(), target ? target : &bitmap, row, flags, rowIndex, rowCount, kUserData);
    }

    bool rowHolds(int32_t rowIndex, uint8_t fill) {
        const uint8_t* row = qvBitmapRow(&bitmap, rowIndex);
        // Runs over the whole stride, so the 3 padding bytes after the 5 pixels must hold the fill
        // too.
        for (int32_t i = 0; i < bitmap.bytesPerRow; ++i)
            if (row[i] != fill) return false;
        return true;
    }

    BitmapDescriptor bitmap{};
    RowSink sink;
};

TEST_F(RowSinkTest, CopiesEachRowAndLogsTheCall) {
    EXPECT_EQ(deliver(0, 0x11, 0x27), 1);
    EXPECT_EQ(deliver(1, 0x22, 0x23), 1);
    EXPECT_EQ(deliver(2, 0x33, 0x2B), 1);
    EXPECT_TRUE(rowHolds(0, 0x11));
    EXPECT_TRUE(rowHolds(1, 0x22));
    EXPECT_TRUE(rowHolds(2, 0x33));
    ASSERT_EQ(sink.calls.size(), 3u);
    const uint32_t flags[] = {0x27, 0x23, 0x2B};
    for (int32_t i = 0; i < 3; ++i) {
        const RowSinkCall& call = sink.calls[i];
        EXPECT_EQ(call.callbackContext, context());
        EXPECT_EQ(call.bitmap, &bitmap);
        EXPECT_EQ(call.flags, flags[i]);
        EXPECT_EQ(call.rowIndex, i);
        EXPECT_EQ(call.rowCount, 1);
        EXPECT_EQ(call.callbackUserData, kUserData);
        EXPECT_EQ(call.result, 1);
    }
}

TEST_F(RowSinkTest, RefusesWhatItCannotCopyAndWritesNothing) {
    BitmapDescriptor empty{};
    // The indices -1 and 3 are the nearest ones on either side of the valid 0 to 2.
    EXPECT_EQ(deliver(-1, 0x44), ROWSINK_ROW_OUTSIDE);
    EXPECT_EQ(deliver(3, 0x44), ROWSINK_ROW_OUTSIDE);
    EXPECT_EQ(deliver(0, 0x44, 0x23, 2), ROWSINK_BAD_ROW_COUNT);
    EXPECT_EQ(deliver(0, 0x44, 0x23, 1, &empty), ROWSINK_NO_BITMAP);
    EXPECT_EQ(rowSinkCallback(context(), nullptr, nullptr, 0x23, 0, 1, 0), ROWSINK_NO_BITMAP);
    EXPECT_EQ(rowSinkCallback(0, &bitmap, nullptr, 0x23, 0, 1, 0), ROWSINK_NO_SINK);
    // A new bitmap is all zeros, so a 0x44 anywhere would mean a refused row had been copied.
    for (int32_t y = 0; y < 3; ++y) EXPECT_TRUE(rowHolds(y, 0)) << y;
    ASSERT_EQ(sink.calls.size(), 5u);  // all but the one without a sink
    EXPECT_EQ(sink.calls[0].result, ROWSINK_ROW_OUTSIDE);
}

// The chosen row is stored first; the stop value then takes the place of the usual 1, both as the
// return value and in the log.
TEST_F(RowSinkTest, StopsAtTheChosenRowAfterCopyingIt) {
    sink.stopAtRow = 1;
    sink.stopValue = -100;
    EXPECT_EQ(deliver(0, 0x11), 1);
    EXPECT_EQ(deliver(1, 0x22), -100);
    EXPECT_TRUE(rowHolds(1, 0x22));
    EXPECT_EQ(sink.calls.back().result, -100);
}

// Row indices start again with each entry; a call number tells the second entry's row 0.
TEST_F(RowSinkTest, StopsAtTheChosenCall) {
    // Calls count from 0, so 2 picks the third call, which is row 0 for the second time.
    sink.stopAtCall = 2;
    sink.stopValue = 7;
    EXPECT_EQ(deliver(0, 1), 1);
    EXPECT_EQ(deliver(1, 1), 1);
    EXPECT_EQ(deliver(0, 2), 7);
}

TEST_F(RowSinkTest, OnlyLogsWhenToldNotToCopy) {
    sink.copyRows = false;
    // Row 9 does not exist in a bitmap of three rows; with copying off it is logged and answered
    // with 1 instead of being refused.
    EXPECT_EQ(deliver(9, 0x55), 1);
    EXPECT_TRUE(rowHolds(0, 0));
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0].rowIndex, 9);
}

TEST(PrepareLoadRequest, SetsTheHostsFieldsAndZeroesTheRest) {
    LoadRequest request;
    // Filled with a nonzero pattern, so a field the function leaves alone cannot pass for one it
    // zeroed.
    std::memset(&request, 0xA5, sizeof request);
    BitmapDescriptor bitmap{};
    RowSink sink;
    prepareLoadRequest(&request, "in.clp", &bitmap, &sink, kUserData);
    EXPECT_STREQ(request.fileName, "in.clp");
    EXPECT_EQ(request.bitmap, &bitmap);
    EXPECT_EQ(request.rowCallback, &rowSinkCallback);
    EXPECT_EQ(request.callbackContext, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&sink)));
    EXPECT_EQ(request.callbackUserData, kUserData);
    EXPECT_EQ(request.decodeFromMemory, &decodeFromMemory);
    for (uint8_t byte : request.reserved8) EXPECT_EQ(byte, 0);
    for (uint8_t byte : request.reserved20) EXPECT_EQ(byte, 0);
    for (uint8_t byte : request.reserved60) ASSERT_EQ(byte, 0);
}

}  // namespace
