// The host's conversion functions: the work bitmap they describe, the colours that survive
// each conversion, dithering, the quantizer hook, and their failures.
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/ResultCodes.h"
#include "hostside/Conversion.h"
#include "quorvel/Quorvel.h"
#include "tests/save/SaveTestSupport.h"
#include "tests/support/KernelCheck.h"
#include "tests/support/TempFile.h"

namespace clptest {
namespace {

// Holds red first, whereas RGBQUAD and the stored rows have blue first. Colours are converted at
// the borders, and the tests compare only this form.
struct Rgb {
    uint8_t red, green, blue;
    bool operator==(const Rgb& o) const { return red == o.red && green == o.green && blue == o.blue; }
};

// The casts to int matter: a uint8_t would be printed as a character.
std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << int(c.red) << "," << int(c.green) << "," << int(c.blue) << ")";
}

Rgb rgbOf(const RGBQUAD& q) { return Rgb{q.rgbRed, q.rgbGreen, q.rgbBlue}; }

// The leftmost pixel sits in the highest bits. At 1 bit, x = 10 is bit 5 of byte 1; at 4 bits, an
// even x is the high half of its byte. Any other depth is read as one byte per pixel.
uint32_t indexAt(const uint8_t* row, int32_t bits, int32_t x) {
    switch (bits) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
    default: return row[x];
    }
}

// At 1 and 4 bits the pixel is OR-ed into its byte, so the row must start out zeroed and a pixel
// may be written once. `index` serves depths up to 8, `colour` the ones above.
void putPixel(uint8_t* row, int32_t bits, int32_t x, uint32_t index, Rgb colour) {
    switch (bits) {
    case 1: row[x / 8] = uint8_t(row[x / 8] | (index & 1) << (7 - x % 8)); break;
    case 4: row[x / 2] = uint8_t(row[x / 2] | (x % 2 == 0 ? index << 4 : index)); break;
    case 8: row[x] = uint8_t(index); break;
    case 16: {
        // Five bits per colour with red on top: pure red becomes 0x7C00 and is stored as the bytes
        // 00 7C. The low three bits of each colour are lost, so a test at 16 bits needs colours
        // that survive this.
        const uint32_t v = (colour.red >> 3) << 10 | (colour.green >> 3) << 5 | colour.blue >> 3;
        row[2 * x] = uint8_t(v), row[2 * x + 1] = uint8_t(v >> 8);
        break;
    }
    default: {
        // At 32 bits the fourth byte is not written and keeps the zero it had.
        const int32_t size = bits / 8;
        row[size * x] = colour.blue, row[size * x + 1] = colour.green, row[size * x + 2] = colour.red;
        break;
    }
    }
}

// A source picture whose pixels are drawn from `colours`; indexed sources get a palette of
// (the first 2^bits of) them.
struct SourcePicture {
    std::unique_ptr<KernelBitmap> bitmap;
    std::vector<Rgb> pixels;  // row 0 first, as qvBitmapRow numbers the rows
};

// `colours` must not be empty, since its size is a divisor below. The same seed gives the same
// picture on every platform, because the standard fixes what mt19937 produces. `pixels` records
// the colours as they were asked for, not as the bitmap stores them.
SourcePicture makeSource(int32_t width, int32_t height, int32_t bits, std::vector<Rgb> colours,
                         uint32_t seed) {
    std::mt19937 random(seed);
    // An indexed source cannot show more colours than its palette holds. A 1-bit source given 256
    // colours keeps the first two, and the pixels are then drawn from those two.
    if (bits <= 8 && colours.size() > (1u << bits)) colours.resize(1u << bits);
    std::vector<RGBQUAD> palette;
    if (bits <= 8) {
        // Entries beyond the given colours stay black. No pixel refers to them.
        palette.assign(1u << bits, RGBQUAD{0, 0, 0, 0});
        for (size_t i = 0; i < colours.size(); ++i)
            palette[i] = RGBQUAD{colours[i].blue, colours[i].green, colours[i].red, 0};
    }
    const uint32_t stride = dibStride(width, static_cast<uint16_t>(bits));
    // Zeroed because putPixel ORs into the bytes, and so that the padding at the end of each row
    // has a known value.
    Bytes rows(size_t(stride) * height, 0);
    SourcePicture picture;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t index = random() % colours.size();
            putPixel(rows.data() + size_t(y) * stride, bits, x, index, colours[index]);
            picture.pixels.push_back(colours[index]);
        }
    }
    picture.bitmap =
        std::make_unique<KernelBitmap>(width, height, bits, ROW_ORDER_BOTTOM_UP, rows, palette);
    return picture;
}

