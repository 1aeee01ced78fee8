// The decoder against Pillow: each fixture's pixels as Pillow decodes them (fixtures/
// make_fixtures.py made both), RLE8 and uncompressed files written by ImageMagick.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "hostside/Decoder.h"
#include "quorvel/Quorvel.h"
#include "tests/hostside/HostsideTestSupport.h"
#include "tests/support/KernelCheck.h"
#include "tests/support/TempFile.h"
#include "tests/support/CaseName.h"

namespace {

using hosttest::Bytes;

struct Fixture {
    const char* name;  // NAME.bmp, and NAME.idx (indices) or NAME.rgb (red, green, blue)
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
};

void PrintTo(const Fixture& fixture, std::ostream* out) { *out << fixture.name; }

class PillowFixture : public ::testing::TestWithParam<Fixture> {};

TEST_P(PillowFixture, DecodesToPillowsPixels) {
    const Fixture& fixture = GetParam();
    const std::string stem = fixture.name;
    const Bytes file = hosttest::readFixture(stem + ".bmp");
    // At 24 bits the colours themselves are compared; at lower depths the palette indices are, so
    // a wrong palette would not show here.
    const Bytes expected = hosttest::readFixture(stem + (fixture.bitsPerPixel == 24 ? ".rgb" : ".idx"));
    ASSERT_FALSE(file.empty());
    ASSERT_FALSE(expected.empty());

    BitmapDescriptor record{};
    ASSERT_EQ(hosttest::decodeBytes(file, &record), DECODE_OK);
    EXPECT_EQ(record.width, fixture.width);
    EXPECT_EQ(record.height, fixture.height);
    EXPECT_EQ(record.bitsPerPixel, fixture.bitsPerPixel);
    // Expected of every fixture, whatever order its file stores: the record has one row order and
    // a positive height.
    EXPECT_EQ(record.rowOrder, ROW_ORDER_BOTTOM_UP);
    EXPECT_EQ(record.colourOrder, COLOUR_ORDER_BGR);
    // The pixels are read while the record still holds the bitmap, before hostFreeBitmap.
    EXPECT_EQ(hosttest::topDownPixels(&record), expected);
    hostFreeBitmap(&record);
    EXPECT_TRUE(clptest::kernelIsClean());
}

INSTANTIATE_TEST_SUITE_P(
    Files, PillowFixture,
    ::testing::Values(Fixture{"rle8_long_runs", 601, 4, 8}, Fixture{"rle8_odd_width", 37, 9, 8},
                      Fixture{"rle8_noise", 61, 23, 8}, Fixture{"rle8_v5_header", 61, 23, 8},
                      Fixture{"rle8_absolute", 29, 7, 8}, Fixture{"rle4_runs", 301, 6, 4},
                      Fixture{"rle4_absolute", 17, 6, 4}, Fixture{"rgb1", 37, 9, 1},
                      Fixture{"rgb4", 37, 9, 4}, Fixture{"rgb8", 61, 23, 8},
                      Fixture{"rgb24", 13, 7, 24}, Fixture{"core4", 37, 9, 4},
                      Fixture{"top_down8", 11, 5, 8}),
    clptest::CaseNamed());

// The colour table becomes the bitmap's palette, the core header's 3-byte entries included.
TEST(DecoderPalette, TakesTheFilesColourTable) {
    struct Case {
        const char* name;
        uint32_t tableOffset;
        uint32_t entrySize;
    };
    // The table follows the 14-byte file header and the info header: 14 + 40 = 54 with 4-byte
    // entries, 14 + 12 = 26 with the core header's 3-byte ones.
    for (const Case& c : {Case{"rle8_odd_width.bmp", 54, 4}, Case{"core4.bmp", 26, 3}}) {
        SCOPED_TRACE(c.name);
        const Bytes file = hosttest::readFixture(c.name);
        BitmapDescriptor record{};
        ASSERT_EQ(hosttest::decodeBytes(file, &record), DECODE_OK);
        RGBQUAD palette[256] = {};
        const int32_t count = qvBitmapPalette(&record, palette, 256);
        // The count comes from the space between the table and the pixel data, whose offset is at
        // byte 10. For a core file with its data at 74 that is (74 - 26) / 3 = 16 entries.
        const uint32_t declared = (clptest::readLe32(file, 10) - c.tableOffset) / c.entrySize;
        // A depth of 4 bits can index 16 entries, so further room before the pixels does not raise
        // the count.
        EXPECT_EQ(static_cast<uint32_t>(count), std::min(declared, 1u << record.bitsPerPixel));
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t* entry = file.data() + c.tableOffset + i * c.entrySize;
            EXPECT_EQ(palette[i].rgbBlue, entry[0]) << i;
            EXPECT_EQ(palette[i].rgbGreen, entry[1]) << i;
            EXPECT_EQ(palette[i].rgbRed, entry[2]) << i;
            // Must be 0 for 3-byte entries as well, which have no fourth byte to copy.
            EXPECT_EQ(palette[i].rgbReserved, 0) << i;
        }
        hostFreeBitmap(&record);
    }
    EXPECT_TRUE(clptest::kernelIsClean());
}

