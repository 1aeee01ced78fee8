// Bitmaps written by other programs (ImageMagick, Pillow, a script of the published
// layouts: tests/fixtures/bmp), wrapped as clipboard entries: each is described by fltInfo
// and loaded by fltLoad to the pixels an independent reader sees in the same BMP file
// (NAME.rgba, manifest.json).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "hostside/Decoder.h"
#include "tests/filter/FilterTestSupport.h"
#include "tests/support/KernelCheck.h"
#include "tests/support/BytesAndPixels.h"
#include "tests/support/CaseName.h"

namespace clptest {
namespace {

// The fixtures sit beside this source, found from it on every platform (Wine maps the
// build machine's folders to drive Z:).
std::string fixturePath(const std::string& name) {
    return (std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures" / "bmp" / name)
        .string();
}

// ---- the manifest: a list of flat objects of numbers, strings, booleans, null and lists
// of numbers, which is all its writer puts there.

struct ManifestEntry {
    std::string name;
    uint32_t headerSize = 0;
    int32_t width = 0;
    int32_t height = 0;  // rows, whatever the order
    bool topDown = false;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    std::vector<uint32_t> masks;  // red, green, blue (alpha); empty: none stored
    bool packed = false;
    int32_t tolerance = 0;
};

void PrintTo(const ManifestEntry& entry, std::ostream* out) { *out << entry.name; }

class ManifestReader {
public:
    explicit ManifestReader(const Bytes& text) : text_(text.begin(), text.end()) {}

    // Empty when the text is not a list of such objects.
    std::vector<ManifestEntry> entries() {
        std::vector<ManifestEntry> out;
        if (!take('[')) return {};
        while (ok_ && !take(']')) {
            out.push_back(entry());
            take(',');
        }
        return ok_ ? out : std::vector<ManifestEntry>{};
    }

private:
    struct Value {
        std::string text;              // a string, or a number, true, false or null as written
        std::vector<uint32_t> numbers; // a list
    };

    ManifestEntry entry() {
        std::map<std::string, Value> fields;
        ok_ = ok_ && take('{');
        while (ok_ && !take('}')) {
            const std::string key = string();
            ok_ = ok_ && take(':');
            fields[key] = value();
            take(',');
        }
        ManifestEntry entry;
        entry.name = fields["name"].text;
        entry.headerSize = static_cast<uint32_t>(std::strtoul(fields["headerSize"].text.c_str(), nullptr, 10));
        entry.width = std::atoi(fields["width"].text.c_str());
        entry.height = std::atoi(fields["height"].text.c_str());
        entry.topDown = fields["topDown"].text == "true";
        entry.bitCount = static_cast<uint16_t>(std::atoi(fields["bitCount"].text.c_str()));
        entry.compression = static_cast<uint32_t>(std::strtoul(fields["compression"].text.c_str(), nullptr, 10));
        entry.masks = fields["masks"].numbers;
        entry.packed = fields["packed"].text == "true";
        entry.tolerance = std::atoi(fields["tolerance"].text.c_str());
        return entry;
    }

    Value value() {
        Value out;
        skipSpace();
        if (at_ < text_.size() && text_[at_] == '"') {
            out.text = string();
        } else if (take('[')) {
            while (ok_ && !take(']')) {
                out.numbers.push_back(static_cast<uint32_t>(std::strtoul(word().c_str(), nullptr, 10)));
                take(',');
            }
        } else {
            out.text = word();
        }
        return out;
    }

    std::string string() {
        std::string out;
        ok_ = ok_ && take('"');
        while (ok_ && at_ < text_.size() && text_[at_] != '"') out += text_[at_++];
        ok_ = ok_ && take('"');
        return out;
    }

    std::string word() {
        skipSpace();
        std::string out;
        while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '-'))
            out += text_[at_++];
        ok_ = ok_ && !out.empty();
        return out;
    }

    bool take(char c) {
        skipSpace();
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }

    void skipSpace() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    }

    std::string text_;
    size_t at_ = 0;
    bool ok_ = true;
};

std::vector<ManifestEntry> packedEntries() {
    std::vector<ManifestEntry> packed;
    for (const ManifestEntry& entry : ManifestReader(fileBytes(fixturePath("manifest.json"))).entries())
        if (entry.packed) packed.push_back(entry);
    return packed;
}

// ---- delivered rows to colours

