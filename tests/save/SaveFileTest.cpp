// Files written by fltSave through the host's own conversion functions: byte for byte as the
// layout prescribes, read back by fltLoad and by Pillow.
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/ResultCodes.h"
#include "hostside/Conversion.h"
#include "hostside/RowSink.h"
#include "quorvel/Quorvel.h"
#include "tests/save/SaveTestSupport.h"
#include "tests/support/KernelCheck.h"
#include "tests/support/TempFile.h"

namespace clptest {
namespace {

constexpr int32_t TOP_DOWN = 0;  // any row order but 4
// The two resolutions differ, so a save that swapped them would not match the expected bytes.
constexpr int32_t X_RESOLUTION = 2835;
constexpr int32_t Y_RESOLUTION = 3780;

// Returns the filter's own result code unchanged. The bit depth goes into the request separately
// from the bitmap, and the tests here pass the depth the bitmap was made with.
int32_t save(BitmapDescriptor* bitmap, const TempFile& file, int32_t bitsPerPixel,
             int32_t formatCode) {
    SaveRequest request;
    prepareSaveRequest(&request, file.name(), bitmap, bitsPerPixel, formatCode);
    return filterSave()(&request);
}

// Rows with runs and unrepeated stretches both, so that RLE8 uses every code form.
Bytes sourceRows(size_t size, uint32_t seed) {
    // The same size and seed give the same bytes, so a test can be repeated exactly.
    std::mt19937 random(seed);
    Bytes rows;
    while (rows.size() < size) {
        const auto value = static_cast<uint8_t>(random());
        // One draw in three gives a run of 2 to 10 equal bytes, the others a single byte. The rows
        // are filled as one block, so a run may cross from one row into the next.
        rows.insert(rows.end(), random() % 3 == 0 ? 2 + random() % 9 : 1, value);
    }
    rows.resize(size);
    return rows;
}

// Rows in which no byte, padding included, equals the one before it: RLE8's longest
// encoding, which for a row of 4 bytes is 10 bytes, the 2L + 2 that the save's work
// buffer holds.
Bytes rowsWithoutRepeats(size_t size) {
    Bytes rows(size);
    // The values count from 0 to 250 and start again at 0, so neighbours differ at the wrap too. A
    // first row of 00 01 02 03 encodes as 00 03 00 01 02 02, 01 03, 00 00: the 10 bytes named
    // above.
    for (size_t i = 0; i < size; ++i) rows[i] = static_cast<uint8_t>(i % 251);
    return rows;
}

enum class Pixels { Mixed, NoRepeats };

// The cases fill this by position; pixels comes last and has a default, so the ordinary cases can
// leave it out.
struct FileCase {
    const char* name;
    int32_t bitsPerPixel;
    int32_t width;
    int32_t height;
    int32_t rowOrder;
    int32_t formatCode;
    Pixels pixels = Pixels::Mixed;
};

// The format code alone decides, not the depth: the 8-bit case with format code 7 is expected to
// be stored uncompressed.
bool isRle8(const FileCase& c) { return c.formatCode == CLP_RLE_FORMAT_CODE; }

// Found by gtest through the type's namespace; without it a failing case would be printed as raw
// bytes.
void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

// The widths are chosen around the 4-byte row boundary: 13 pixels at 1 bit fill 2 of 4 bytes, 5
// pixels at 24 bits fill 15 of 16, and 37 at 8 bits leave 3 bytes of padding where 36 leave none.
const FileCase FILE_CASES[] = {
    {"bits1_bottom_up", 1, 13, 3, ROW_ORDER_BOTTOM_UP, CLP_FORMAT_CODE},
    {"bits1_top_down", 1, 13, 3, TOP_DOWN, CLP_FORMAT_CODE},
    {"bits4_bottom_up", 4, 7, 3, ROW_ORDER_BOTTOM_UP, CLP_FORMAT_CODE},
    {"bits4_top_down", 4, 7, 3, TOP_DOWN, CLP_FORMAT_CODE},
    {"bits8_bottom_up", 8, 5, 4, ROW_ORDER_BOTTOM_UP, CLP_FORMAT_CODE},
    {"bits8_top_down", 8, 5, 4, TOP_DOWN, CLP_FORMAT_CODE},
    {"bits8_other_format_code", 8, 6, 2, ROW_ORDER_BOTTOM_UP, 7},
    {"bits24_bottom_up", 24, 5, 3, ROW_ORDER_BOTTOM_UP, CLP_FORMAT_CODE},
    {"bits24_top_down", 24, 5, 3, TOP_DOWN, CLP_FORMAT_CODE},
    {"rle8_bottom_up", 8, 36, 5, ROW_ORDER_BOTTOM_UP, CLP_RLE_FORMAT_CODE},
    {"rle8_top_down", 8, 36, 5, TOP_DOWN, CLP_RLE_FORMAT_CODE},
    {"rle8_padded_rows", 8, 37, 5, ROW_ORDER_BOTTOM_UP, CLP_RLE_FORMAT_CODE},
    {"rle8_long_rows", 8, 1000, 3, ROW_ORDER_BOTTOM_UP, CLP_RLE_FORMAT_CODE},
};

// Every width gives a stored row of a multiple of 4 bytes: 4 (the bound itself), 8, and
// rows long enough to split stretches at 255.
const FileCase LONGEST_ENCODING_CASES[] = {
    {"rle8_longest_width_1", 8, 1, 2, ROW_ORDER_BOTTOM_UP, CLP_RLE_FORMAT_CODE, Pixels::NoRepeats},
    {"rle8_longest_width_3", 8, 3, 2, ROW_ORDER_BOTTOM_UP, CLP_RLE_FORMAT_CODE, Pixels::NoRepeats},
    {"rle8_longest_width_4", 8, 4, 3, ROW_ORDER_BOTTOM_UP, CLP_RLE_FORMAT_CODE, Pixels::NoRepeats},
    {"rle8_longest_width_4_top_down", 8, 4, 2, TOP_DOWN, CLP_RLE_FORMAT_CODE, Pixels::NoRepeats},
    {"rle8_longest_width_8", 8, 8, 2, ROW_ORDER_BOTTOM_UP, CLP_RLE_FORMAT_CODE, Pixels::NoRepeats},
    {"rle8_longest_width_256", 8, 256, 2, ROW_ORDER_BOTTOM_UP, CLP_RLE_FORMAT_CODE, Pixels::NoRepeats},
    {"rle8_longest_width_1001", 8, 1001, 2, ROW_ORDER_BOTTOM_UP, CLP_RLE_FORMAT_CODE, Pixels::NoRepeats},
};

// The width serves as the seed, so a bottom-up case and its top-down twin of the same size start
// from the same bytes and differ only in row order.
Bytes rowsFor(const FileCase& c, size_t size) {
    return c.pixels == Pixels::NoRepeats ? rowsWithoutRepeats(size) : sourceRows(size, c.width);
}

class SavedFileTest : public ::testing::TestWithParam<FileCase> {
protected:
    void SetUp() override {
        const FileCase& c = GetParam();
        const uint32_t stride = dibStride(c.width, static_cast<uint16_t>(c.bitsPerPixel));
        // One colour for each pixel value: 2, 16 or 256 entries, and none at 24 bits. It must be
        // set before the bitmap below, which is built with it.
        palette = c.bitsPerPixel <= 8 ? testPalette(1u << c.bitsPerPixel) : std::vector<RGBQUAD>();
        bitmap = std::make_unique<KernelBitmap>(c.width, c.height, c.bitsPerPixel, c.rowOrder,
                                                rowsFor(c, size_t(stride) * c.height),
                                                palette);
        bitmap->record()->xResolution = X_RESOLUTION;
        bitmap->record()->yResolution = Y_RESOLUTION;
        // Turns the bitmap's own row order into the file's. A top-down bitmap of height 3 is read
        // in the order 2, 1, 0, so fileRows[0] is the bottom row in both cases.
        for (int32_t i = 0; i < c.height; ++i)
            fileRows.push_back(bitmap->row(c.rowOrder == ROW_ORDER_BOTTOM_UP ? i : c.height - 1 - i));
    }

