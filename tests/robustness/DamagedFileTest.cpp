// Files cut short at every length, and files whose header fields hold boundary values:
// every one ends in a code from the result table or a host's or kernel's pass-through,
// never a crash, with the host's records as they were and the kernel clean (the helpers
// of RobustnessSupport check those on every call); a cut stored bitmap delivers the whole
// file's first rows and no others.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/Records.h"
#include "host/ResultCodes.h"
#include "tests/robustness/RobustnessSupport.h"
#include "tests/support/BytesAndPixels.h"
#include "tests/support/TempFile.h"
#include "tests/support/CaseName.h"

namespace {

using namespace clprobust;

std::vector<Fixture> fixturesAndSamples() {
    std::vector<Fixture> all = fixtures();
    all.insert(all.end(), samples().begin(), samples().end());
    return all;
}

LoadOutcome expectHandled(const Bytes& file, const Fixture& bitmap) {
    const clptest::TempFile damaged(file, "damaged");
    const int32_t info = inspect(damaged.path()).result;
    EXPECT_TRUE(isInfoResult(info)) << "fltInfo gave " << info;
    const LoadOutcome loaded = load(damaged.path(), bitmap);
    EXPECT_TRUE(isLoadResult(loaded.result)) << "fltLoad gave " << loaded.result;
    if (file.size() < 4) {
        EXPECT_EQ(info, RC_READ_FAILED);
        EXPECT_EQ(loaded.result, RC_READ_FAILED);
    }
    return loaded;
}

// Whether the file's one image entry is an uncompressed bitmap, whose rows are read from
// the file as they are delivered. (A run-length payload cut short is decoded with zeros
// for the missing bytes, and cut text is other text: those may load other pictures.)
bool holdsOneStoredBitmap(const Bytes& file) {
    const uint32_t count = clptest::le16(file.data() + 2);
    int32_t images = 0;
    bool stored = false;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = 4 + 89 * static_cast<size_t>(i);
        const uint16_t id = clptest::le16(file.data() + entry);
        if (id != clptest::FORMAT_TEXT && id != clptest::FORMAT_DIB) continue;
        ++images;
        const uint32_t compression = entryShape(file, clptest::readLe32(file, entry + 6)).compression;
        stored = id == clptest::FORMAT_DIB && (compression == 0 || compression == 3);
    }
    return images == 1 && stored;
}

// The rows a load of the cut file delivered are the whole file's first rows, in order and
// byte for byte; a success delivered all of them.
void expectPrefixOf(const LoadOutcome& cut, const LoadOutcome& whole, int32_t bitmapRows) {
    ASSERT_LE(cut.calls.size(), whole.calls.size());
    if (cut.result == RC_OK) {
        EXPECT_EQ(cut.calls.size(), whole.calls.size());
    }
    const size_t rowBytes = whole.pixels.size() / static_cast<size_t>(bitmapRows);
    for (size_t i = 0; i < cut.calls.size(); ++i) {
        ASSERT_EQ(cut.calls[i].rowIndex, whole.calls[i].rowIndex) << "call " << i;
        const size_t at = static_cast<size_t>(cut.calls[i].rowIndex) * rowBytes;
        ASSERT_TRUE(std::equal(cut.pixels.begin() + at, cut.pixels.begin() + at + rowBytes,
                               whole.pixels.begin() + at))
            << "row " << cut.calls[i].rowIndex << " differs from the whole file's";
    }
}

// Every length up to 16 KiB; beyond, the first and last 4 KiB whole and every 61st length
// in between (61 is prime to every row size here, so the cuts fall at every place in a
// row), which keeps a file of several read blocks to a few thousand loads.
std::vector<size_t> cutLengths(size_t size) {
    constexpr size_t kWhole = 16 * 1024;
    constexpr size_t kEnds = 4 * 1024;
    std::vector<size_t> lengths;
    for (size_t length = 0; length <= size; ++length) {
        const bool every = size <= kWhole || length < kEnds || length + kEnds > size;
        if (every || length % 61 == 0) lengths.push_back(length);
    }
    return lengths;
}

class DamagedFile : public ::testing::TestWithParam<Fixture> {};

TEST_P(DamagedFile, CutAtEveryLength) {
    const Bytes& whole = GetParam().file;
    const clptest::TempFile wholeFile(whole, "whole");
    const LoadOutcome wholeLoad = load(wholeFile.path(), GetParam());
    ASSERT_EQ(wholeLoad.result, RC_OK);
    const bool prefixes = holdsOneStoredBitmap(whole);
    for (size_t size : cutLengths(whole.size())) {
        if (HasFailure()) return;
        SCOPED_TRACE("cut to " + std::to_string(size) + " bytes");
        const LoadOutcome cut =
            expectHandled(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)), GetParam());
        if (prefixes) expectPrefixOf(cut, wholeLoad, GetParam().height);
    }
}

struct Field {
    std::string name;
    size_t offset;
    size_t width;  // 2 or 4 bytes
};