struct Rgb {
    int32_t red, green, blue;
};

uint32_t pixelBits(const Bytes& row, int32_t x, uint16_t bits) {
    switch (bits) {
    case 1:
    case 4:
    case 8: return pixelAt(row.data(), bits, static_cast<size_t>(x));
    case 16: return le16(row.data() + 2 * static_cast<size_t>(x));
    default: {
        const size_t at = 3 * static_cast<size_t>(x);
        return row[at] | (row[at + 1] << 8) | (row[at + 2] << 16);
    }
    }
}

// A channel of a bit-field pixel scaled to 8 bits, v * 255 / (2^n - 1) rounded.
int32_t maskedChannel(uint32_t pixel, uint32_t mask) {
    if (mask == 0) return 0;
    uint32_t shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const uint64_t top = mask >> shift;
    const uint64_t value = (pixel & mask) >> shift;
    return static_cast<int32_t>((value * 255 + top / 2) / top);
}

// 16-bit rows are delivered as stored: by their masks, 5-5-5 when the entry has none.
Rgb colourOf(uint32_t pixel, const ManifestEntry& entry, const std::vector<uint32_t>& palette) {
    if (entry.bitCount <= 8) {
        const uint32_t quad = pixel < palette.size() ? palette[pixel] : 0;
        return Rgb{static_cast<int32_t>(quad >> 16), static_cast<int32_t>((quad >> 8) & 0xFF),
                   static_cast<int32_t>(quad & 0xFF)};
    }
    if (entry.bitCount == 16) {
        const std::vector<uint32_t> masks =
            entry.masks.size() >= 3 ? entry.masks : std::vector<uint32_t>{0x7C00, 0x03E0, 0x001F};
        return Rgb{maskedChannel(pixel, masks[0]), maskedChannel(pixel, masks[1]),
                   maskedChannel(pixel, masks[2])};
    }
    return Rgb{static_cast<int32_t>(pixel >> 16), static_cast<int32_t>((pixel >> 8) & 0xFF),
               static_cast<int32_t>(pixel & 0xFF)};
}

// The first pixel (top row first) where the load and the reference differ by more than
// the tolerance, or "" when none does.
std::string firstDifference(const std::vector<DeliveredRow>& rows, const std::vector<uint32_t>& palette,
                            const Bytes& reference, const ManifestEntry& entry) {
    for (int32_t y = 0; y < entry.height; ++y) {
        const Bytes& row = rows[static_cast<size_t>(entry.height - 1 - y)].bytes;  // row 0: bottom
        for (int32_t x = 0; x < entry.width; ++x) {
            const Rgb got = colourOf(pixelBits(row, x, entry.bitCount), entry, palette);
            const size_t at = 4 * (static_cast<size_t>(y) * static_cast<size_t>(entry.width) + static_cast<size_t>(x));
            const Rgb want{reference[at], reference[at + 1], reference[at + 2]};
            if (std::abs(got.red - want.red) > entry.tolerance ||
                std::abs(got.green - want.green) > entry.tolerance ||
                std::abs(got.blue - want.blue) > entry.tolerance)
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                       std::to_string(got.red) + "/" + std::to_string(got.green) + "/" +
                       std::to_string(got.blue) + ", wanted " + std::to_string(want.red) + "/" +
                       std::to_string(want.green) + "/" + std::to_string(want.blue);
        }
    }
    return "";
}

// ---- the test

class ForeignBitmap : public ::testing::TestWithParam<ManifestEntry> {
protected:
    // The BMP file's packed DIB, from offset 14, as the payload of a CF_DIB entry.
    ForeignBitmap()
        : bmp_(fileBytes(fixturePath(GetParam().name + ".bmp"))),
          file_(ClpFileBuilder().dib(bmp_.size() > 14 ? Bytes(bmp_.begin() + 14, bmp_.end()) : Bytes()).bytes(),
                "foreign") {}

    Bytes bmp_;
    TempFile file_;
};

const char16_t* compressionNameFor(uint32_t compression) {
    return compression == 1 ? u"RLE8" : compression == 2 ? u"RLE4" : u"None";
}