    // Uses what SetUp() has prepared, so it describes the file from the source bitmap and never
    // from a saved one. The values are given by position and must follow the order of the fields
    // in ExpectedSave.
    ExpectedSave expected() const {
        const FileCase& c = GetParam();
        return ExpectedSave{c.width,     c.height,     c.bitsPerPixel, bitmap->stride(),
                            X_RESOLUTION, Y_RESOLUTION, isRle8(c),      palette,
                            fileRows};
    }

    // A pointer, because the size and depth are known only once SetUp() reads the parameter.
    std::unique_ptr<KernelBitmap> bitmap;
    std::vector<RGBQUAD> palette;
    std::vector<Bytes> fileRows;  // the picture's bottom row first
};

TEST_P(SavedFileTest, HoldsExactlyTheLayoutsBytes) {
    const TempFile file = TempFile::unused("save");
    // Taken after SetUp() has made the source bitmap, so the comparison at the end covers the save
    // alone: whatever it takes it must give back.
    const KernelCounts before = kernelCounts();
    ASSERT_EQ(save(bitmap->record(), file, GetParam().bitsPerPixel, GetParam().formatCode), RC_OK);
    EXPECT_EQ(file.contents(), expectedClipboardFile(expected()));
    EXPECT_TRUE(kernelUnchangedSince(before));
}

TEST_P(SavedFileTest, LoadsBackToTheSameRows) {
    const FileCase& c = GetParam();
    const TempFile file = TempFile::unused("save");
    ASSERT_EQ(save(bitmap->record(), file, c.bitsPerPixel, c.formatCode), RC_OK);
    // The target is bottom-up even when the source was top-down, since the file holds the bottom
    // row first either way. It starts without rows or colours.
    KernelBitmap loaded(c.width, c.height, c.bitsPerPixel, ROW_ORDER_BOTTOM_UP, Bytes());
    RowSink sink;
    LoadRequest request;
    prepareLoadRequest(&request, file.name(), loaded.record(), &sink);
    ASSERT_EQ(filterLoad()(&request), RC_OK);
    // The sink must have been called once for each row; fewer or more calls mean rows were lost or
    // repeated.
    ASSERT_EQ(sink.calls.size(), static_cast<size_t>(c.height));
    // RLE8 encodes a row's padding as pixels too; a decoder keeps only the picture's.
    const size_t compared = isRle8(c) ? size_t(c.width) : fileRows[0].size();
    // Row y of the loaded bitmap is row y of the file. At width 37 an RLE8 row is compared over 37
    // of its 40 bytes, an uncompressed row over its whole stride.
    for (int32_t y = 0; y < c.height; ++y) {
        const Bytes row = loaded.row(y);
        EXPECT_EQ(Bytes(row.begin(), row.begin() + compared),
                  Bytes(fileRows[y].begin(), fileRows[y].begin() + compared))
            << "row " << y;
    }
    // Loading must leave the row order as the record had it.
    EXPECT_EQ(loaded.record()->rowOrder, ROW_ORDER_BOTTOM_UP);
}

TEST_P(SavedFileTest, PillowReadsThePayloadToTheSamePixels) {
    const FileCase& c = GetParam();
    // Pillow 9.4 lets an absolute stretch run on past the row's end into the next row.
    if (isRle8(c) && c.width % 4 != 0) GTEST_SKIP() << "Pillow misreads RLE8 rows with padding";
    const TempFile file = TempFile::unused("save");
    ASSERT_EQ(save(bitmap->record(), file, c.bitsPerPixel, c.formatCode), RC_OK);
    std::vector<PillowPicture> pictures;
    std::string whyNot;
    // The bitmap header starts at byte 93 of the saved file, the same base the worked examples
    // below read their fields from.
    if (!pillowDecode({{file.path(), 93}}, &pictures, &whyNot)) GTEST_SKIP() << whyNot;
    EXPECT_EQ(pictures[0].width, static_cast<uint32_t>(c.width));
    EXPECT_EQ(pictures[0].height, static_cast<uint32_t>(c.height));
    EXPECT_EQ(pictures[0].rgb, dibRowsToRgb(fileRows, c.width, c.bitsPerPixel, palette));
}

// A byte taken from memory that was never set could differ between the two files. The second save
// also shows that the first left the bitmap as it was.
TEST_P(SavedFileTest, TwoSavesAreIdentical) {
    const FileCase& c = GetParam();
    const TempFile first = TempFile::unused("save"), second = TempFile::unused("save");
    ASSERT_EQ(save(bitmap->record(), first, c.bitsPerPixel, c.formatCode), RC_OK);
    ASSERT_EQ(save(bitmap->record(), second, c.bitsPerPixel, c.formatCode), RC_OK);
    EXPECT_EQ(first.contents(), second.contents());
}

// The save writes over the start of an existing file without cutting it to the new length, so the
// 777 surplus bytes must still be there afterwards.
TEST_P(SavedFileTest, SavingOverALongerFileLeavesItsTail) {
    const FileCase& c = GetParam();
    // Built before the file exists, because its size decides how long the old content has to be.
    const Bytes expectedBytes = expectedClipboardFile(expected());
    const Bytes old(expectedBytes.size() + 777, 0xEE);
    const TempFile file(old, "save-over");
    ASSERT_EQ(save(bitmap->record(), file, c.bitsPerPixel, c.formatCode), RC_OK);
    Bytes wanted = expectedBytes;
    wanted.insert(wanted.end(), old.begin() + expectedBytes.size(), old.end());
    EXPECT_EQ(file.contents(), wanted);
}

// The case name becomes part of the test's name, so it must be unique in the list and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Depths, SavedFileTest, ::testing::ValuesIn(FILE_CASES),
                         [](const ::testing::TestParamInfo<FileCase>& info) {
                             return std::string(info.param.name);
                         });

// The work buffer is sized for the longest row encoding: a buffer short by even 2 bytes
// is written past its end by these rows (caught under the sanitizers).
INSTANTIATE_TEST_SUITE_P(LongestEncoding, SavedFileTest, ::testing::ValuesIn(LONGEST_ENCODING_CASES),
                         [](const ::testing::TestParamInfo<FileCase>& info) {
                             return std::string(info.param.name);
                         });

// The worked examples, checked field by field rather than against a built file.
TEST(SavedFileExamples, ThreeByTwoAtEightBits) {
    // Three pixels and one byte of padding make each row 4 bytes, and the padding is stored in the
    // file too.
    const Bytes rows = {1, 2, 3, 0, 4, 5, 6, 0};
    KernelBitmap bitmap(3, 2, 8, ROW_ORDER_BOTTOM_UP, rows, testPalette(256));
    const TempFile file = TempFile::unused("save");
    ASSERT_EQ(save(bitmap.record(), file, 8, CLP_FORMAT_CODE), RC_OK);
    const Bytes bytes = file.contents();
    // 93 bytes before the header, 40 of header, 256 colours of 4 bytes each and 8 of pixels: 93 +
    // 40 + 1024 + 8 = 1165. The rows therefore start at 1157.
    ASSERT_EQ(bytes.size(), 1165u);
    // The length stored at byte 6 counts the header, colours and pixels but not the 93 bytes in
    // front: 40 + 1024 + 8 = 1072.
    EXPECT_EQ(readLe32(bytes, 6), 1072u);
    EXPECT_EQ(readLe32(bytes, 93 + 16), 0u) << "biCompression";
    EXPECT_EQ(readLe32(bytes, 93 + 20), 8u) << "biSizeImage";
    EXPECT_EQ(Bytes(bytes.begin() + 1157, bytes.end()), rows);
}

TEST(SavedFileExamples, Rle8RowOfOneRunEndsTheBitmap) {
    KernelBitmap bitmap(4, 1, 8, ROW_ORDER_BOTTOM_UP, {5, 5, 5, 5}, testPalette(256));
    const TempFile file = TempFile::unused("save");
    ASSERT_EQ(save(bitmap.record(), file, 8, CLP_RLE_FORMAT_CODE), RC_OK);
    const Bytes bytes = file.contents();
    // The same 1157 bytes as above, followed by 4 bytes of codes. The length at byte 6 shrinks
    // with them to 1064 + 4 = 1068.
    ASSERT_EQ(bytes.size(), 1161u);
    EXPECT_EQ(readLe32(bytes, 6), 1068u);
    EXPECT_EQ(readLe32(bytes, 93 + 16), 1u) << "biCompression";
    // For RLE8 the image size field stays 0, whereas the uncompressed example above stores 8.
    EXPECT_EQ(readLe32(bytes, 93 + 20), 0u) << "biSizeImage";
    // The only row is also the last, so the run 04 05 is followed directly by 00 01, with no 00 00
    // before it.
    EXPECT_EQ(Bytes(bytes.begin() + 1157, bytes.end()), (Bytes{4, 5, 0, 1}));
}

TEST(SavedFileExamples, Rle8TopDownWritesRowOneFirst) {
    KernelBitmap bitmap(4, 2, 8, TOP_DOWN, {1, 1, 1, 1, 2, 2, 2, 2}, testPalette(256));
    const TempFile file = TempFile::unused("save");
    ASSERT_EQ(save(bitmap.record(), file, 8, CLP_RLE_FORMAT_CODE), RC_OK);
    const Bytes bytes = file.contents();
    // The row of twos is the lower one in a top-down bitmap, so it comes first and ends with 00
    // 00. The row of ones is written last and carries the end-of-bitmap code, although it is row 0
    // in memory.
    EXPECT_EQ(Bytes(bytes.begin() + 1157, bytes.end()), (Bytes{4, 2, 0, 0, 4, 1, 0, 1}));
}

}  // namespace
}  // namespace clptest