// The buffer has room for 256 entries whatever the depth; only the first 2^bits are taken, 16 of
// them at 4 bits.
std::vector<Rgb> paletteColours(int32_t bits) {
    std::vector<RGBQUAD> palette(256);
    builtInPalette(bits, palette.data());
    std::vector<Rgb> colours;
    for (uint32_t i = 0; i < (1u << bits); ++i) colours.push_back(rgbOf(palette[i]));
    return colours;
}

std::vector<Rgb> randomColours(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<Rgb> colours(count);
    // Braces evaluate their parts from left to right, so red, green and blue take successive
    // numbers and the list is the same with every compiler.
    for (Rgb& c : colours) c = Rgb{uint8_t(random()), uint8_t(random()), uint8_t(random())};
    return colours;
}

// The eight corners of the colour cube, which every depth holds exactly, 16 bits included.
std::vector<Rgb> cornerColours() {
    std::vector<Rgb> colours;
    // Bits 0, 1 and 2 of `i` switch red, green and blue on: 5 gives (255, 0, 255).
    for (int i = 0; i < 8; ++i)
        colours.push_back(Rgb{uint8_t(i & 1 ? 255 : 0), uint8_t(i & 2 ? 255 : 0), uint8_t(i & 4 ? 255 : 0)});
    return colours;
}

// prepareConversion's records, released at the end.
struct Conversion {
    // Not owned: the source bitmap must outlive this object, which is why the tests declare the
    // picture first.
    BitmapDescriptor* source;
    BitmapDescriptor* work = nullptr;
    uint8_t* rowBuffer = nullptr;
    uint8_t* record = nullptr;
    uint32_t flagsCopy = 0x1000;
    // Must stay the last member. Members are initialised in the order of their declaration, and
    // the call that sets `result` also fills `work`, `rowBuffer` and `record`. Declared earlier,
    // it would have its output overwritten by their null initialisers.
    int32_t result;

    Conversion(BitmapDescriptor* bitmap, int32_t bits, const ConversionOptions* options = nullptr)
        : source(bitmap),
          result(prepareConversion(bitmap, &work, bits, &flagsCopy, &rowBuffer, 1,
                                   conversionParam(options), 0, &record)) {}
    // Runs after a failed prepare too, so releaseConversion has to cope with null records. An
    // object must not be copied, or the same records would be released twice.
    ~Conversion() { releaseConversion(source, &work, &flagsCopy, &rowBuffer, &record); }

    // Points into `record`, so it may be used only after a successful prepare and before the
    // release.
    const RGBQUAD* palette() const {
        return reinterpret_cast<const RGBQUAD*>(record + PALETTE_RECORD_ENTRIES_OFFSET);
    }

    // Every pixel of the output, through the output palette at 8 bits or less.
    std::vector<Rgb> colours() {
        // There is one row buffer, which the next supplyRow overwrites, so a row is decoded before
        // the next is asked for. Rows come in the order of SourcePicture::pixels, so the two lists
        // can be compared directly. It needs a successful prepare, since `work` is null otherwise.
        std::vector<Rgb> out;
        for (int32_t y = 0; y < work->height; ++y) {
            EXPECT_EQ(supplyRow(source, work, rowBuffer, y, 1, 0x1000, 0, 0, record), CONVERSION_OK);
            for (int32_t x = 0; x < work->width; ++x) {
                if (work->bitsPerPixel == 24)
                    out.push_back(Rgb{rowBuffer[3 * x + 2], rowBuffer[3 * x + 1], rowBuffer[3 * x]});
                else
                    out.push_back(rgbOf(palette()[indexAt(rowBuffer, work->bitsPerPixel, x)]));
            }
        }
        return out;
    }
};