TEST_P(ForeignBitmap, IsDescribedAsItsHeaderSays) {
    const ManifestEntry& entry = GetParam();
    ASSERT_GT(bmp_.size(), 14u) << "no fixture " << entry.name;
    const InspectOutcome outcome = inspectFile(file_);
    ASSERT_EQ(outcome.result, RC_OK);
    EXPECT_EQ(outcome.info.width, entry.width);
    EXPECT_EQ(outcome.info.height, entry.height);
    EXPECT_EQ(outcome.info.bitsPerPixel, entry.bitCount);
    EXPECT_EQ(outcome.info.imageSize, uint64_t{dibStride(entry.width, entry.bitCount)} * uint32_t(entry.height));
    EXPECT_EQ(compressionNameOf(outcome.info), compressionNameFor(entry.compression));
    EXPECT_TRUE(outcome.kernelClean) << outcome.kernelReport;
}

// 32-bit host bitmaps are refused by design, and alpha bit fields (compression 6) are no
// compression the filter knows: both are refused, never loaded as something else.
TEST_P(ForeignBitmap, LoadsToThePixelsAnotherReaderSees) {
    const ManifestEntry& entry = GetParam();
    ASSERT_GT(bmp_.size(), 14u) << "no fixture " << entry.name;
    const Bytes reference = fileBytes(fixturePath(entry.name + ".rgba"));
    ASSERT_EQ(reference.size(), 4 * static_cast<size_t>(entry.width) * static_cast<size_t>(entry.height));
    RowRecorder recorder;
    int32_t result = 0;
    std::vector<uint32_t> palette;
    {
        HostBitmap bitmap(entry.width, entry.height, entry.bitCount);
        result = loadFile(file_, bitmap.record(), &recorder, decodeFromMemory);
        palette = bitmap.palette();
    }
    EXPECT_TRUE(kernelIsClean());
    if (entry.bitCount == 32) {
        EXPECT_EQ(result, RC_UNSUPPORTED_DEPTH);
        EXPECT_TRUE(recorder.rows.empty());
        return;
    }
    if (entry.compression > 3) {
        EXPECT_EQ(result, RC_BAD_COMPRESSION);
        EXPECT_TRUE(recorder.rows.empty());
        return;
    }
    ASSERT_EQ(result, RC_OK);
    ASSERT_EQ(recorder.rows.size(), static_cast<size_t>(entry.height));
    for (size_t i = 0; i < recorder.rows.size(); ++i) ASSERT_EQ(recorder.rows[i].index, static_cast<int32_t>(i));
    EXPECT_EQ(firstDifference(recorder.rows, palette, reference, entry), "");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ForeignBitmap, ::testing::ValuesIn(packedEntries()),
                         clptest::CaseNamed());

// The BMP format has no top-down run-length bitmaps: such an entry goes to the decoder as
// stored, and the decoder's refusal is the load's result, with nothing delivered.
TEST(ForeignBitmapTopDown, RunLengthEntriesAreRefusedByTheDecoder) {
    int32_t tried = 0;
    for (const ManifestEntry& entry : packedEntries()) {
        if (entry.compression != 1 && entry.compression != 2) continue;
        SCOPED_TRACE(entry.name);
        ++tried;
        Bytes dib = fileBytes(fixturePath(entry.name + ".bmp"));
        ASSERT_GT(dib.size(), 14u + 12u);
        dib.erase(dib.begin(), dib.begin() + 14);
        writeLe32(dib, 8, static_cast<uint32_t>(-entry.height));
        const TempFile file(ClpFileBuilder().dib(dib).bytes(), "foreign");
        RowRecorder recorder;
        int32_t result = 0;
        {
            HostBitmap bitmap(entry.width, entry.height, entry.bitCount);
            result = loadFile(file, bitmap.record(), &recorder, decodeFromMemory);
        }
        EXPECT_EQ(result, DECODE_TOP_DOWN_RUN_LENGTH);
        EXPECT_TRUE(recorder.rows.empty());
        EXPECT_TRUE(kernelIsClean());
    }
    EXPECT_GE(tried, 2);
}

// An unreadable manifest would leave nothing to instantiate; that must fail, not pass.
TEST(ForeignBitmapManifest, ListsPackedFixturesOfEveryHeaderSize) {
    std::vector<uint32_t> sizes;
    for (const ManifestEntry& entry : packedEntries()) sizes.push_back(entry.headerSize);
    for (uint32_t size : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u})
        EXPECT_NE(std::find(sizes.begin(), sizes.end(), size), sizes.end()) << "no header of " << size;
}

}  // namespace
}  // namespace clptest
