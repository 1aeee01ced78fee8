// The entry loader that the tool and the page share, over a stand-in filter: which entries
// go to the filter and which to the host's BMP decoder, what a partial or refused load
// gives, and that every path releases the bitmaps it made. The entries are read from bytes
// in memory, through the reader's ByteSource, as the page hands them over.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "clp/EntryLoader.h"
#include "host/Kernel.h"
#include "host/ResultCodes.h"
#include "hostside/Decoder.h"
#include "tests/support/ClpBuilder.h"
#include "tests/support/KernelCheck.h"

namespace {

using clptest::Bytes;

// What the stand-in filter does with a load: how many rows it delivers before it returns,
// and what it returns then.
struct FilterScript {
    int32_t rowsDelivered = 0;
    int32_t result = RC_OK;
    int loads = 0;
};
FilterScript script;

// Delivers rows of 0x11 * (row + 1) as stored, bottom row first.
int32_t HOSTAPI scriptedLoad(LoadRequest* request) {
    ++script.loads;
    BitmapDescriptor* bitmap = request->bitmap;
    std::vector<uint8_t> row(bitmap->bytesPerRow);
    for (int32_t y = 0; y < script.rowsDelivered; ++y) {
        std::fill(row.begin(), row.end(), uint8_t(0x11 * (y + 1)));
        const int32_t said = request->rowCallback(request->callbackContext, bitmap, row.data(), 0, y, 1, 0);
        if (said != 1) return said;
    }
    return script.result;
}

struct Case {
    const char* name;
    clptest::DibFields fields;
    int32_t rowsDelivered;
    int32_t filterResult;
    int32_t describedWidth;  // 0: as the header says
    bool leftToHost;         // the host names this kind as its decoder's
    // What comes of it
    bool loaded;
    bool throughDecoder;
    bool coded;
    int32_t problemResult;
    const char* problemStart;
    bool aboutEntry;
};

clptest::DibFields withAlphaBitFields() {
    clptest::DibFields fields = clptest::dibFields(2, 2, 32, 6);
    for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u})
        for (int shift = 0; shift < 32; shift += 8) fields.masks.push_back(uint8_t(mask >> shift));
    fields.pixels = clptest::patternRows(2, 2, 32);
    return fields;
}

const Case kCases[] = {
    {"AllRowsLoaded", clptest::dibFields(2, 2, 8), 2, RC_OK, 0, false, true, false, false, 0, "", false},
    // A filter that stops short of the description and says RC_OK has not loaded the picture.
    {"FewerRowsThanDescribedFail", clptest::dibFields(2, 3, 8), 1, RC_OK, 0, false, false, false, true,
     RC_READ_FAILED, "cannot load", false},
    {"FilterFailureIsCoded", clptest::dibFields(2, 2, 8), 0, RC_BAD_COMPRESSION, 0, false, false, false, true,
     RC_BAD_COMPRESSION, "cannot load", false},
    // Refused by design: 32-bit bitmaps and alpha bit fields go to the host's decoder.
    {"ThirtyTwoBitsRefusedGoToTheDecoder", clptest::dibFields(2, 2, 32), 0, RC_UNSUPPORTED_DEPTH, 0, false, true,
     true, false, 0, "", false},
    {"AlphaBitFieldsRefusedGoToTheDecoder", withAlphaBitFields(), 0, RC_BAD_COMPRESSION, 0, false, true, true, false,
     0, "", false},
    // The same codes for other entries are failures, not refusals by design.
    {"DepthRefusalOfEightBitsIsAFailure", clptest::dibFields(2, 2, 8), 0, RC_UNSUPPORTED_DEPTH, 0, false, false, false,
     true, RC_UNSUPPORTED_DEPTH, "cannot load", false},
    {"CompressionRefusalOfThirtyTwoBitsIsAFailure", clptest::dibFields(2, 2, 32), 0, RC_BAD_COMPRESSION, 0, false,
     false, false, true, RC_BAD_COMPRESSION, "cannot load", false},
    {"DescriptionOtherThanTheHeaderIsRefused", clptest::dibFields(2, 2, 8), 2, RC_OK, 3, false, false, false, false, 0,
     "cannot load it: the filter describes it as 3 x 2", true},
    {"KindLeftToTheHostSkipsTheFilter", clptest::dibFields(2, 2, 8), 2, RC_OK, 0, true, true, true, false, 0, "", false},
};