TEST(Conversion, WorkBitmapDescribesTheOutput) {
    SourcePicture picture = makeSource(5, 3, 24, randomColours(4, 1), 1);
    // The two resolutions differ, as do width and height, so values swapped on the way would be
    // noticed.
    picture.bitmap->record()->xResolution = 2835;
    picture.bitmap->record()->yResolution = 1417;
    for (int32_t bits : {1, 4, 8, 24}) {
        Conversion conversion(picture.bitmap->record(), bits);
        ASSERT_EQ(conversion.result, CONVERSION_OK);
        EXPECT_EQ(conversion.work->width, 5);
        EXPECT_EQ(conversion.work->height, 3);
        EXPECT_EQ(conversion.work->bitsPerPixel, bits);
        // Rows are padded to 4 bytes: 5 pixels take 4 bytes at 1 bit and 16 at 24 bits.
        EXPECT_EQ(conversion.work->bytesPerRow, int32_t(dibStride(5, uint16_t(bits))));
        EXPECT_EQ(conversion.work->xResolution, 2835);
        EXPECT_EQ(conversion.work->yResolution, 1417);
        EXPECT_NE(conversion.rowBuffer, nullptr);
        EXPECT_NE(conversion.record, nullptr);
    }
}

// Each pair's source holds only colours the output can hold, so they must all survive.
struct ColourCase {
    int32_t sourceBits;
    int32_t targetBits;
};

void PrintTo(const ColourCase& c, std::ostream* out) {
    *out << c.sourceBits << " to " << c.targetBits << " bits";
}

class ConversionColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ConversionColours, KeepEveryColourTheOutputCanHold) {
    const auto [sourceBits, targetBits] = GetParam();
    // A 24-bit output holds whatever it is given, so random colours will do. Lower depths have a
    // fixed palette, and only its own colours come through unchanged.
    std::vector<Rgb> colours = targetBits == 24 ? randomColours(256, 3) : paletteColours(targetBits);
    if (sourceBits == 16) colours = cornerColours();
    // Comes after the 16-bit case on purpose: from 16 bits to 1 the corners would not survive, but
    // black and white do.
    if (targetBits == 1) colours = {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
    // The seed differs for each pair, 804 for 8 to 4 bits for example, so a failing case can be
    // repeated alone with the same picture.
    SourcePicture picture = makeSource(11, 4, sourceBits, colours, uint32_t(sourceBits * 100 + targetBits));
    Conversion conversion(picture.bitmap->record(), targetBits);
    ASSERT_EQ(conversion.result, CONVERSION_OK);
    EXPECT_EQ(conversion.colours(), picture.pixels);
}

std::vector<ColourCase> colourCases() {
    std::vector<ColourCase> cases;
    // Six source depths by four output depths make 24 cases. 16 and 32 bits appear as sources
    // only, since prepareConversion refuses them as outputs.
    for (int32_t source : {1, 4, 8, 16, 24, 32})
        for (int32_t target : {1, 4, 8, 24}) cases.push_back({source, target});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Depths, ConversionColours, ::testing::ValuesIn(colourCases()),
                         [](const ::testing::TestParamInfo<ColourCase>& info) {
                             return "from" + std::to_string(info.param.sourceBits) + "to" +
                                    std::to_string(info.param.targetBits);
                         });

TEST(Conversion, SameDepthCopiesRowsAndKeepsThePalette) {
    SourcePicture picture = makeSource(9, 3, 4, randomColours(16, 5), 5);
    Conversion conversion(picture.bitmap->record(), 4);
    ASSERT_EQ(conversion.result, CONVERSION_OK);
    for (int32_t y = 0; y < 3; ++y) {
        ASSERT_EQ(supplyRow(conversion.source, conversion.work, conversion.rowBuffer, y, 1, 0, 0, 0,
                            conversion.record),
                  CONVERSION_OK);
        // Compares the raw bytes, padding included. Equal colours would not be enough here, as the
        // indices themselves must be kept.
        EXPECT_EQ(Bytes(conversion.rowBuffer, conversion.rowBuffer + conversion.work->bytesPerRow),
                  picture.bitmap->row(y));
    }
    std::vector<RGBQUAD> sourcePalette(16);
    qvBitmapPalette(picture.bitmap->record(), sourcePalette.data(), 16);
    // Goes through rgbOf so that the reserved byte of the RGBQUAD does not count.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(rgbOf(conversion.palette()[i]), rgbOf(sourcePalette[i]));
}

TEST(Conversion, OneBitIsALuminanceThreshold) {
    SourcePicture picture = makeSource(8, 2, 24, {Rgb{60, 60, 60}, Rgb{200, 200, 200}, Rgb{0, 0, 255},
                                                  Rgb{255, 255, 0}}, 9);
    Conversion conversion(picture.bitmap->record(), 1);
    ASSERT_EQ(conversion.result, CONVERSION_OK);
    const std::vector<Rgb> out = conversion.colours();
    for (size_t i = 0; i < out.size(); ++i) {
        const Rgb in = picture.pixels[i];
        // A shortcut that fits these four colours, not a luminance formula: the sums are 120 for
        // dark grey, 400 for light grey, 0 for blue and 510 for yellow.
        const bool light = in.red + in.green > 255;  // dark grey and blue go black
        const Rgb wanted = light ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
        EXPECT_EQ(out[i], wanted) << in;
    }
}

TEST(Conversion, DitheringMixesBlackAndWhiteForMidGrey) {
    // 128 lies just above the middle, so a plain threshold turns all 1024 pixels white, while
    // dithering has to mix in black. About half should be white; the integer bounds below accept
    // 410 to 613.
    SourcePicture picture = makeSource(32, 32, 24, {Rgb{128, 128, 128}}, 1);
    ConversionOptions options{1, nullptr, nullptr};
    Conversion plain(picture.bitmap->record(), 1), dithered(picture.bitmap->record(), 1, &options);
    ASSERT_EQ(plain.result, CONVERSION_OK);
    ASSERT_EQ(dithered.result, CONVERSION_OK);
    const auto whites = [](const std::vector<Rgb>& pixels) {
        const Rgb white{255, 255, 255};
        return std::count(pixels.begin(), pixels.end(), white);
    };
    EXPECT_EQ(whites(plain.colours()), 32 * 32);
    const auto ditheredWhites = whites(dithered.colours());
    EXPECT_GT(ditheredWhites, 32 * 32 * 4 / 10);
    EXPECT_LT(ditheredWhites, 32 * 32 * 6 / 10);
}

// ---- the quantizer hook

struct HookLog {
    // `result`, `paletteCount` and `badIndex` are set by a test before the conversion and steer
    // the hook's answer. The other members record what the hook was given.
    int32_t calls = 0;
    int32_t result = 1;
    uint32_t paletteCount = 3;
    uint8_t badIndex = 0;  // nonzero: written at the first pixel
    // A copy of the record alone: its pointers still lead to the caller's buffers, so the pixels
    // are copied into `inputPixels` during the call.
    QuantizerInput input{};
    std::vector<Rgb> inputPixels;
};

const Rgb HOOK_COLOURS[3] = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};

