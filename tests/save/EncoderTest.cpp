// The RLE8 row encoder: rows whose codes are written out by hand, byte for byte, its bound, its one allocation,
// and random rows that must match the plain scan and decode back with the host's decoder
// and with Pillow.
#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Rle8Encoder.h"
#include "hostside/Decoder.h"
#include "quorvel/Quorvel.h"
#include "tests/save/SaveTestSupport.h"
#include "tests/support/ExternalTool.h"
#include "tests/support/KernelCheck.h"
#include "tests/support/TempFile.h"
#include "tests/support/CaseName.h"

namespace clptest {
namespace {

// Splits at white space and reads each word in base 16, so "05 1F" gives the bytes 5 and 31. An
// empty text gives no bytes, a word such as "zz" makes std::stoul throw, and a value above FF
// loses its high bits in the cast.
Bytes hex(const std::string& text) {
    Bytes bytes;
    std::istringstream in(text);
    std::string word;
    while (in >> word) bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
    return bytes;
}

// The parentheses matter: they pick the count-and-value constructor, where braces would ask for a
// list of two bytes.
Bytes repeated(size_t count, uint8_t value) { return Bytes(count, value); }

// A row in which no byte equals its right neighbour: b0, b1, ... = 1, 2, ..., 250, 1, 2, ...
Bytes unrepeated(size_t count) {
    Bytes row(count);
    // Position 249 holds 250 and position 250 holds 1 again, so neighbours differ across the wrap
    // too. Values stay within 1 to 250, so a run of 00 or FF appended by a test cannot merge with
    // the row's last byte.
    for (size_t i = 0; i < count; ++i) row[i] = static_cast<uint8_t>(1 + i % 250);
    return row;
}

// Half-open: the byte at `from` is included, the one at `to` is not. Needs from <= to <=
// row.size().
Bytes slice(const Bytes& row, size_t from, size_t to) {
    return Bytes(row.begin() + from, row.begin() + to);
}

// Callers may write a part as a bare braced list: {1, b256[255]} becomes the two bytes of an
// encoded run of one, because braces choose vector's list constructor over count and value.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The scans this CPU can run; each must give the same codes.
std::vector<Rle8Scan> scans() {
    std::vector<Rle8Scan> all;
    for (Rle8Scan scan : kRle8Scans)
        if (rle8ScanRuns(scan)) all.push_back(scan);
    return all;
}

// Whatever is neither Avx2 nor Sse2 is reported as the portable scan, so a further scan needs a
// branch here to be told apart in failure messages.
const char* nameOf(Rle8Scan scan) {
    if (scan == Rle8Scan::Avx2) return "AVX2 scan";
    return scan == Rle8Scan::Sse2 ? "SSE2 scan" : "portable scan";
}

// Encodes into a destination of exactly the bound's size, so that ASan sees any overrun.
Bytes encode(const Bytes& row, bool lastRow, int32_t* result = nullptr,
             Rle8Scan scan = Rle8Scan::Portable) {
    const auto length = static_cast<uint32_t>(row.size());
    Bytes destination(2 * row.size() + 2, 0xCC);
    // A value no encoding here reaches: if the encoder reported success without storing a length,
    // the size check below would fail.
    uint32_t encodedLength = 0xDEADBEEF;
    // A row grown by push_back can own spare capacity, where a read past its end could go
    // unnoticed.
    const Bytes exact(row);  // a block of the row's size only
    const int32_t r = encodeRle8RowWith(scan, destination.data(),
                                        exact.empty() ? nullptr : exact.data(), length,
                                        &encodedLength, lastRow ? 1 : 0);
    if (result != nullptr) *result = r;
    // After a failure the length means nothing, so the whole buffer comes back at its full size;
    // callers that compare codes then see a mismatch.
    if (r != RC_OK) return destination;
    EXPECT_LE(encodedLength, destination.size());
    // The check above does not stop the test, so the length is clamped: resize may shorten the
    // buffer but never pad it with zeros.
    destination.resize(std::min<size_t>(encodedLength, destination.size()));
    return destination;
}

// One row and the full codes expected for it, end code included: 00 01 when `lastRow` is set,
// otherwise 00 00. Names must stay distinct once caseName has dropped spaces and punctuation,
// since gtest rejects duplicate test names.
struct EncoderCase {
    const char* name;
    Bytes row;
    bool lastRow;
    Bytes encoding;
};

std::vector<EncoderCase> encoderCases() {
    // Counts are one byte, so a stretch splits after 255 bytes, and that odd length takes a pad
    // byte, a copy of the stretch's last. The final byte of an unrepeated row becomes a run of
    // one. So 258 leaves 3 bytes, written as three runs of one, while 259 leaves 4: a second
    // stretch of three, its pad, and a run of one.
    const Bytes b256 = unrepeated(256), b257 = unrepeated(257), b258 = unrepeated(258),
                b259 = unrepeated(259), b300 = unrepeated(300), b255 = unrepeated(255);
    return {
        {"run of four", hex("05 05 05 05"), false, hex("04 05 00 00")},
        {"four unrepeated", hex("01 02 03 04"), false, hex("00 03 01 02 03 03 01 04 00 00")},
        {"run at the end", hex("01 02 03 03"), false, hex("01 01 01 02 02 03 00 00")},
        {"run at the start", hex("01 01 02 03"), false, hex("02 01 01 02 01 03 00 00")},
        {"run in the middle", hex("01 02 02 03"), false, hex("01 01 02 02 01 03 00 00")},
        {"eight unrepeated", hex("01 02 03 04 05 06 07 08"), false,
         hex("00 07 01 02 03 04 05 06 07 07 01 08 00 00")},
        {"even stretch, last row", hex("01 02 03 04 05 05 05 05"), true,
         hex("00 04 01 02 03 04 04 05 00 01")},
        {"mixed", hex("09 09 09 01 02 09 09 03 04 05 06 06"), false,
         hex("03 09 01 01 01 02 02 09 00 03 03 04 05 05 02 06 00 00")},
        {"run of 255", repeated(255, 7), false, hex("FF 07 00 00")},
        {"run of 256", repeated(256, 7), false, hex("FF 07 01 07 00 00")},
        {"run of 510", repeated(510, 7), false, hex("FF 07 FF 07 00 00")},
        {"run of 511", repeated(511, 7), false, hex("FF 07 FF 07 01 07 00 00")},
        {"run of 600", repeated(600, 7), false, hex("FF 07 FF 07 5A 07 00 00")},
        {"two equal", hex("07 07"), false, hex("02 07 00 00")},
        {"two unrepeated", hex("01 02"), false, hex("01 01 01 02 00 00")},
        {"three unrepeated", hex("01 02 03"), false, hex("01 01 01 02 01 03 00 00")},
        {"odd stretch of five", hex("01 02 03 04 05 06 06"), false,
         hex("00 05 01 02 03 04 05 05 02 06 00 00")},
        {"stretch of 255 then a run", join({b255, hex("00 00")}), false,
         join({hex("00 FF"), b255, {b255[254]}, hex("02 00 00 00")})},
        {"256 unrepeated", b256, false,
         join({hex("00 FF"), slice(b256, 0, 255), {b256[254]}, {1, b256[255]}, hex("00 00")})},
        {"257 unrepeated", b257, false,
         join({hex("00 FF"), slice(b257, 0, 255), {b257[254]}, {1, b257[255]}, {1, b257[256]},
               hex("00 00")})},
        {"258 unrepeated", b258, false,
         join({hex("00 FF"), slice(b258, 0, 255), {b258[254]}, {1, b258[255]}, {1, b258[256]},
               {1, b258[257]}, hex("00 00")})},
        {"259 unrepeated", b259, false,
         join({hex("00 FF"), slice(b259, 0, 255), {b259[254]}, hex("00 03"), slice(b259, 255, 258),
               {b259[257]}, {1, b259[258]}, hex("00 00")})},
        {"300 unrepeated then 05 05", join({b300, hex("05 05")}), false,
         join({hex("00 FF"), slice(b300, 0, 255), {b300[254]}, hex("00 2D"), slice(b300, 255, 300),
               {b300[299]}, hex("02 05 00 00")})},
        {"one byte", hex("2A"), false, hex("01 2A 00 00")},
        {"one byte, last row", hex("2A"), true, hex("01 2A 00 01")},
        {"no bytes", Bytes(), false, hex("00 00")},
        {"no bytes, last row", Bytes(), true, hex("00 01")},
    };
}

class EncoderCaseTest : public ::testing::TestWithParam<EncoderCase> {};

TEST_P(EncoderCaseTest, EncodesToTheCodesWrittenOut) {
    const EncoderCase& c = GetParam();
    for (Rle8Scan scan : scans()) {
        // Declared inside the loop because the allocation count expected below is 1 for each scan,
        // not a running total.
        FaultReset faults;
        int32_t result = 0;
        EXPECT_EQ(encode(c.row, c.lastRow, &result, scan), c.encoding) << nameOf(scan);
        EXPECT_EQ(result, RC_OK);
        // The table includes rows of no bytes, so one allocation is expected for them as well.
        EXPECT_EQ(qvAllocationCalls(), 1) << "one scratch block per row";
    }
    // The entry point without a scan argument is called directly here, as encode() names a scan
    // each time.
    uint32_t length = 0;
    Bytes destination(2 * c.row.size() + 2);
    ASSERT_EQ(encodeRle8Row(destination.data(), c.row.data(), uint32_t(c.row.size()), &length,
                            c.lastRow ? 1 : 0),
              RC_OK);
    EXPECT_EQ(Bytes(destination.begin(), destination.begin() + length), c.encoding)
        << "the scan chosen for this CPU";
    EXPECT_TRUE(kernelIsClean());
    // The plain scan agrees, so that the property tests below rest on a checked oracle.
    EXPECT_EQ(referenceRle8Row(c.row, c.lastRow), c.encoding);
}

INSTANTIATE_TEST_SUITE_P(Rows, EncoderCaseTest, ::testing::ValuesIn(encoderCases()),
                         CaseNamed());

// The longest encodings: 2L + 2 for rows of 2 to 4 bytes, 2L for rows of 5 to 9 (the
// rows found by trying every row of three values); the property test checks the bound.
TEST(EncoderBound, LongestEncodingsOfShortRows) {
    // For example 01 02 01 becomes three runs of one, 6 bytes, plus the end code: 8 = 2 * 3 + 2.
    // In 01 01 02 01 02 the leading pair shares one code, so 2 + 6 + 2 = 10 = 2 * 5.
    const std::pair<Bytes, size_t> rows[] = {
        {hex("01 02"), 6},
        {hex("01 02 01"), 8},
        {hex("01 02 03 04"), 10},
        {hex("01 01 02 01 02"), 10},
        {hex("01 01 02 01 02 01"), 12},
        {hex("01 02 01 01 02 01 02"), 14},
        {hex("01 02 01 01 02 01 02 01"), 16},
        {hex("01 02 01 02 02 01 02 01 02"), 18},
    };
    for (Rle8Scan scan : scans())
        for (const auto& [row, longest] : rows) EXPECT_EQ(encode(row, false, nullptr, scan).size(), longest);
}

// Far from the row's end stretches take a path of their own; every stretch length before
// a run long enough to reach it, and the same stretches close to the end.
TEST(EncoderStretches, EveryLengthBeforeALongRunAndNearTheEnd) {
    for (Rle8Scan scan : scans()) {
        // Going to 600 passes both 255 and 510, so stretches that split once and twice are
        // covered, with each small remainder after the split.
        for (size_t count = 0; count <= 600; ++count) {
            for (size_t runLength : {2, 40}) {
                // The closing 01 02 keeps the run away from the row's end. A run of 2 leaves 4
                // bytes after the stretch, a run of 40 leaves 42.
                const Bytes row = join({unrepeated(count), repeated(runLength, 0xFF), hex("01 02")});
                ASSERT_EQ(encode(row, false, nullptr, scan), referenceRle8Row(row, false))
                    << nameOf(scan) << ", stretch of " << count << ", run of " << runLength;
            }
        }
    }
}

TEST(EncoderScratch, FailedAllocationLeavesDestinationAndLengthUntouched) {
    FaultReset faults;
    // The case test above expects one allocation per row, so failing the first one covers the
    // encoder's single point of failure.
    qvFailAllocation(1);
    const Bytes row = hex("01 02 03 04 05 05");
    Bytes destination(2 * row.size() + 2, 0xCC);
    uint32_t encodedLength = 0xDEADBEEF;
    EXPECT_EQ(encodeRle8Row(destination.data(), row.data(), 6, &encodedLength, 1), RC_OUT_OF_MEMORY);
    EXPECT_EQ(destination, Bytes(destination.size(), 0xCC));
    EXPECT_EQ(encodedLength, 0xDEADBEEF);
    EXPECT_TRUE(kernelIsClean());
}

// ---- random rows

enum class Structure { Noise, Runs, LongRuns, Alternating, Mixed };

// Appends pieces of the chosen structure until the row is long enough, then cuts it to `length`.
// The rows depend on the order of the draws from `random`, so adding or moving a draw changes the
// rows that follow for the same seed.
Bytes makeRow(Structure structure, size_t length, std::mt19937& random) {
    Bytes row;
    auto runOf = [&](size_t longest) {
        const auto value = static_cast<uint8_t>(random());
        row.insert(row.end(), 1 + random() % longest, value);
    };
    while (row.size() < length) {
        switch (structure) {
        case Structure::Noise: row.push_back(static_cast<uint8_t>(random())); break;
        case Structure::Runs: runOf(6); break;
        // Runs of up to 700 need as many as three codes: 700 = 255 + 255 + 190.
        case Structure::LongRuns: runOf(700); break;
        // The parity of the position picks the value, so no two neighbours are equal and the row
        // is one long stretch.
        case Structure::Alternating: row.push_back(row.size() % 2 == 0 ? 0x11 : 0x22); break;
        case Structure::Mixed:
            // A stretch may draw n = 0 and add nothing; the outer loop then draws again. Its
            // values are 0 to 3, so short runs also arise inside stretches.
            if (random() % 3 == 0) runOf(300);
            else for (size_t n = random() % 20; n > 0; --n) row.push_back(static_cast<uint8_t>(random() % 4));
            break;
        }
    }
    row.resize(length);
    return row;
}

// Mixed must stay last: makeRleBmps gives the row of that structure the end-of-bitmap code.
constexpr Structure kStructures[] = {Structure::Noise, Structure::Runs, Structure::LongRuns,
                                    Structure::Alternating, Structure::Mixed};

// Lengths 0 and 1 are left to the table of written-out cases. The large ones include both sides of
// the 16-bit limit, 65535 and 65536.
std::vector<size_t> propertyLengths() {
    std::vector<size_t> lengths;
    for (size_t length = 2; length <= 2000; ++length) lengths.push_back(length);
    lengths.insert(lengths.end(), {4096, 65535, 65536, 100003});
    return lengths;
}

// Rows of every structure at every length: the same bytes as the plain scan, within the
// bound, and a stream that a decoder written from the format's rules turns back into them.
TEST(EncoderProperty, RandomRowsMatchThePlainScanAndDecodeBack) {
    // A fixed seed makes a failure repeatable. The standard fixes mt19937's output, and makeRow
    // takes remainders of it rather than using library distributions, whose results may differ
    // between implementations.
    std::mt19937 random(20240601);
    for (size_t length : propertyLengths()) {
        for (Structure structure : kStructures) {
            const Bytes row = makeRow(structure, length, random);
            const bool last = random() % 2 == 0;
            const Bytes expected = referenceRle8Row(row, last);
            for (Rle8Scan scan : scans())
                ASSERT_EQ(encode(row, last, nullptr, scan), expected)
                    << nameOf(scan) << ", length " << length << ", structure " << int(structure);
            const Bytes encoded = encode(row, last);
            // The end code is part of the size: a row of 4 may take 10 bytes, and a row of 5 may
            // take 10 as well.
            ASSERT_LE(encoded.size(), length >= 5 ? 2 * length : 2 * length + 2);
            std::vector<Bytes> rows;
            ASSERT_TRUE(decodeRle8Rows(encoded, length, &rows));
            ASSERT_EQ(rows.at(0), row);
        }
    }
    EXPECT_TRUE(kernelIsClean());
}

// One BMP per row length, one row per structure; rows are encoded as a save encodes
// them, the last with end-of-bitmap.
struct RleBmp {
    size_t width;
    std::vector<Bytes> rows;  // bottom row first
    Bytes file;
};

// Builds the pictures both reader tests share. Each test passes its own seed, so the two readers
// are given different random rows.
std::vector<RleBmp> makeRleBmps(uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<RleBmp> bmps;
    for (size_t length : propertyLengths()) {
        RleBmp bmp{length, {}, {}};
        Bytes stream;
        for (Structure structure : kStructures) {
            bmp.rows.push_back(makeRow(structure, length, random));
            // Mixed is the last structure in the loop, so its row closes the stream with 00 01 and
            // the four before it end with 00 00.
            const Bytes encoded = encode(bmp.rows.back(), structure == Structure::Mixed);
            stream.insert(stream.end(), encoded.begin(), encoded.end());
        }
        // Compression 1 is BI_RLE8, and the positive height marks the rows as stored bottom row
        // first, the order in which they were appended.
        DibFields fields = dibFields(static_cast<int32_t>(length), static_cast<int32_t>(bmp.rows.size()), 8, 1);
        fields.pixels = stream;
        // The colour count must match the table makeDib writes by default at 8 bits, 2^8 = 256
        // entries. The pixels then begin at 14 + 40 + 4 * 256 = 1078.
        bmp.file = makeBmpFile(makeDib(fields), 256);
        bmps.push_back(std::move(bmp));
    }
    return bmps;
}

TEST(EncoderProperty, HostDecoderReadsTheRowsBack) {
    for (const RleBmp& bmp : makeRleBmps(7)) {
        BitmapDescriptor record{};
        ASSERT_EQ(decodeFromMemory(bmp.file.data(), &record, sizeof record, 0, 1,
                                   static_cast<uint32_t>(bmp.file.size()), nullptr, nullptr),
                  DECODE_OK)
            << "width " << bmp.width;
        // Both sides count from the bottom row, so y needs no flipping here.
        for (size_t y = 0; y < bmp.rows.size(); ++y) {
            const uint8_t* decoded = qvBitmapRow(&record, static_cast<int32_t>(y));
            ASSERT_NE(decoded, nullptr);
            // Compares `width` bytes, leaving out the padding that fills a stored row to whole
            // 32-bit words.
            ASSERT_EQ(Bytes(decoded, decoded + bmp.width), bmp.rows[y])
                << "width " << bmp.width << ", row " << y;
        }
        // Each bitmap is released before the next is decoded; one left behind would still be held
        // at the kernel check after the loop.
        hostFreeBitmap(&record);
    }
    EXPECT_TRUE(kernelIsClean());
}

TEST(EncoderProperty, PillowReadsTheRowsBack) {
    const std::vector<RleBmp> bmps = makeRleBmps(11);
    std::vector<TempFile> files;
    std::vector<std::pair<std::string, uint32_t>> listing;
    for (const RleBmp& bmp : bmps) {
        // `files` lives to the end of the test, so the temporary files outlast the decoding that
        // reads them by path.
        files.emplace_back(bmp.file, "rle8-row");
        listing.emplace_back(files.back().path(), 0);
    }
    std::vector<PillowPicture> pictures;
    std::string whyNot;
    if (!pillowDecode(listing, &pictures, &whyNot)) CLP_SKIP_WITHOUT(whyNot);
    // makeDib fills its colour table from the same paletteColour(i), so these are the colours
    // stored in the files.
    const std::vector<RGBQUAD> palette = testPalette(256);
    for (size_t i = 0; i < bmps.size(); ++i) {
        ASSERT_EQ(pictures[i].width, bmps[i].width);
        // dibRowsToRgb turns the bottom-first rows into top-first RGB, the order of Pillow's
        // picture.
        ASSERT_EQ(pictures[i].rgb,
                  dibRowsToRgb(bmps[i].rows, static_cast<int32_t>(bmps[i].width), 8, palette))
            << "width " << bmps[i].width;
    }
}

}  // namespace
}  // namespace clptest