class EntryLoaderTest : public ::testing::TestWithParam<Case> {};

TEST_P(EntryLoaderTest, LoadsThroughTheFilterOrTheDecoder) {
    const Case& c = GetParam();
    const Bytes bytes = clptest::ClpFileBuilder().dib(clptest::makeDib(c.fields)).bytes();
    clp::ClipboardFile file;
    std::string problem;
    ASSERT_TRUE(clp::readClipboardFile(clp::readableBytes("case.clp", std::make_shared<const Bytes>(bytes)), &file,
                                       &problem))
        << problem;
    clp::EntryReading reading;
    ASSERT_TRUE(clp::readEntryForLoad(file, file.entries[0], &reading, &problem)) << problem;

    script = FilterScript{c.rowsDelivered, c.filterResult, 0};
    int describes = 0, decodes = 0;
    std::vector<std::string> notes;
    clp::EntryLoaderHost host;
    host.load = scriptedLoad;
    host.describe = [&](ImageInfo* info, clp::LoadProblem*) {
        ++describes;
        info->width = c.describedWidth != 0 ? c.describedWidth : c.fields.width;
        info->height = c.fields.height;
        info->bitsPerPixel = c.fields.bitCount;
        return true;
    };
    host.leftToHost = [&](const clp::DibFacts&) { return c.leftToHost ? "a kind of the host's" : nullptr; };
    host.decodeBmp = [&](const Bytes& bmp, BitmapDescriptor* bitmap, clp::LoadProblem*) {
        ++decodes;
        return decodeFromMemory(bmp.data(), bitmap, BITMAP_DESCRIPTOR_SIZE, 0, 1, uint32_t(bmp.size()), nullptr,
                                nullptr) == DECODE_OK;
    };
    host.note = [&](const std::string& note) { notes.push_back(note); };

    clp::Raster raster;
    clp::LoadProblem failed;
    const bool loaded = clp::loadEntryPicture(host, "case.clp", reading, &raster, &failed);

    EXPECT_EQ(loaded, c.loaded) << failed.text;
    EXPECT_EQ(decodes, c.throughDecoder ? 1 : 0);
    EXPECT_EQ(describes, c.leftToHost ? 0 : 1);
    EXPECT_EQ(script.loads, c.leftToHost || c.describedWidth != 0 ? 0 : 1);
    // Whatever went to the decoder was said, once.
    EXPECT_EQ(notes.size(), c.throughDecoder ? 1u : 0u);
    EXPECT_EQ(failed.coded, c.coded);
    if (c.coded) {
        EXPECT_EQ(failed.result, c.problemResult);
    }
    EXPECT_EQ(failed.text.rfind(c.problemStart, 0), 0u) << failed.text;
    EXPECT_EQ(failed.aboutEntry, c.aboutEntry);
    if (loaded) {
        EXPECT_EQ(raster.width, c.fields.width);
        EXPECT_EQ(raster.height, c.fields.height);
    }
    if (loaded && !c.throughDecoder) {
        // The filter's rows, bottom row first, the right way up: the top row is the last delivered.
        ASSERT_EQ(raster.pixels.size(), size_t(c.fields.width) * size_t(c.fields.height));
        EXPECT_EQ(raster.pixels.front(), uint8_t(0x11 * c.fields.height));
        EXPECT_EQ(raster.pixels.back(), 0x11);
    }
    EXPECT_TRUE(clptest::kernelIsClean());
}

INSTANTIATE_TEST_SUITE_P(Table, EntryLoaderTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