// The input has 4 bytes per pixel, red first, with no padding between rows, and the output one
// index byte per pixel in the same order. Three palette entries are written whatever
// `paletteCount` claims, so a test can announce a wrong count without the hook writing past the
// palette.
int32_t testHook(void* context, const QuantizerInput* input, QuantizerOutput* output) {
    auto* log = static_cast<HookLog*>(context);
    ++log->calls;
    log->input = *input;
    for (int32_t i = 0; i < input->width * input->height; ++i)
        log->inputPixels.push_back(Rgb{input->rgba[4 * i], input->rgba[4 * i + 1], input->rgba[4 * i + 2]});
    for (int i = 0; i < 3; ++i)
        output->palette[i] = RGBQUAD{HOOK_COLOURS[i].blue, HOOK_COLOURS[i].green, HOOK_COLOURS[i].red, 0};
    output->paletteCount = log->paletteCount;
    for (int32_t y = 0; y < input->height; ++y)
        for (int32_t x = 0; x < input->width; ++x) output->indices[y * input->width + x] = uint8_t((x + y) % 3);
    // Written after the regular indices, so it replaces the one at the first pixel. With three
    // colours the valid indices are 0 to 2, and 3 is the first bad one.
    if (log->badIndex != 0) output->indices[0] = log->badIndex;
    return log->result;
}

TEST(ConversionHook, SuppliesThePaletteAndTheIndexedPicture) {
    // The two depths at which the hook is asked; the next test covers 1 and 24 bits, where it is
    // not.
    for (int32_t bits : {4, 8}) {
        SourcePicture picture = makeSource(7, 5, 24, randomColours(50, 7), 7);
        HookLog log;
        ConversionOptions options{0, testHook, &log};
        Conversion conversion(picture.bitmap->record(), bits, &options);
        ASSERT_EQ(conversion.result, CONVERSION_OK);
        EXPECT_EQ(log.calls, 1);
        EXPECT_EQ(log.input.bitmap, picture.bitmap->record());
        EXPECT_EQ(log.input.width, 7);
        EXPECT_EQ(log.input.height, 5);
        EXPECT_EQ(log.input.bitsPerPixel, bits);
        // Equal lists show that the hook gets the picture in full colour and with row 0 first.
        EXPECT_EQ(log.inputPixels, picture.pixels);
        std::vector<Rgb> wanted;
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 7; ++x) wanted.push_back(HOOK_COLOURS[(x + y) % 3]);
        EXPECT_EQ(conversion.colours(), wanted);
    }
}