// The file header, every directory entry's fields, and every field of each bitmap
// entry's header (a BITMAPCOREHEADER's, or the first 40 bytes of a longer one).
std::vector<Field> headerFields(const Bytes& file) {
    std::vector<Field> fields = {{"fileId", 0, 2}, {"formatCount", 2, 2}};
    const uint32_t count = clptest::le16(file.data() + 2);
    static const Field bitmapFields[] = {
        {"biSize", 0, 4},         {"biWidth", 4, 4},          {"biHeight", 8, 4},
        {"biPlanes", 12, 2},      {"biBitCount", 14, 2},      {"biCompression", 16, 4},
        {"biSizeImage", 20, 4},   {"biXPelsPerMeter", 24, 4}, {"biYPelsPerMeter", 28, 4},
        {"biClrUsed", 32, 4},     {"biClrImportant", 36, 4}};
    static const Field coreFields[] = {
        {"bcSize", 0, 4}, {"bcWidth", 4, 2}, {"bcHeight", 6, 2}, {"bcPlanes", 8, 2}, {"bcBitCount", 10, 2}};
    for (uint32_t i = 0; i < count && 4 + 89 * (i + 1) <= file.size(); ++i) {
        const size_t entry = 4 + 89 * static_cast<size_t>(i);
        const std::string prefix = "entry " + std::to_string(i) + " ";
        fields.push_back({prefix + "formatId", entry, 2});
        fields.push_back({prefix + "dataLength", entry + 2, 4});
        fields.push_back({prefix + "dataOffset", entry + 6, 4});
        const uint32_t offset = clptest::readLe32(file, entry + 6);
        if (clptest::le16(file.data() + entry) != clptest::FORMAT_DIB || offset + 40 > file.size())
            continue;
        if (clptest::readLe32(file, offset) == 12) {
            for (const Field& field : coreFields)
                fields.push_back({prefix + field.name, offset + field.offset, field.width});
            continue;
        }
        for (const Field& field : bitmapFields)
            fields.push_back({prefix + field.name, offset + field.offset, field.width});
    }
    return fields;
}

TEST_P(DamagedFile, HeaderFieldsAtTheirBounds) {
    static const uint32_t bounds32[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    static const uint32_t bounds16[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF};
    for (const Field& field : headerFields(GetParam().file)) {
        for (uint32_t value : field.width == 4 ? bounds32 : bounds16) {
            if (HasFailure()) return;
            SCOPED_TRACE(field.name + " = " + std::to_string(value));
            Bytes file = GetParam().file;
            if (field.width == 4) clptest::writeLe32(file, field.offset, value);
            else clptest::writeLe16(file, field.offset, static_cast<uint16_t>(value));
            expectHandled(file, GetParam());
        }
    }
}

// How many calls a load makes before its `sequence`th row sequence (from 0) begins.
size_t callsBeforeSequence(const LoadOutcome& loaded, uint32_t sequence) {
    uint32_t begun = 0;
    for (size_t i = 0; i < loaded.calls.size(); ++i) {
        if ((loaded.calls[i].flags & ROW_FLAG_FIRST) == 0) continue;
        if (begun++ == sequence) return i;
    }
    return loaded.calls.size();
}

// Each bitmap entry of 1 to 8 bits in turn, its biClrUsed set. Above 2^bits the header is
// damaged: the load delivers the image entries before it whole and nothing of it, then
// fails with RC_READ_FAILED, and fltInfo fails so when it is the first image entry. At
// 2^bits an entry that counted by its depth loads as before. A header that holds no
// biClrUsed (core, short OS/2) counts by its depth whatever lies where the field would be.
TEST_P(DamagedFile, ColourCountsAboveTheColourTable) {
    const Fixture& fixture = GetParam();
    const clptest::TempFile wholeFile(fixture.file, "whole");
    const int32_t wholeInfo = inspect(wholeFile.path()).result;
    const LoadOutcome whole = load(wholeFile.path(), fixture);
    ASSERT_EQ(whole.result, RC_OK);
    for (const BitmapEntryAt& entry : bitmapEntries(fixture.file)) {
        const uint16_t bits = entryShape(fixture.file, entry.offset).bitCount;
        if (bits < 1 || bits > 8) continue;
        const uint32_t tableSize = 1u << bits;
        const uint32_t stored = clptest::readLe32(fixture.file, entry.offset + 32);
        for (uint32_t value : {tableSize, tableSize + 1, 65535u, 65536u, 100000u, 1u << 30, 0xFFFFFFFFu}) {
            if (HasFailure()) return;
            SCOPED_TRACE("bitmap header at " + std::to_string(entry.offset) + ", biClrUsed " +
                         std::to_string(value));
            Bytes file = fixture.file;
            clptest::writeLe32(file, entry.offset + 32, value);
            const clptest::TempFile changed(file, "colours");
            const int32_t info = inspect(changed.path()).result;
            const LoadOutcome loaded = load(changed.path(), fixture);
            if (!entry.holdsColourCount) {
                EXPECT_EQ(info, wholeInfo);
                EXPECT_EQ(loaded.result, RC_OK);
                EXPECT_EQ(loaded.calls.size(), whole.calls.size());
            } else if (value > tableSize) {
                EXPECT_EQ(info, entry.imagesBefore == 0 ? RC_READ_FAILED : wholeInfo);
                EXPECT_EQ(loaded.result, RC_READ_FAILED);
                ASSERT_EQ(loaded.calls.size(), callsBeforeSequence(whole, entry.imagesBefore));
                for (size_t i = 0; i < loaded.calls.size(); ++i) {
                    EXPECT_EQ(loaded.calls[i].rowIndex, whole.calls[i].rowIndex) << "call " << i;
                    EXPECT_EQ(loaded.calls[i].flags, whole.calls[i].flags) << "call " << i;
                }
            } else if (stored == 0 || stored == tableSize) {
                EXPECT_EQ(info, wholeInfo);
                EXPECT_EQ(loaded.result, RC_OK);
                EXPECT_EQ(loaded.calls.size(), whole.calls.size());
                EXPECT_EQ(loaded.pixels, whole.pixels);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FixturesAndSamples, DamagedFile, ::testing::ValuesIn(fixturesAndSamples()),
                         clptest::CaseNamed());

}  // namespace