// Every prefix of a file either fails with the code of the part it cuts, or (inside a
// run-length stream) decodes what it holds: each pixel as in the whole file, or still 0.
class TruncatedFixture : public ::testing::TestWithParam<const char*> {};

// Ours, or else one of the other writers' files.
Bytes readAnyFixture(const std::string& name) {
    // An empty result means the name is not among our fixtures, and the second directory is tried.
    const Bytes ours = hosttest::readFixture(name);
    return ours.empty() ? clptest::fileBytes(std::string(CLP_OTHER_WRITERS_FIXTURES) + "/" + name) : ours;
}

TEST_P(TruncatedFixture, EveryPrefixFailsCleanlyOrDecodesWhatItHolds) {
    const Bytes whole = readAnyFixture(GetParam());
    ASSERT_FALSE(whole.empty());
    BitmapDescriptor full{};
    // The whole file must decode first, as its pixels are the reference for each partial decode
    // below.
    ASSERT_EQ(hosttest::decodeBytes(whole, &full), DECODE_OK);
    const Bytes complete = hosttest::topDownPixels(&full);
    hostFreeBitmap(&full);
    // The header's own size is at byte 14, behind the file header; a 40-byte header ends at 54.
    const uint32_t headerEnd = 14 + clptest::readLe32(whole, 14);
    const uint32_t dataOffset = clptest::readLe32(whole, 10);
    // Short headers (core, OS/2 16 bytes) hold no compression field.
    const uint32_t compression = headerEnd >= 14 + 20 ? clptest::readLe32(whole, 30) : 0;
    // 1 is RLE8 and 2 is RLE4. The field read above is bytes 30 to 33, so a header must reach byte
    // 34, that is be 20 bytes long, to hold it.
    const bool runLength = compression == 1 || compression == 2;

    // Starts with an empty file and stops one byte short of the whole one.
    for (size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE("prefix of " + std::to_string(size) + " bytes");
        const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        BitmapDescriptor record{};
        const int32_t result = hosttest::decodeBytes(prefix, &record);
        // The branches follow the file's layout, so a prefix is judged by the first part it cuts.
        if (size < headerEnd) {
            EXPECT_EQ(result, DECODE_FILE_TOO_SMALL);
        } else if (size < dataOffset) {
            // The header is complete here, but its pixel offset points past the end of the prefix;
            // a cut colour table or mask block ends up here too.
            EXPECT_EQ(result, DECODE_BAD_OFFSET);
        } else if (!runLength) {
            // Rows without run lengths have a size known from the header, so losing even the last
            // byte is an error. This relies on the files having nothing behind their pixels.
            EXPECT_EQ(result, DECODE_TRUNCATED);
        } else if (result == DECODE_OK) {
            const Bytes partial = hosttest::topDownPixels(&record);
            // Equal sizes are required before the loop indexes both: a partial decode still yields
            // a picture of full size, with 0 where the stream gave nothing.
            ASSERT_EQ(partial.size(), complete.size());
            for (size_t i = 0; i < partial.size(); ++i)
                ASSERT_TRUE(partial[i] == complete[i] || partial[i] == 0) << "pixel " << i;
            hostFreeBitmap(&record);
        } else {
            EXPECT_EQ(result, DECODE_TRUNCATED);
        }
        // Holds on each path: after a failure the record has no rows, and after a success it has
        // just been freed.
        EXPECT_EQ(qvBitmapRow(&record, 0), nullptr);
        // Stops at the first prefix that fails, as later ones would likely repeat the same
        // failure.
        ASSERT_TRUE(clptest::kernelIsClean());
    }
}

INSTANTIATE_TEST_SUITE_P(Files, TruncatedFixture,
                         ::testing::Values("rle8_absolute.bmp", "rle4_absolute.bmp", "rle8_v5_header.bmp",
                                           "rgb4.bmp", "core4.bmp", "bih_565_masks.bmp",
                                           "v5_bgra_top_down.bmp", "os2_16_8.bmp", "v4_rle4.bmp"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Test names may not contain a dot, so the extension is dropped:
                             // "rgb4.bmp" gives "rgb4".
                             std::string name = info.param;
                             return clptest::caseName(name.substr(0, name.find('.')));
                         });

}  // namespace