TEST(ConversionHook, IsNotAskedWhenNothingIsLost) {
    HookLog log;
    ConversionOptions options{0, testHook, &log};
    SourcePicture eight = makeSource(4, 2, 8, randomColours(256, 2), 2);
    SourcePicture one = makeSource(4, 2, 1, randomColours(2, 2), 2);
    SourcePicture truecolour = makeSource(4, 2, 24, randomColours(9, 2), 2);
    // Each temporary is released at the end of its statement, before the next conversion starts.
    // The options are passed in every time, so a hook call would be counted in `log`.
    EXPECT_EQ(Conversion(eight.bitmap->record(), 8, &options).result, CONVERSION_OK);
    EXPECT_EQ(Conversion(one.bitmap->record(), 8, &options).result, CONVERSION_OK);
    // Colours do get lost here, but a 1-bit output has no use for a chosen palette, and the hook
    // is still not called.
    EXPECT_EQ(Conversion(truecolour.bitmap->record(), 1, &options).result, CONVERSION_OK);
    EXPECT_EQ(Conversion(truecolour.bitmap->record(), 24, &options).result, CONVERSION_OK);
    EXPECT_EQ(log.calls, 0);
}

TEST(ConversionHook, FailuresAndBrokenContractsFailThePrepare) {
    struct HookCase {
        int32_t result;
        uint32_t paletteCount;
        uint8_t badIndex;
        int32_t expected;
    };
    // The hook's 0 and -9 come back unchanged, while 5, a value other than the 1 for success,
    // becomes CONVERSION_HOOK_FAILED. So do a palette of 0 or 17 colours, just outside the 1 to 16
    // that 4 bits allow, and index 3 in a palette of three.
    for (const HookCase c : {HookCase{0, 3, 0, 0}, HookCase{-9, 3, 0, -9},
                             HookCase{5, 3, 0, CONVERSION_HOOK_FAILED},
                             HookCase{1, 0, 0, CONVERSION_HOOK_FAILED},
                             HookCase{1, 17, 0, CONVERSION_HOOK_FAILED},
                             HookCase{1, 3, 3, CONVERSION_HOOK_FAILED}}) {
        SourcePicture picture = makeSource(6, 2, 24, randomColours(9, 4), 4);
        HookLog log;
        log.result = c.result;
        log.paletteCount = c.paletteCount;
        log.badIndex = c.badIndex;
        ConversionOptions options{0, testHook, &log};
        Conversion conversion(picture.bitmap->record(), 4, &options);
        EXPECT_EQ(conversion.result, c.expected);
        // A failed prepare leaves nothing behind for the caller, and the destructor then releases
        // nulls.
        EXPECT_EQ(conversion.work, nullptr);
        EXPECT_EQ(conversion.rowBuffer, nullptr);
        EXPECT_EQ(conversion.record, nullptr);
    }
}

// ---- failures

TEST(ConversionFailure, RefusesDepthsAndRecordsItCannotUse) {
    SourcePicture picture = makeSource(4, 2, 8, randomColours(4, 1), 1);
    for (int32_t bits : {0, 2, 16, 32}) {
        Conversion conversion(picture.bitmap->record(), bits);
        EXPECT_EQ(conversion.result, CONVERSION_BAD_DEPTH);
        EXPECT_EQ(conversion.work, nullptr);
    }
    BitmapDescriptor notKernels{};
    // Size and depth are plausible, so the refusal must come from the record having no kernel
    // image behind it.
    notKernels.width = 4, notKernels.height = 2, notKernels.bitsPerPixel = 8;
    EXPECT_EQ(Conversion(&notKernels, 8).result, CONVERSION_NO_IMAGE);
    EXPECT_EQ(Conversion(nullptr, 8).result, CONVERSION_NO_IMAGE);
}

