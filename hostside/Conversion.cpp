/*
 * Converts a bitmap to 1, 4, 8 or 24 bits per pixel, handing out one finished row per call.
 * prepareConversion checks the request, allocates the work record, row buffer and palette record,
 * picks a method and fills the output palette. supplyRow then finds the conversion state through
 * the palette record and writes the requested row into the row buffer. Dithering and the quantizer
 * hook need the whole picture, so they run during preparation and leave one index per pixel for
 * supplyRow to pack. releaseConversion frees everything and must come last; prepareConversion also
 * calls it when it fails.
 */
#include "hostside/Conversion.h"

#include <cstdlib>
#include <cstring>

#include "quorvel/Quorvel.h"

namespace {

constexpr uint32_t kStateMagic = 0x56434C50u;  // "PLCV"
// Our bytes ahead of the entries: the magic, then the state.
constexpr size_t kPaletteRecordSize = PALETTE_RECORD_ENTRIES_OFFSET + 256 * sizeof(RGBQUAD);
// No buffer of ours grows beyond this, whatever the source's size.
constexpr uint64_t kLargestBuffer = uint64_t(1) << 30;

// chooseMethod picks one for the whole conversion. preparePalette and convertRow both switch on
// it, so a new method needs a case in each.
enum class Method {
    Copy,         // same depth
    Expand,       // to 24 bits
    KeepIndices,  // indexed to deeper indexed
    MapIndices,   // a deeper palette's indices through indexMap
    Nearest,      // 16, 24 or 32 bits to a built-in palette, pixel by pixel
    Prepared,     // the whole picture indexed up front (quantizer hook, dithering)
};

struct Colour {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

// What supplyRow needs between the calls, found through the palette record.
struct ConversionState {
    // Borrowed: rows are read from it on each supplyRow call, so the bitmap must stay alive until
    // the conversion is released.
    BitmapDescriptor* source;
    int32_t width;
    int32_t height;
    int32_t sourceDepth;
    int32_t targetDepth;
    Method method;
    RGBQUAD sourcePalette[256];
    uint8_t indexMap[256];
    uint8_t* indices;  // Prepared: width * height, row r at width * r
};

// Stands in when no options are passed: no dithering and no quantizer hook.
const ConversionOptions DEFAULT_OPTIONS{0, nullptr, nullptr};

bool sourceDepthIsRead(int32_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Narrower than what can be read: 16 and 32 bits are accepted as sources but not as targets.
bool targetDepthIsMade(int32_t bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24; }

// Bytes per row, rounded up to a multiple of 4. The product is taken in 64 bits so a wide row
// cannot overflow it. Nine pixels at 4 bits are 36 bits: (36 + 31) / 32 is 2, giving 8 bytes.
uint64_t dibStride(int32_t width, int32_t bits) {
    return (uint64_t(uint32_t(width)) * uint32_t(bits) + 31) / 32 * 4;
}

// Returns zeroed memory, which the dithering errors, the work record and the hook's output all
// rely on. A request for 0 bytes still gets a block, so null can only mean failure.
void* allocate(uint64_t bytes) {
    if (bytes > kLargestBuffer) return nullptr;
    return std::calloc(bytes == 0 ? 1 : size_t(bytes), 1);
}

RGBQUAD* recordEntries(uint8_t* record) {
    return reinterpret_cast<RGBQUAD*>(record + PALETTE_RECORD_ENTRIES_OFFSET);
}

// Copies the pointer's bytes in after the magic. With 4-byte pointers the two fill exactly the 8
// bytes ahead of the palette entries. A null state may be linked too, and stateOf then returns
// null.
void linkState(uint8_t* record, ConversionState* state) {
    std::memcpy(record, &kStateMagic, 4);
    std::memcpy(record + 4, &state, sizeof state);
}

// Null when there is no record, when the magic does not match, or when the linked state is itself
// null; callers treat the three alike.
ConversionState* stateOf(const uint8_t* record) {
    if (record == nullptr) return nullptr;
    uint32_t magic = 0;
    ConversionState* state = nullptr;
    std::memcpy(&magic, record, 4);
    std::memcpy(&state, record + 4, sizeof state);
    return magic == kStateMagic ? state : nullptr;
}

// ---- pixels

uint8_t readIndex(const uint8_t* row, int32_t bits, int32_t x) {
    switch (bits) {
    // The leftmost pixel sits in the highest bit: x = 10 is in byte 1, shifted down by 7 - 2 = 5.
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
    default: return row[x];
    }
}

// Into a zeroed row.
void writeIndex(uint8_t* row, int32_t bits, int32_t x, uint8_t index) {
    // The 1-bit and 4-bit cases OR into bytes shared by several pixels, so leftovers from an
    // earlier row would mix with the new indices.
    switch (bits) {
    case 1: row[x / 8] |= uint8_t((index & 1) << (7 - x % 8)); break;
    case 4: row[x / 2] |= x % 2 == 0 ? uint8_t(index << 4) : uint8_t(index & 0x0F); break;
    default: row[x] = index; break;
    }
}

// Repeats the top bits in the low ones so the full range is reached: 31 becomes 248 | 7 = 255, and
// 0 stays 0.
uint8_t widen5(uint32_t value) { return uint8_t((value << 3) | (value >> 2)); }

Colour readColour(const ConversionState& state, const uint8_t* row, int32_t x) {
    switch (state.sourceDepth) {
    case 16: {
        // Little-endian 5-5-5 pixels, red highest; the top bit is ignored.
        const uint32_t v = row[2 * x] | uint32_t(row[2 * x + 1]) << 8;
        return Colour{widen5((v >> 10) & 0x1F), widen5((v >> 5) & 0x1F), widen5(v & 0x1F)};
    }
    case 24: return Colour{row[3 * x + 2], row[3 * x + 1], row[3 * x]};
    case 32: return Colour{row[4 * x + 2], row[4 * x + 1], row[4 * x]};
    default: {
        const RGBQUAD& entry = state.sourcePalette[readIndex(row, state.sourceDepth, x)];
        return Colour{entry.rgbRed, entry.rgbGreen, entry.rgbBlue};
    }
    }
}

// ---- built-in palettes and the nearest colour in them

constexpr uint8_t kVgaColours[16][3] = {  // red, green, blue
    {0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
    {0, 0, 128},   {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
    {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};
constexpr int32_t kCubeStep = 51;
constexpr int32_t kCubeSize = 216;
constexpr int32_t kGreySteps = 41;  // greys 1 to 40 of 41 steps lie between black and white

// Step k of 41, rounded to the nearest level: 1 gives 6 and 40 gives 249, so neither end repeats
// the cube's black or white.
uint8_t greyLevel(int32_t k) { return uint8_t((255 * k + kGreySteps / 2) / kGreySteps); }

// Squared distance, enough for comparing. The largest is 3 * 255 * 255 = 195075, well inside 32
// bits.
int32_t distance(Colour c, int32_t red, int32_t green, int32_t blue) {
    const int32_t dr = c.red - red, dg = c.green - green, db = c.blue - blue;
    return dr * dr + dg * dg + db * db;
}

// The weights add up to 1000 and the 500 rounds, so the result stays within 0 to 255.
int32_t luminance(Colour c) { return (299 * c.red + 587 * c.green + 114 * c.blue + 500) / 1000; }

uint8_t nearestVga(Colour c) {
    uint8_t best = 0;
    int32_t bestDistance = INT32_MAX;
    for (uint8_t i = 0; i < 16; ++i) {
        const int32_t d = distance(c, kVgaColours[i][0], kVgaColours[i][1], kVgaColours[i][2]);
        // The strict comparison lets the lowest index win a tie.
        if (d < bestDistance) best = i, bestDistance = d;
    }
    return best;
}

// The cube is a grid, so its nearest point is the nearest level per channel; the greys lie
// on a line, so theirs is the step nearest the colour's projection, the mean.
uint8_t nearestCubeOrGrey(Colour c) {
    // Adding 25 before dividing by 51 rounds to the nearest level: 76 gives 1 and 77 gives 2.
    const int32_t r = (c.red + kCubeStep / 2) / kCubeStep, g = (c.green + kCubeStep / 2) / kCubeStep,
                  b = (c.blue + kCubeStep / 2) / kCubeStep;
    const int32_t cubeDistance = distance(c, r * kCubeStep, g * kCubeStep, b * kCubeStep);
    const int32_t mean = (c.red + c.green + c.blue) / 3;
    int32_t bestGrey = 1, greyDistance = INT32_MAX;
    // Tries the steps around the mean, since both the mean and this division round down. For a
    // grey of 100 the division gives 16, so 15 to 18 are tried; step 16 is exactly 100 and beats
    // the cube's 102, giving index 216 + 16 - 1 = 231.
    for (int32_t k = mean * kGreySteps / 255 - 1; k <= mean * kGreySteps / 255 + 2; ++k) {
        if (k < 1 || k >= kGreySteps) continue;
        const int32_t d = distance(c, greyLevel(k), greyLevel(k), greyLevel(k));
        if (d < greyDistance) bestGrey = k, greyDistance = d;
    }
    // On a tie the cube entry is kept.
    if (greyDistance < cubeDistance) return uint8_t(kCubeSize + bestGrey - 1);
    return uint8_t(36 * r + 6 * g + b);
}

// One bit is decided by brightness, the deeper targets by distance in colour.
uint8_t nearestBuiltIn(int32_t bits, Colour c) {
    switch (bits) {
    case 1: return luminance(c) >= 128 ? 1 : 0;
    case 4: return nearestVga(c);
    default: return nearestCubeOrGrey(c);
    }
}

// ---- preparing

Method chooseMethod(int32_t sourceDepth, int32_t targetDepth, const ConversionOptions& options) {
    if (sourceDepth == targetDepth) return Method::Copy;
    if (targetDepth == 24) return Method::Expand;
    if (sourceDepth <= 8 && sourceDepth < targetDepth) return Method::KeepIndices;
    if (targetDepth == 1 && options.dither != 0) return Method::Prepared;
    if (targetDepth >= 4 && options.quantize != nullptr) return Method::Prepared;
    return sourceDepth <= 8 ? Method::MapIndices : Method::Nearest;
}

// Floyd-Steinberg on luminance, rows in memory order, errors carried in two row buffers.
int32_t ditherToOneBit(ConversionState* state) {
    const int32_t width = state->width;
    // Each row buffer has one spare cell at either end, and pixel x keeps its error in cell x + 1.
    // The first and last pixels can then spread error sideways without a bounds test; what lands
    // in a spare cell is dropped.
    auto* errors = static_cast<float*>(allocate(2 * (uint64_t(width) + 2) * sizeof(float)));
    if (errors == nullptr) return CONVERSION_OUT_OF_MEMORY;
    float* current = errors;
    float* next = errors + width + 2;
    for (int32_t y = 0; y < state->height; ++y) {
        const uint8_t* row = qvBitmapRow(state->source, y);
        uint8_t* out = state->indices + size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; ++x) {
            const float value = float(luminance(readColour(*state, row, x))) + current[x + 1];
            out[x] = value >= 128.0f ? 1 : 0;
            const float error = value - (out[x] != 0 ? 255.0f : 0.0f);
            // The four shares add up to the whole error. A pixel of 100 turns black and passes on
            // 43.75 to the right, then 18.75, 31.25 and 6.25 to the three pixels of the next row.
            current[x + 2] += error * 7.0f / 16.0f;
            next[x] += error * 3.0f / 16.0f;
            next[x + 1] += error * 5.0f / 16.0f;
            next[x + 2] += error * 1.0f / 16.0f;
        }
        float* done = current;
        current = next;
        next = done;
        // The finished row's buffer is reused for the row after next, so its old errors must be
        // cleared first.
        std::memset(next, 0, (size_t(width) + 2) * sizeof(float));
    }
    std::free(errors);
    return CONVERSION_OK;
}

// Checks every index because writeIndex only keeps the low bits: at 4 bits an index of 17 would
// quietly be stored as 1.
bool hookOutputIsSound(const QuantizerOutput& output, const ConversionState& state) {
    if (output.paletteCount < 1 || output.paletteCount > (1u << state.targetDepth)) return false;
    const size_t pixels = size_t(state.width) * size_t(state.height);
    for (size_t i = 0; i < pixels; ++i) {
        if (output.indices[i] >= output.paletteCount) return false;
    }
    return true;
}

// Expands the picture to RGBA for the hook, which writes its indices straight into the state's
// buffer. At 4 bytes a pixel, a picture of more than 268,435,456 pixels exceeds kLargestBuffer and
// ends as out of memory.
int32_t quantizeWithHook(ConversionState* state, const ConversionOptions& options,
                         RGBQUAD* palette) {
    const uint64_t pixels = uint64_t(state->width) * uint64_t(state->height);
    auto* rgba = static_cast<uint8_t*>(allocate(4 * pixels));
    // Zeroed, so a hook that reports success without setting paletteCount fails the check below.
    auto* output = static_cast<QuantizerOutput*>(allocate(sizeof(QuantizerOutput)));
    int32_t result = rgba != nullptr && output != nullptr ? CONVERSION_OK : CONVERSION_OUT_OF_MEMORY;
    for (int32_t y = 0; result == CONVERSION_OK && y < state->height; ++y) {
        const uint8_t* row = qvBitmapRow(state->source, y);
        uint8_t* out = rgba + 4 * size_t(y) * size_t(state->width);
        for (int32_t x = 0; x < state->width; ++x, out += 4) {
            const Colour c = readColour(*state, row, x);
            out[0] = c.red, out[1] = c.green, out[2] = c.blue, out[3] = 255;
        }
    }
    if (result == CONVERSION_OK) {
        const QuantizerInput input{state->source, state->width, state->height, state->targetDepth, rgba};
        output->indices = state->indices;
        result = options.quantize(options.quantizeContext, &input, output);
        // A hook's code below CONVERSION_OK goes back to the caller unchanged; one above it, or
        // success with unusable output, becomes CONVERSION_HOOK_FAILED.
        if (result > CONVERSION_OK || (result == CONVERSION_OK && !hookOutputIsSound(*output, *state)))
            result = CONVERSION_HOOK_FAILED;
    }
    if (result == CONVERSION_OK) std::memcpy(palette, output->palette, sizeof output->palette);
    std::free(output);
    std::free(rgba);
    return result;
}

// On failure the index buffer stays with the state, and releaseConversion frees it.
int32_t prepareIndices(ConversionState* state, const ConversionOptions& options, RGBQUAD* palette) {
    state->indices =
        static_cast<uint8_t*>(allocate(uint64_t(state->width) * uint64_t(state->height)));
    if (state->indices == nullptr) return CONVERSION_OUT_OF_MEMORY;
    if (state->targetDepth == 1) {
        builtInPalette(1, palette);
        return ditherToOneBit(state);
    }
    return quantizeWithHook(state, options, palette);
}

// The output palette into the record's entries, and whatever supplyRow will need.
int32_t preparePalette(ConversionState* state, const ConversionOptions& options,
                       RGBQUAD* palette) {
    switch (state->method) {
    case Method::Copy:
    case Method::KeepIndices:
        // Copies 4 << depth bytes, 64 for the 16 entries of a 4-bit source. Entries beyond the
        // source's own stay zero in a deeper target, and a 24-bit copy has no palette.
        if (state->sourceDepth <= 8)
            std::memcpy(palette, state->sourcePalette, sizeof(RGBQUAD) << state->sourceDepth);
        return CONVERSION_OK;
    case Method::Expand: return CONVERSION_OK;
    case Method::MapIndices:
        builtInPalette(state->targetDepth, palette);
        // Finds the nearest colour once per palette entry, at most 256 times, so each pixel later
        // costs only a table lookup.
        for (int32_t i = 0; i < (1 << state->sourceDepth); ++i) {
            const RGBQUAD& c = state->sourcePalette[i];
            state->indexMap[i] =
                nearestBuiltIn(state->targetDepth, Colour{c.rgbRed, c.rgbGreen, c.rgbBlue});
        }
        return CONVERSION_OK;
    case Method::Nearest: builtInPalette(state->targetDepth, palette); return CONVERSION_OK;
    case Method::Prepared: return prepareIndices(state, options, palette);
    }
    return CONVERSION_OK;
}

// Rows keep the source's order, as supplyRow passes row numbers through unchanged. Narrowing the
// stride is sound because the row buffer was allocated first, which limits it to 2^30.
void describeWorkBitmap(BitmapDescriptor* work, const BitmapDescriptor& source, int32_t bits,
                        uint64_t stride) {
    work->width = source.width;
    work->height = source.height;
    work->bitsPerPixel = bits;
    work->bytesPerRow = int32_t(stride);
    work->rowOrder = source.rowOrder;
    work->colourOrder = COLOUR_ORDER_BGR;
    work->xResolution = source.xResolution;
    work->yResolution = source.yResolution;
}

// ---- supplying rows

void convertRow(const ConversionState& state, const uint8_t* source, int32_t rowIndex,
                uint8_t* out, size_t outBytes) {
    // The row buffer must already be zeroed, since most cases pack through writeIndex.
    const int32_t bits = state.targetDepth;
    switch (state.method) {
    case Method::Copy: std::memcpy(out, source, outBytes); return;
    case Method::Expand:
        for (int32_t x = 0; x < state.width; ++x) {
            const Colour c = readColour(state, source, x);
            out[3 * x] = c.blue, out[3 * x + 1] = c.green, out[3 * x + 2] = c.red;
        }
        return;
    case Method::KeepIndices:
        for (int32_t x = 0; x < state.width; ++x)
            writeIndex(out, bits, x, readIndex(source, state.sourceDepth, x));
        return;
    case Method::MapIndices:
        for (int32_t x = 0; x < state.width; ++x)
            writeIndex(out, bits, x, state.indexMap[readIndex(source, state.sourceDepth, x)]);
        return;
    case Method::Nearest:
        for (int32_t x = 0; x < state.width; ++x)
            writeIndex(out, bits, x, nearestBuiltIn(bits, readColour(state, source, x)));
        return;
    case Method::Prepared: {
        // The pixels were settled during preparation, so the source row is not read here.
        const uint8_t* indices = state.indices + size_t(rowIndex) * size_t(state.width);
        for (int32_t x = 0; x < state.width; ++x) writeIndex(out, bits, x, indices[x]);
        return;
    }
    }
}

}  // namespace

// Carries the pointer itself, which fits because pointers are 32 bits here. The options must live
// until prepareConversion returns; the later calls do not read them.
uint32_t conversionParam(const ConversionOptions* options) {
    return uint32_t(reinterpret_cast<uintptr_t>(options));
}

void builtInPalette(int32_t bitsPerPixel, RGBQUAD* palette) {
    switch (bitsPerPixel) {
    case 1:
        palette[0] = RGBQUAD{0, 0, 0, 0};
        palette[1] = RGBQUAD{255, 255, 255, 0};
        return;
    case 4:
        for (int32_t i = 0; i < 16; ++i)
            palette[i] = RGBQUAD{kVgaColours[i][2], kVgaColours[i][1], kVgaColours[i][0], 0};
        return;
    case 8:
        // Blue varies fastest, matching the 36, 6, 1 weights in nearestCubeOrGrey: entry 51 is red
        // 51, green 102, blue 153. The 40 greys follow and fill entries 216 to 255.
        for (int32_t i = 0; i < kCubeSize; ++i)
            palette[i] = RGBQUAD{uint8_t(i % 6 * kCubeStep), uint8_t(i / 6 % 6 * kCubeStep),
                                 uint8_t(i / 36 * kCubeStep), 0};
        for (int32_t k = 1; k < kGreySteps; ++k)
            palette[kCubeSize + k - 1] = RGBQUAD{greyLevel(k), greyLevel(k), greyLevel(k), 0};
        return;
    default: return;
    }
}

int32_t HOSTAPI prepareConversion(BitmapDescriptor* bitmap, BitmapDescriptor** workBitmap,
                                  int32_t bitsPerPixel, uint32_t*, uint8_t** rowBuffer, int32_t,
                                  uint32_t conversionParamA, uint32_t,
                                  uint8_t** paletteRecord) {
    *workBitmap = nullptr;
    *rowBuffer = nullptr;
    *paletteRecord = nullptr;
    if (!targetDepthIsMade(bitsPerPixel)) return CONVERSION_BAD_DEPTH;
    // The null test has to come first, as the later tests use the bitmap.
    if (bitmap == nullptr || qvBitmapRow(bitmap, 0) == nullptr || !sourceDepthIsRead(bitmap->bitsPerPixel))
        return CONVERSION_NO_IMAGE;
    const auto* given = reinterpret_cast<const ConversionOptions*>(uintptr_t(conversionParamA));
    const ConversionOptions& options = given != nullptr ? *given : DEFAULT_OPTIONS;
    const uint64_t stride = dibStride(bitmap->width, bitsPerPixel);
    *workBitmap = static_cast<BitmapDescriptor*>(allocate(sizeof(BitmapDescriptor)));
    *rowBuffer = static_cast<uint8_t*>(allocate(stride));
    *paletteRecord = static_cast<uint8_t*>(allocate(kPaletteRecordSize));
    auto* state = static_cast<ConversionState*>(allocate(sizeof(ConversionState)));
    // Linked before the allocations are checked, so that releaseConversion can reach the state if
    // another allocation failed.
    if (*paletteRecord != nullptr) linkState(*paletteRecord, state);
    int32_t result = CONVERSION_OK;
    if (*workBitmap == nullptr || *rowBuffer == nullptr || *paletteRecord == nullptr || state == nullptr) {
        // Without a record nothing leads to the state, so it is freed here; otherwise
        // releaseConversion does it.
        if (*paletteRecord == nullptr) std::free(state);
        result = CONVERSION_OUT_OF_MEMORY;
    }
    if (result == CONVERSION_OK) {
        describeWorkBitmap(*workBitmap, *bitmap, bitsPerPixel, stride);
        *state = ConversionState{bitmap, bitmap->width, bitmap->height, bitmap->bitsPerPixel,
                                 bitsPerPixel, Method::Copy, {}, {}, nullptr};
        // Has to precede preparePalette, which copies or maps these entries.
        qvBitmapPalette(bitmap, state->sourcePalette, 256);
        state->method = chooseMethod(state->sourceDepth, bitsPerPixel, options);
        result = preparePalette(state, options, recordEntries(*paletteRecord));
    }
    if (result != CONVERSION_OK)
        releaseConversion(bitmap, workBitmap, nullptr, rowBuffer, paletteRecord);
    return result;
}

int32_t HOSTAPI supplyRow(BitmapDescriptor* bitmap, BitmapDescriptor* workBitmap,
                          uint8_t* rowBuffer, int32_t rowIndex, int32_t, uint32_t, uint32_t,
                          uint32_t, uint8_t* paletteRecord) {
    // Rows may be asked for in any order and more than once, since the state is only read. A
    // record prepared for another bitmap is refused.
    const ConversionState* state = stateOf(paletteRecord);
    if (state == nullptr || state->source != bitmap || workBitmap == nullptr || rowBuffer == nullptr)
        return CONVERSION_NOT_PREPARED;
    if (rowIndex < 0 || rowIndex >= state->height) return CONVERSION_ROW_OUTSIDE;
    const uint8_t* source = qvBitmapRow(bitmap, rowIndex);
    if (source == nullptr) return CONVERSION_ROW_OUTSIDE;
    const auto outBytes = size_t(uint32_t(workBitmap->bytesPerRow));
    // Clears the padding as well as the pixels, and gives writeIndex the zeroed row it needs.
    std::memset(rowBuffer, 0, outBytes);
    convertRow(*state, source, rowIndex, rowBuffer, outBytes);
    return CONVERSION_OK;
}

// Accepts null arguments and partly filled results, and nulls each pointer it frees, so a second
// call finds nothing to free. The source bitmap is left alone.
int32_t HOSTAPI releaseConversion(BitmapDescriptor*, BitmapDescriptor** workBitmap, uint32_t*,
                                  uint8_t** rowBuffer, uint8_t** paletteRecord) {
    if (paletteRecord != nullptr && *paletteRecord != nullptr) {
        // The state is reachable only through the record, so it and its indices go before the
        // record.
        ConversionState* state = stateOf(*paletteRecord);
        if (state != nullptr) std::free(state->indices);
        std::free(state);
        std::free(*paletteRecord);
        *paletteRecord = nullptr;
    }
    if (rowBuffer != nullptr) {
        std::free(*rowBuffer);
        *rowBuffer = nullptr;
    }
    if (workBitmap != nullptr) {
        std::free(*workBitmap);
        *workBitmap = nullptr;
    }
    return CONVERSION_OK;
}

void prepareSaveRequest(SaveRequest* request, const char* fileName, BitmapDescriptor* bitmap,
                        int32_t bitsPerPixel, int32_t formatCode,
                        const ConversionOptions* options) {
    // Leaves the flags, conversionParamB and the reserved bytes at 0.
    std::memset(request, 0, sizeof *request);
    // The request stores pointers, not copies, so the name, the bitmap and the options must
    // outlive its use.
    request->fileName = fileName;
    request->bitmap = bitmap;
    request->bitsPerPixel = bitsPerPixel;
    request->formatCode = formatCode;
    request->conversionParamA = conversionParam(options);
    request->prepareConversion = prepareConversion;
    request->releaseConversion = releaseConversion;
    request->supplyRow = supplyRow;
}
