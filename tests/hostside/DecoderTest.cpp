// The decoder on streams worked out by hand (what Pillow 9.4 cannot judge: deltas, odd
// RLE4 absolute runs, early ends, the bytes of a row's padding) and on malformed files,
// each failing with its own code.
// Header layouts and bit fields: DecoderLayoutTest.cpp.
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostside/Decoder.h"
#include "hostside/ResultNames.h"
#include "quorvel/Quorvel.h"
#include "tests/hostside/HostsideTestSupport.h"
#include "tests/support/KernelCheck.h"
#include "tests/support/CaseName.h"

namespace {

using hosttest::Bytes;

enum : uint32_t { RGB = 0, RLE8 = 1, RLE4 = 2 };

Bytes rle(uint16_t bitCount, int32_t width, int32_t height, const Bytes& stream) {
    return hosttest::bmpFile(width, height, bitCount, bitCount == 4 ? RLE4 : RLE8, stream);
}

Bytes with32(Bytes file, size_t offset, uint32_t value) {
    clptest::writeLe32(file, offset, value);
    return file;
}

Bytes with16(Bytes file, size_t offset, uint16_t value) {
    clptest::writeLe16(file, offset, value);
    return file;
}

Bytes withZeros(Bytes bytes, size_t count) {
    bytes.resize(bytes.size() + count, 0);
    return bytes;
}

// Offsets in a BMP file with a 40-byte header.
enum : size_t { BF_OFF_BITS = 10, BI_SIZE = 14, BI_WIDTH = 18, BI_HEIGHT = 22, BI_BIT_COUNT = 28, BI_COMPRESSION = 30 };

// A one-pixel file of `bits` per pixel whose header then claims width x height: the rows
// it would need are not there.
Bytes claimingSize(uint16_t bits, uint32_t colours, uint32_t width, uint32_t height) {
    return with32(with32(hosttest::bmpFile(1, 1, bits, RGB, Bytes(4, 0), colours), BI_WIDTH, width), BI_HEIGHT,
                  height);
}

struct HandCase {
    const char* name;
    uint16_t bitCount;  // 8: RLE8, 4: RLE4
    int32_t width;
    int32_t height;  // negative: top-down
    Bytes stream;
    std::vector<std::string> expected;  // top row first, a hex digit a pixel
};

void PrintTo(const HandCase& c, std::ostream* out) { *out << c.name; }

class HandWorkedStream : public ::testing::TestWithParam<HandCase> {};

TEST_P(HandWorkedStream, DecodesToTheWorkedPixels) {
    const HandCase& c = GetParam();
    BitmapDescriptor record{};
    ASSERT_EQ(hosttest::decodeBytes(rle(c.bitCount, c.width, c.height, c.stream), &record), DECODE_OK);
    EXPECT_EQ(record.height, c.height < 0 ? -c.height : c.height);
    EXPECT_EQ(hosttest::hexRows(&record), c.expected);
    hostFreeBitmap(&record);
    EXPECT_TRUE(clptest::kernelIsClean());
}

INSTANTIATE_TEST_SUITE_P(
    Streams, HandWorkedStream,
    ::testing::Values(
        // 3 ones; delta right 1 up 1 to (4,1); a 2; end of line to row 2; two 3s.
        HandCase{"rle8_delta", 8, 5, 3, {3, 1, 0, 2, 1, 1, 1, 2, 0, 0, 2, 3, 0, 1}, {"33000", "00002", "11100"}},
        HandCase{"rle4_delta_two_rows_up", 4, 6, 3, {2, 0x12, 0, 2, 3, 2, 1, 0x45, 0, 1}, {"000004", "000000", "120000"}},
        // Delta to the row's end, then end of line.
        HandCase{"delta_to_row_end", 8, 4, 2, {1, 7, 0, 2, 3, 0, 0, 0, 1, 8, 0, 1}, {"8000", "7000"}},
        // Three nibbles in two bytes: no pad byte.
        HandCase{"rle4_absolute_3_at_even_pixel", 4, 5, 1, {0, 3, 0x12, 0x30, 0, 1}, {"12300"}},
        // Five nibbles in three bytes and a pad byte, from pixel 1.
        HandCase{"rle4_absolute_5_at_odd_pixel", 4, 7, 1, {1, 0x40, 0, 5, 0x12, 0x34, 0x50, 0x00, 0, 1}, {"4123450"}},
        HandCase{"rle4_absolutes_back_to_back", 4, 8, 1, {0, 3, 0xAB, 0xC0, 0, 5, 0x12, 0x34, 0x50, 0, 0, 1}, {"ABC12345"}},
        HandCase{"rle4_run_at_odd_pixel", 4, 7, 1, {1, 0x70, 5, 0xAB, 0, 1}, {"7ABABA0"}},
        HandCase{"rle8_absolute_3_padded", 8, 6, 1, {0, 3, 5, 6, 7, 0, 2, 9, 0, 1}, {"567990"}},
        // The data ends where the pad byte would be.
        HandCase{"rle8_absolute_3_ending_the_data", 8, 4, 1, {0, 3, 1, 2, 3}, {"1230"}},
        HandCase{"rle4_absolute_5_ending_the_data", 4, 5, 1, {0, 5, 0x12, 0x34, 0x50}, {"12345"}},
        // Pixels no code writes stay index 0.
        HandCase{"early_end_of_bitmap", 8, 3, 2, {2, 4, 0, 1}, {"000", "440"}},
        HandCase{"rows_of_nothing_but_end_of_line", 8, 3, 3, {0, 0, 3, 5, 0, 0, 0, 0, 0, 1}, {"000", "555", "000"}},
        HandCase{"data_ends_without_end_of_bitmap", 8, 3, 2, {2, 4}, {"000", "440"}},
        // The filter hands short payloads zero-filled: end of line after end of line.
        HandCase{"zero_padded_stream", 8, 3, 2, withZeros({3, 1, 0, 0, 3, 2}, 64), {"222", "111"}},
        // ImageMagick runs on to the stored row's full length; the padding is dropped.
        HandCase{"rle8_runs_into_row_padding", 8, 5, 2, {8, 3, 0, 0, 0, 4, 1, 2, 3, 4, 4, 5, 0, 1}, {"12345", "33333"}},
        HandCase{"rle4_run_into_row_padding", 4, 5, 1, {8, 0x12, 0, 1}, {"12121"}}),
    clptest::CaseNamed());

// The filter hands the host whole stored rows, so a row's padding (and an RLE4 row's
// unused low nibble) must stay 0 whatever the stream writes near the width.
struct RowBytesCase {
    const char* name;
    uint16_t bitCount;  // 8: RLE8, 4: RLE4
    int32_t width;
    int32_t height;
    Bytes stream;
    std::vector<Bytes> rows;  // as stored, the bottom row first, padding included
};

void PrintTo(const RowBytesCase& c, std::ostream* out) { *out << c.name; }

class StoredRowBytes : public ::testing::TestWithParam<RowBytesCase> {};

TEST_P(StoredRowBytes, HoldOnlyWhatTheStreamPaintsInsideTheWidth) {
    const RowBytesCase& c = GetParam();
    BitmapDescriptor record{};
    ASSERT_EQ(hosttest::decodeBytes(rle(c.bitCount, c.width, c.height, c.stream), &record), DECODE_OK);
    ASSERT_EQ(record.bytesPerRow, int32_t(c.rows[0].size()));
    for (int32_t y = 0; y < c.height; ++y) {
        const uint8_t* row = qvBitmapRow(&record, y);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(Bytes(row, row + record.bytesPerRow), c.rows[size_t(y)]) << "row " << y;
    }
    hostFreeBitmap(&record);
    EXPECT_TRUE(clptest::kernelIsClean());
}

INSTANTIATE_TEST_SUITE_P(
    Streams, StoredRowBytes,
    ::testing::Values(
        // Two 1s, then six 3s of which three fall into the padding.
        RowBytesCase{"rle8_run_ending_in_the_padding", 8, 5, 1, {2, 1, 6, 3, 0, 1}, {{1, 1, 3, 3, 3, 0, 0, 0}}},
        RowBytesCase{"rle8_absolute_run_ending_in_the_padding", 8, 3, 1, {0, 4, 1, 2, 3, 4, 0, 1}, {{1, 2, 3, 0}}},
        // Nothing after end of bitmap is painted.
        RowBytesCase{"rle8_codes_after_end_of_bitmap", 8, 3, 2, {2, 4, 0, 1, 1, 7}, {{4, 4, 0, 0}, {0, 0, 0, 0}}},
        // Runs of 2 and 3 pixels that start at the width paint nothing.
        RowBytesCase{"rle4_run_starting_at_the_width", 4, 3, 1, {3, 0x12, 2, 0xAB, 0, 1}, {{0x12, 0x10, 0, 0}}},
        RowBytesCase{"rle4_absolute_run_starting_at_the_width", 4, 3, 1, {3, 0x12, 0, 3, 0xAB, 0xC0, 0, 1},
                     {{0x12, 0x10, 0, 0}}},
        RowBytesCase{"rle4_odd_run_ending_at_the_width", 4, 5, 1, {5, 0x12, 0, 1}, {{0x12, 0x12, 0x10, 0}}},
        RowBytesCase{"rle4_odd_run_from_an_odd_pixel", 4, 4, 1, {1, 0x30, 3, 0x45, 0, 1}, {{0x34, 0x54, 0, 0}}},
        RowBytesCase{"rle4_odd_absolute_run_at_an_even_pixel", 4, 5, 1, {0, 5, 0x12, 0x34, 0x50, 0, 0, 1},
                     {{0x12, 0x34, 0x50, 0}}},
        // Five nibbles from pixel 1; the sixth, F, is the unused half of the last byte.
        RowBytesCase{"rle4_odd_absolute_run_at_an_odd_pixel", 4, 8, 1, {1, 0x70, 0, 5, 0x12, 0x34, 0x5F, 0, 0, 1},
                     {{0x71, 0x23, 0x45, 0}}},
        RowBytesCase{"rle4_absolute_run_from_an_odd_pixel_into_the_padding", 4, 3, 1,
                     {1, 0x10, 0, 3, 0x23, 0x40, 0, 1}, {{0x12, 0x30, 0, 0}}},
        // Deltas may end exactly at the row's end and past the last row.
        RowBytesCase{"delta_to_the_last_column_and_past_the_last_row", 8, 4, 2, {1, 5, 0, 2, 3, 2, 0, 1},
                     {{5, 0, 0, 0}, {0, 0, 0, 0}}},
        RowBytesCase{"delta_past_the_last_row", 8, 4, 2, {2, 5, 0, 2, 0, 2, 0, 1}, {{5, 5, 0, 0}, {0, 0, 0, 0}}},
        RowBytesCase{"delta_to_the_last_column_then_a_run_into_the_padding", 4, 6, 1, {0, 2, 6, 0, 2, 0x77, 0, 1},
                     {{0, 0, 0, 0}}}),
    clptest::CaseNamed());

struct BadCase {
    const char* name;
    Bytes file;
    int32_t code;
};

void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

const Bytes kGood = rle(8, 4, 2, {4, 1, 0, 0, 4, 2, 0, 1});

class MalformedFile : public ::testing::TestWithParam<BadCase> {};

TEST_P(MalformedFile, FailsWithItsCodeAndHoldsNothing) {
    const BadCase& c = GetParam();
    BitmapDescriptor record{};
    const int32_t result = hosttest::decodeBytes(c.file, &record);
    EXPECT_EQ(result, c.code) << describeResult(result);
    EXPECT_EQ(qvBitmapRow(&record, 0), nullptr);
    EXPECT_TRUE(clptest::kernelIsClean());
}

INSTANTIATE_TEST_SUITE_P(
    Files, MalformedFile,
    ::testing::Values(
        BadCase{"empty_file", {}, DECODE_FILE_TOO_SMALL},
        BadCase{"cut_before_the_header_size", Bytes(kGood.begin(), kGood.begin() + 17), DECODE_FILE_TOO_SMALL},
        BadCase{"cut_inside_the_header", Bytes(kGood.begin(), kGood.begin() + 40), DECODE_FILE_TOO_SMALL},
        BadCase{"not_bm", with16(kGood, 0, 0x4142), DECODE_NOT_BMP},
        BadCase{"header_of_0_bytes", with32(kGood, BI_SIZE, 0), DECODE_BAD_HEADER},
        BadCase{"header_of_15_bytes", with32(kGood, BI_SIZE, 15), DECODE_BAD_HEADER},
        // An OS/2 2.x header ends between two of its fields.
        BadCase{"header_of_38_bytes", with32(kGood, BI_SIZE, 38), DECODE_BAD_HEADER},
        BadCase{"header_of_39_bytes", with32(kGood, BI_SIZE, 39), DECODE_BAD_HEADER},
        BadCase{"header_of_41_bytes", with32(kGood, BI_SIZE, 41), DECODE_BAD_HEADER},
        BadCase{"header_of_50_bytes", with32(kGood, BI_SIZE, 50), DECODE_BAD_HEADER},
        BadCase{"header_of_63_bytes", with32(kGood, BI_SIZE, 63), DECODE_BAD_HEADER},
        // 18 bytes hold the header size and nothing of the header.
        BadCase{"file_of_18_bytes_with_an_unknown_header", with32(Bytes(kGood.begin(), kGood.begin() + 18), BI_SIZE, 15),
                DECODE_BAD_HEADER},
        BadCase{"file_of_18_bytes_with_a_header_of_16", with32(Bytes(kGood.begin(), kGood.begin() + 18), BI_SIZE, 16),
                DECODE_FILE_TOO_SMALL},
        BadCase{"header_of_65_bytes", with32(kGood, BI_SIZE, 65), DECODE_BAD_HEADER},
        BadCase{"header_of_100_bytes", with32(kGood, BI_SIZE, 100), DECODE_BAD_HEADER},
        BadCase{"header_of_125_bytes", with32(kGood, BI_SIZE, 125), DECODE_BAD_HEADER},
        BadCase{"v5_header_larger_than_the_file", with32(kGood, BI_SIZE, 124), DECODE_FILE_TOO_SMALL},
        BadCase{"width_0", with32(kGood, BI_WIDTH, 0), DECODE_BAD_DIMENSIONS},
        BadCase{"negative_width", with32(kGood, BI_WIDTH, uint32_t(-4)), DECODE_BAD_DIMENSIONS},
        BadCase{"height_int32_min", with32(kGood, BI_HEIGHT, 0x80000000u), DECODE_BAD_DIMENSIONS},
        BadCase{"65536_by_65536", with32(with32(kGood, BI_WIDTH, 65536), BI_HEIGHT, 65536), DECODE_BAD_DIMENSIONS},
        BadCase{"one_pixel_more_than_2_to_28", with32(with32(kGood, BI_WIDTH, 16385), BI_HEIGHT, 16384), DECODE_BAD_DIMENSIONS},
        // At 1 bit the pixels reach the limit long before the bytes do.
        BadCase{"one_row_more_than_2_to_28_pixels_at_1_bit", claimingSize(1, 2, 16384, 16385), DECODE_BAD_DIMENSIONS},
        BadCase{"one_row_more_than_2_to_28_bytes_at_32_bits", claimingSize(32, 0, 8192, 8193), DECODE_BAD_DIMENSIONS},
        // The limits themselves are allowed: these files then lack their rows.
        BadCase{"exactly_2_to_28_pixels_at_1_bit", claimingSize(1, 2, 16384, 16384), DECODE_TRUNCATED},
        BadCase{"exactly_2_to_28_pixels_and_bytes_at_8_bits", claimingSize(8, 2, 16384, 16384), DECODE_TRUNCATED},
        BadCase{"exactly_2_to_28_bytes_at_32_bits", claimingSize(32, 0, 8192, 8192), DECODE_TRUNCATED},
        BadCase{"24_bit_pixels_beyond_2_to_28_bytes", claimingSize(24, 0, 12000, 8000), DECODE_BAD_DIMENSIONS},
        BadCase{"rle8_at_4_bits", with16(kGood, BI_BIT_COUNT, 4), DECODE_BAD_BIT_COUNT},
        BadCase{"rle4_at_8_bits", with32(kGood, BI_COMPRESSION, RLE4), DECODE_BAD_BIT_COUNT},
        BadCase{"rgb_at_2_bits", with32(with16(kGood, BI_BIT_COUNT, 2), BI_COMPRESSION, RGB), DECODE_BAD_BIT_COUNT},
        BadCase{"rgb_at_0_bits", with32(with16(kGood, BI_BIT_COUNT, 0), BI_COMPRESSION, RGB), DECODE_BAD_BIT_COUNT},
        BadCase{"bit_fields_at_8_bits", with32(kGood, BI_COMPRESSION, 3), DECODE_BAD_BIT_COUNT},
        BadCase{"alpha_bit_fields_at_8_bits", with32(kGood, BI_COMPRESSION, 6), DECODE_BAD_BIT_COUNT},
        // The BMP format has no top-down run-length bitmaps.
        BadCase{"top_down_rle8", with32(kGood, BI_HEIGHT, uint32_t(-2)), DECODE_TOP_DOWN_RUN_LENGTH},
        BadCase{"top_down_rle4", rle(4, 4, -1, {4, 0x12, 0, 1}), DECODE_TOP_DOWN_RUN_LENGTH},
        BadCase{"jpeg", with32(kGood, BI_COMPRESSION, 4), DECODE_BAD_COMPRESSION},
        BadCase{"data_offset_beyond_the_file", with32(kGood, BF_OFF_BITS, uint32_t(kGood.size() + 1)), DECODE_BAD_OFFSET},
        BadCase{"data_offset_inside_the_headers", with32(kGood, BF_OFF_BITS, 20), DECODE_BAD_OFFSET},
        // What the filter writes for a colour count of -32768.
        BadCase{"data_offset_of_a_negative_colour_count", with32(kGood, BF_OFF_BITS, 54u - 4u * 32768u), DECODE_BAD_OFFSET},
        BadCase{"stored_rows_cut_short", hosttest::bmpFile(4, 3, 8, RGB, Bytes(8, 1)), DECODE_TRUNCATED},
        BadCase{"run_past_the_row_end", rle(8, 4, 2, {5, 1, 0, 1}), DECODE_RUN_OUTSIDE},
        BadCase{"runs_adding_up_past_the_row_end", rle(8, 4, 2, {3, 1, 2, 1, 0, 1}), DECODE_RUN_OUTSIDE},
        BadCase{"rle4_run_past_the_stored_row", rle(4, 5, 1, {9, 0x11, 0, 1}), DECODE_RUN_OUTSIDE},
        BadCase{"run_after_the_last_row", rle(8, 4, 2, {4, 1, 0, 0, 4, 2, 0, 0, 1, 1}), DECODE_RUN_OUTSIDE},
        BadCase{"absolute_run_past_the_row_end", rle(8, 4, 2, {0, 5, 1, 2, 3, 4, 5, 0}), DECODE_RUN_OUTSIDE},
        BadCase{"absolute_run_past_the_row_end_then_more_codes", rle(8, 4, 1, {0, 5, 1, 1, 1, 1, 1, 0, 0, 1}),
                DECODE_RUN_OUTSIDE},
        BadCase{"rle4_absolute_run_past_the_stored_row", rle(4, 5, 1, {0, 9, 0x11, 0x11, 0x11, 0x11, 0x10, 0, 0, 1}),
                DECODE_RUN_OUTSIDE},
        BadCase{"absolute_run_after_the_last_row", rle(8, 4, 1, {0, 0, 0, 3, 1, 2, 3, 0}), DECODE_RUN_OUTSIDE},
        BadCase{"absolute_run_past_the_data", rle(8, 4, 2, {0, 4, 1, 2}), DECODE_TRUNCATED},
        BadCase{"rle4_absolute_run_past_the_data", rle(4, 8, 1, {0, 6, 0x12, 0x34}), DECODE_TRUNCATED},
        BadCase{"delta_right_past_the_row_end", rle(8, 4, 2, {2, 1, 0, 2, 3, 0}), DECODE_DELTA_OUTSIDE},
        BadCase{"delta_up_past_the_image", rle(8, 4, 2, {0, 2, 0, 3}), DECODE_DELTA_OUTSIDE},
        BadCase{"delta_up_from_the_last_row", rle(8, 4, 2, {0, 0, 4, 1, 0, 2, 0, 2}), DECODE_DELTA_OUTSIDE},
        BadCase{"run_count_without_its_value", rle(8, 4, 2, {2}), DECODE_TRUNCATED},
        BadCase{"escape_without_its_code", rle(8, 4, 2, {2, 1, 0}), DECODE_TRUNCATED},
        BadCase{"delta_without_its_offsets", rle(8, 4, 2, {0, 2, 1}), DECODE_TRUNCATED},
        BadCase{"delta_code_ending_the_data", rle(8, 4, 2, {4, 1, 0, 2}), DECODE_TRUNCATED},
        BadCase{"half_a_code_after_a_padded_absolute_run", rle(8, 4, 2, {0, 3, 1, 2, 3, 0, 5}), DECODE_TRUNCATED},
        BadCase{"half_a_code_after_an_even_absolute_run", rle(8, 4, 2, {0, 4, 1, 2, 3, 4, 5}), DECODE_TRUNCATED}),
    clptest::CaseNamed());

// The readers that keep damage get the rows before it, index 0 past it, and the code that
// stopped the stream; decodeFromMemory's result for the same file is the third column.
struct DamageCase {
    const char* name;
    Bytes file;
    int32_t fromMemory;
    int32_t damage;
    int32_t rowsComplete;
    std::vector<std::string> rows;  // top row first
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

class DamagedStream : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedStream, KeepsTheRowsBeforeTheDamage) {
    const DamageCase& c = GetParam();
    BitmapDescriptor record{};
    EXPECT_EQ(hosttest::decodeBytes(c.file, &record), c.fromMemory);
    hostFreeBitmap(&record);
    DecodeDamage damage{};
    ASSERT_EQ(decodeKeepingDamage(c.file.data(), uint32_t(c.file.size()), &record, &damage), DECODE_OK);
    EXPECT_EQ(damage.result, c.damage);
    EXPECT_EQ(damage.rowsComplete, c.rowsComplete);
    EXPECT_EQ(hosttest::hexRows(&record), c.rows);
    hostFreeBitmap(&record);
    EXPECT_TRUE(clptest::kernelIsClean());
}

INSTANTIATE_TEST_SUITE_P(
    Streams, DamagedStream,
    ::testing::Values(
        DamageCase{"run_past_the_first_row_end", rle(8, 4, 2, {5, 1, 0, 1}), DECODE_RUN_OUTSIDE, DECODE_RUN_OUTSIDE, 0,
                   {"0000", "0000"}},
        DamageCase{"run_past_the_second_row_end", rle(8, 4, 2, {4, 1, 0, 0, 9, 2}), DECODE_RUN_OUTSIDE,
                   DECODE_RUN_OUTSIDE, 1, {"0000", "1111"}},
        // A block written by the fast path leaves scraps past its run; the damage clears them.
        DamageCase{"run_past_the_row_end_after_a_block", rle(8, 40, 1, {3, 7, 50, 1}), DECODE_RUN_OUTSIDE,
                   DECODE_RUN_OUTSIDE, 0, {"777" + std::string(37, '0')}},
        DamageCase{"delta_up_past_the_image", rle(8, 4, 2, {2, 1, 0, 2, 0, 3}), DECODE_DELTA_OUTSIDE,
                   DECODE_DELTA_OUTSIDE, 0, {"0000", "1100"}},
        DamageCase{"absolute_run_past_the_data", rle(8, 4, 2, {4, 1, 0, 0, 0, 4, 1, 2}), DECODE_TRUNCATED,
                   DECODE_TRUNCATED, 1, {"0000", "1111"}},
        DamageCase{"rle4_run_after_the_last_row", rle(4, 4, 1, {4, 0x12, 0, 0, 2, 0x33}), DECODE_RUN_OUTSIDE,
                   DECODE_RUN_OUTSIDE, 1, {"1212"}},
        // The end of the data ends the bitmap for the filter; with rows still to come it is
        // a file cut short for the readers that keep damage.
        DamageCase{"data_ending_before_the_last_row", rle(8, 4, 3, {4, 1, 0, 0}), DECODE_OK, DECODE_TRUNCATED, 1,
                   {"0000", "0000", "1111"}},
        DamageCase{"data_ending_in_the_last_row", rle(8, 4, 2, {4, 1, 0, 0, 4, 2}), DECODE_OK, DECODE_OK, 0,
                   {"2222", "1111"}}),
    clptest::CaseNamed());

TEST(DecoderArguments, KeepingDamageRefusesAMissingRecordOrDamageRecord) {
    BitmapDescriptor record{};
    DecodeDamage damage{};
    EXPECT_EQ(decodeKeepingDamage(kGood.data(), uint32_t(kGood.size()), nullptr, &damage), DECODE_BAD_RECORD);
    EXPECT_EQ(decodeKeepingDamage(kGood.data(), uint32_t(kGood.size()), &record, nullptr), DECODE_BAD_RECORD);
    EXPECT_EQ(decodeKeepingDamage(kGood.data(), uint32_t(kGood.size()) - 30, &record, &damage), DECODE_BAD_OFFSET);
    EXPECT_EQ(qvBitmapRow(&record, 0), nullptr);
    EXPECT_TRUE(clptest::kernelIsClean());
}

TEST(DecoderArguments, RefusesAMissingOrShortRecordAndAMissingFile) {
    BitmapDescriptor record{};
    EXPECT_EQ(decodeFromMemory(kGood.data(), &record, 215, 0, 1, uint32_t(kGood.size()), nullptr, nullptr),
              DECODE_BAD_RECORD);
    EXPECT_EQ(decodeFromMemory(kGood.data(), nullptr, 216, 0, 1, uint32_t(kGood.size()), nullptr, nullptr),
              DECODE_BAD_RECORD);
    EXPECT_EQ(decodeFromMemory(nullptr, &record, 216, 0, 1, 100, nullptr, nullptr), DECODE_FILE_TOO_SMALL);
    EXPECT_EQ(qvBitmapRow(&record, 0), nullptr);
    // A larger record is the host's business.
    ASSERT_EQ(decodeFromMemory(kGood.data(), &record, 300, 0, 1, uint32_t(kGood.size()), nullptr, nullptr),
              DECODE_OK);
    EXPECT_EQ(hosttest::hexRows(&record), (std::vector<std::string>{"2222", "1111"}));
    hostFreeBitmap(&record);
    EXPECT_TRUE(clptest::kernelIsClean());
}

// The filter's load of a run-length entry of height 0 succeeds; the decoder makes nothing.
TEST(DecoderArguments, HeightZeroSucceedsWithAnEmptyRecord) {
    BitmapDescriptor record{};
    EXPECT_EQ(hosttest::decodeBytes(rle(8, 4, 0, {0, 1}), &record), DECODE_OK);
    EXPECT_EQ(qvBitmapRow(&record, 0), nullptr);
    EXPECT_TRUE(clptest::kernelIsClean());
}

// The kernel refuses a record that already holds an image; that image is not ours to free.
TEST(DecoderArguments, KernelRefusalLeavesTheRecordAsItWas) {
    BitmapDescriptor record{};
    ASSERT_EQ(hostCreateBitmap(&record, 216, 1, 2, 2, 8, 1, nullptr, 4, 0, 0), 1);
    EXPECT_EQ(hosttest::decodeBytes(kGood, &record), DECODE_CREATE_FAILED);
    EXPECT_EQ(qvLiveBitmapCount(), 1);
    EXPECT_EQ(record.width, 2);
    hostFreeBitmap(&record);
    EXPECT_TRUE(clptest::kernelIsClean());
}

}  // namespace