TEST(ConversionFailure, SupplyRowChecksItsRecordsAndRow) {
    SourcePicture picture = makeSource(4, 2, 8, randomColours(4, 1), 1);
    Conversion c(picture.bitmap->record(), 8);
    ASSERT_EQ(c.result, CONVERSION_OK);
    // A record that is not null but was not made by prepareConversion. It has to be refused just
    // like the null one below.
    Bytes foreign(8 + 1024, 0);
    EXPECT_EQ(supplyRow(c.source, c.work, c.rowBuffer, 0, 1, 0, 0, 0, foreign.data()),
              CONVERSION_NOT_PREPARED);
    EXPECT_EQ(supplyRow(c.source, c.work, c.rowBuffer, 0, 1, 0, 0, 0, nullptr), CONVERSION_NOT_PREPARED);
    // The nearest rows outside a picture of height 2, whose rows are 0 and 1.
    for (int32_t row : {-1, 2})
        EXPECT_EQ(supplyRow(c.source, c.work, c.rowBuffer, row, 1, 0, 0, 0, c.record),
                  CONVERSION_ROW_OUTSIDE);
}

TEST(ConversionFailure, ReleaseIsSafeOnNullsAndTwice) {
    SourcePicture picture = makeSource(4, 2, 8, randomColours(4, 1), 1);
    Conversion c(picture.bitmap->record(), 8);
    ASSERT_EQ(releaseConversion(c.source, &c.work, &c.flagsCopy, &c.rowBuffer, &c.record), CONVERSION_OK);
    EXPECT_EQ(c.work, nullptr);
    EXPECT_EQ(c.rowBuffer, nullptr);
    EXPECT_EQ(c.record, nullptr);
    // The second release finds the nulls that the first one left; the destructor of `c` makes a
    // third.
    EXPECT_EQ(releaseConversion(c.source, &c.work, &c.flagsCopy, &c.rowBuffer, &c.record), CONVERSION_OK);
}

// ---- through the filter: converted saves, judged by Pillow

TEST(ConvertedSave, PillowSeesTheSourceColoursAtEveryDepth) {
    struct Save {
        int32_t bits;
        int32_t formatCode;
    };
    const Save saves[] = {{1, CLP_FORMAT_CODE}, {4, CLP_FORMAT_CODE}, {8, CLP_FORMAT_CODE},
                          {8, CLP_RLE_FORMAT_CODE}, {24, CLP_FORMAT_CODE}};
    // Keeps the files until Pillow has read them, which happens after the loop.
    std::vector<TempFile> files;
    std::vector<std::pair<std::string, uint32_t>> listing;
    std::vector<std::vector<Rgb>> wanted;
    for (const Save& save : saves) {
        std::vector<Rgb> colours = save.bits == 24 ? randomColours(300, 8) : paletteColours(save.bits);
        if (save.bits == 1) colours = {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
        // No save has 32 bits, so each one goes through a real change of depth. The picture is
        // freed at the end of its round, which the kernel check after the loop relies on.
        SourcePicture picture = makeSource(19, 6, 32, colours, uint32_t(save.bits));
        files.push_back(TempFile::unused("converted"));
        SaveRequest request;
        prepareSaveRequest(&request, files.back().name(), picture.bitmap->record(), save.bits,
                           save.formatCode);
        ASSERT_EQ(filterSave()(&request), RC_OK);
        // 93 is the 4-byte file header plus one 89-byte directory entry, the place where the data
        // of a file's only entry starts.
        listing.emplace_back(files.back().path(), 93);
        // Pillow gives the top row first; the source's row 0 is its bottom row.
        std::vector<Rgb> topFirst;
        // Whole rows of 19 pixels are appended from the last to the first: y = 5 takes pixels 95
        // to 113.
        for (int32_t y = 5; y >= 0; --y)
            topFirst.insert(topFirst.end(), picture.pixels.begin() + y * 19,
                            picture.pixels.begin() + (y + 1) * 19);
        wanted.push_back(topFirst);
    }
    EXPECT_TRUE(kernelIsClean());
    std::vector<PillowPicture> pictures;
    std::string whyNot;
    // Without Pillow the test is skipped, but by then the saves' results and the kernel have been
    // checked.
    if (!pillowDecode(listing, &pictures, &whyNot)) GTEST_SKIP() << whyNot;
    for (size_t i = 0; i < pictures.size(); ++i) {
        std::vector<Rgb> seen;
        for (size_t p = 0; p + 2 < pictures[i].rgb.size(); p += 3)
            seen.push_back(Rgb{pictures[i].rgb[p], pictures[i].rgb[p + 1], pictures[i].rgb[p + 2]});
        // Comparing whole vectors also catches a picture with the wrong number of pixels.
        EXPECT_EQ(seen, wanted[i]) << saves[i].bits << " bits, code " << saves[i].formatCode;
    }
}

}  // namespace
}  // namespace clptest
