/*
 * Gives the save tests their inputs and independent ways to judge the outputs. Palettes and random
 * bytes feed bitmaps that KernelBitmap creates and frees through the host's functions, and the
 * filter's entry points come from the library beside the test program. A saved file can be
 * compared byte for byte with one built here from the expected values, its RLE8 rows can be
 * decoded strictly, or Pillow can decode it for comparison with dibRowsToRgb. Rows are passed
 * around in file order, bottom row first, and turned over only where RGB pictures are made.
 */
#include "tests/save/SaveTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include <gtest/gtest.h>

#include "host/Kernel.h"
#include "hostside/FilterLibrary.h"
#include "quorvel/Quorvel.h"
#include "tests/support/ExternalTool.h"
#include "tests/support/BytesAndPixels.h"
#include "tests/support/FilterBeside.h"
#include "tests/support/TempFile.h"

namespace clptest {

namespace {

uint8_t pixelIndex(const Bytes& row, int32_t bitsPerPixel, int32_t x) {
    return pixelAt(row.data(), static_cast<uint32_t>(bitsPerPixel), static_cast<size_t>(x));
}

}  // namespace

FltSaveFunction filterSave() { return filterBesideProgram().save; }
FltLoadFunction filterLoad() { return filterBesideProgram().load; }

KernelBitmap::KernelBitmap(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t rowOrder,
                           const Bytes& rows, const std::vector<RGBQUAD>& palette) {
    // An empty palette is passed as null instead of as a pointer to no entries.
    const int32_t made = hostCreateBitmap(&record_, sizeof record_, 1, width, height, bitsPerPixel,
                                          COLOUR_ORDER_BGR, palette.empty() ? nullptr : palette.data(),
                                          rowOrder, 0, 0);
    if (made != 1) {
        // A constructor cannot use the ASSERT macros, which return from the function, so the
        // failure is recorded and the rows are left unfilled.
        ADD_FAILURE() << "hostCreateBitmap: " << made;
        return;
    }
    // The stride is the one the host chose, so the caller's rows must be packed with that same
    // padding.
    const auto stride = static_cast<size_t>(record_.bytesPerRow);
    // Stops at the last complete row supplied: with a stride of 8 and 20 bytes, rows 0 and 1 are
    // copied and the last 4 bytes are ignored.
    for (int32_t y = 0; y < height && (y + 1) * stride <= rows.size(); ++y)
        std::memcpy(qvBitmapRow(&record_, y), rows.data() + y * stride, stride);
}

KernelBitmap::~KernelBitmap() { hostFreeBitmap(&record_); }

Bytes KernelBitmap::row(int32_t index) {
    const uint8_t* bytes = qvBitmapRow(&record_, index);
    // The copy includes the padding at the end of the row.
    return bytes == nullptr ? Bytes() : Bytes(bytes, bytes + record_.bytesPerRow);
}

::testing::AssertionResult kernelUnchangedSince(const KernelCounts& before) {
    // Compares with an earlier snapshot and not with zero, so a test may hold bitmaps or blocks of
    // its own meanwhile.
    const KernelCounts now = kernelCounts();
    if (now.liveBlocks == before.liveBlocks && now.openHandles == before.openHandles &&
        now.liveBitmaps == before.liveBitmaps && now.liveBitmapDcs == before.liveBitmapDcs &&
        now.openRowAccess == before.openRowAccess && now.badFrees == before.badFrees)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "kernel changed: live blocks " << before.liveBlocks << " -> " << now.liveBlocks
           << ", handles " << before.openHandles << " -> " << now.openHandles << ", bitmaps "
           << before.liveBitmaps << " -> " << now.liveBitmaps << ", DCs " << before.liveBitmapDcs
           << " -> " << now.liveBitmapDcs << ", row accesses " << before.openRowAccess << " -> "
           << now.openRowAccess << ", bad frees " << before.badFrees << " -> " << now.badFrees
           << describeLiveBlocks();
}

std::vector<RGBQUAD> testPalette(uint32_t count) {
    std::vector<RGBQUAD> palette(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t c = paletteColour(i);
        // The lowest byte of the colour is blue: 0x123456 gives blue 0x56, green 0x34 and red
        // 0x12.
        palette[i] = RGBQUAD{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0};
    }
    return palette;
}

Bytes randomBytes(size_t count, uint32_t seed) {
    // The standard fixes the output of this generator, so a seed gives the same bytes on every
    // platform.
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Accepts a stream only if each row is exactly width long and an end code is its last pair. On
// failure, rows keeps what was decoded up to then.
bool decodeRle8Rows(const Bytes& stream, size_t width, std::vector<Bytes>* rows) {
    rows->clear();
    Bytes row;
    size_t at = 0;
    while (at + 2 <= stream.size()) {
        const uint8_t count = stream[at], value = stream[at + 1];
        at += 2;
        if (count > 0) {
            row.insert(row.end(), count, value);
        } else if (value == 0 || value == 1) {
            if (row.size() != width) return false;
            rows->push_back(row);
            row.clear();
            // The end-of-bitmap code must be the last pair, and a stream may also finish on an
            // end-of-line code. Bytes after the end of the bitmap make it invalid.
            if (value == 1 || at == stream.size()) return at == stream.size();
        } else if (value == 2) {
            return false;  // delta: never written by the encoder
        } else {
            // Literal bytes are padded to an even count: 3 of them occupy 4 in the stream, and the
            // pad byte is skipped without entering the row.
            const size_t padded = value + (value % 2);
            if (at + padded > stream.size()) return false;
            row.insert(row.end(), stream.begin() + at, stream.begin() + at + value);
            at += padded;
        }
        // Tested after each piece, so an overlong row is refused at once, without waiting for its
        // end code.
        if (row.size() > width) return false;
    }
    // Reached when the stream is empty, ends in a single odd byte or stops without an end code.
    return false;
}

Bytes expectedClipboardFile(const ExpectedSave& save) {
    const uint32_t paletteBytes = static_cast<uint32_t>(4 * save.palette.size());
    Bytes pixels;
    for (const Bytes& row : save.fileRows) {
        // The last row is recognised by its address, which works because row is a reference into
        // fileRows; a copy would never match.
        const Bytes stored = save.rle8 ? referenceRle8Row(row, &row == &save.fileRows.back()) : row;
        pixels.insert(pixels.end(), stored.begin(), stored.end());
    }
    // RLE mode counts the encoded bytes and assumes a full palette, 40 + 1024. Otherwise the
    // stride counts: 3 rows of 8 bytes at 8 bits give 40 + 1024 + 24 = 1088.
    const uint32_t dataLength =
        save.rle8 ? 1064 + static_cast<uint32_t>(pixels.size())
                  : 40 + paletteBytes + static_cast<uint32_t>(save.bytesPerRow * save.height);
    // Starts as zeros, so the fields not written below are expected to be zero.
    Bytes file(93 + 40, 0);
    writeLe16(file, 0, 0xC350);
    writeLe16(file, 2, 1);
    writeLe16(file, 4, 8);
    writeLe32(file, 6, dataLength);
    writeLe32(file, 10, 93);
    const char name[] = "DIB Bitmap";
    // sizeof includes the terminating zero, so 11 bytes are copied; the rest of the field up to 93
    // stays zero.
    std::memcpy(file.data() + 14, name, sizeof name);
    writeLe32(file, 93 + 0, 40);
    writeLe32(file, 93 + 4, static_cast<uint32_t>(save.width));
    // Positive height marks a bottom-up picture, whatever the row order of the source bitmap was.
    writeLe32(file, 93 + 8, static_cast<uint32_t>(save.height));
    writeLe16(file, 93 + 12, 1);
    writeLe16(file, 93 + 14, static_cast<uint16_t>(save.bitsPerPixel));
    writeLe32(file, 93 + 16, save.rle8 ? 1 : 0);
    // RLE8 files are expected to carry 0 here, although their encoded size is known.
    writeLe32(file, 93 + 20, save.rle8 ? 0 : static_cast<uint32_t>(save.bytesPerRow * save.height));
    writeLe32(file, 93 + 24, static_cast<uint32_t>(save.xResolution));
    writeLe32(file, 93 + 28, static_cast<uint32_t>(save.yResolution));
    for (const RGBQUAD& entry : save.palette)
        file.insert(file.end(), {entry.rgbBlue, entry.rgbGreen, entry.rgbRed, 0});
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

// Returns false with a reason in whyNot when Python or Pillow is missing, which is no test
// failure. A picture that Pillow cannot read is recorded as one.
bool pillowDecode(const std::vector<std::pair<std::string, uint32_t>>& files,
                  std::vector<PillowPicture>* pictures, std::string* whyNot) {
#if defined(_WIN32)
    (void)files;
    (void)pictures;
    *whyNot = "Pillow runs on the Linux side only; the Linux builds judge the same bytes";
    return false;
#else
    const TempFile list = TempFile::unused("pillow-list");
    const TempFile out = TempFile::unused("pillow-out");
    {
        // The inner scope closes the listing, so that its content is on disk before Python reads
        // it.
        std::ofstream listing(list.path());
        for (const auto& [path, offset] : files) listing << offset << ' ' << path << '\n';
    }
    const int status = runPython({CLP_SAVE_PILLOW_SCRIPT, list.path(), out.path()});
    // 127 is the shell's status for a command not found.
    if (status == 3 || status == 127) {
        *whyNot = "python3 with Pillow (python3-pil) is not installed";
        return false;
    }
    if (status != 0) {
        ADD_FAILURE() << "Pillow could not read the pictures listed in " << list.path();
        *whyNot = "Pillow failed";
        return false;
    }
    const Bytes bytes = out.contents();
    pictures->clear();
    for (size_t at = 0; at + 8 <= bytes.size();) {
        // Each record is a width and a height of four bytes, then three bytes per pixel: a 2 by 1
        // picture takes 14 bytes.
        PillowPicture picture{readLe32(bytes, at), readLe32(bytes, at + 4), {}};
        const size_t size = size_t(picture.width) * picture.height * 3;
        at += 8;
        // A record cut short is dropped, and the comparison of the counts below then reports it.
        if (at + size > bytes.size()) break;
        picture.rgb.assign(bytes.begin() + at, bytes.begin() + at + size);
        at += size;
        pictures->push_back(std::move(picture));
    }
    if (pictures->size() != files.size()) ADD_FAILURE() << "Pillow's output is cut short";
    return pictures->size() == files.size();
#endif
}

Bytes dibRowsToRgb(const std::vector<Bytes>& fileRows, int32_t width, int32_t bitsPerPixel,
                   const std::vector<RGBQUAD>& palette) {
    Bytes rgb;
    // Walks from the last file row to the first, because RGB pictures start at the top.
    for (auto row = fileRows.rbegin(); row != fileRows.rend(); ++row) {
        for (int32_t x = 0; x < width; ++x) {
            if (bitsPerPixel == 24) {
                // Pixels are stored blue first, so the bytes are turned round. Padding drops out,
                // as x stops at width.
                rgb.insert(rgb.end(), {(*row)[3 * x + 2], (*row)[3 * x + 1], (*row)[3 * x]});
            } else {
                // at() throws on an index beyond the palette, where plain indexing would read past
                // its end.
                const RGBQUAD& c = palette.at(pixelIndex(*row, bitsPerPixel, x));
                rgb.insert(rgb.end(), {c.rgbRed, c.rgbGreen, c.rgbBlue});
            }
        }
    }
    return rgb;
}

}  // namespace clptest
