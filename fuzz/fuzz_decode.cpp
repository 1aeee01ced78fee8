// The host's decodeFromMemory on any BMP bytes. Input: a fault (2 bytes, FuzzSupport.h),
// then the BMP file, handed over in a block of exactly its size.
//
// A decoded picture must be what its header says (width, |height|, depth, DIB row size;
// bit-field pictures become 32 bits), every row must copy out whole, and a failure must be
// one of the decoder's codes with no image left in the record. A run-length stream must
// give the code and the pixels of a reading of it one pixel at a time. Either way the
// kernel is clean once the picture is freed. decodeKeepingDamage must agree with it, and
// keep a damaged stream's picture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "host/Kernel.h"
#include "hostside/Decoder.h"
#include "quorvel/Quorvel.h"
#include "tests/support/BytesAndPixels.h"
#include "tests/support/ReferenceRunLength.h"

namespace {

using clptest::le16;
using clptest::le32;
using clptest::rowStride;

using clpfuzz::require;

// Pictures larger than this are not run: ASan spends long on such blocks.
constexpr uint64_t kLargestPicture = 16u << 20;

struct Header {
    bool known;
    int64_t width;
    int64_t height;  // as stored: negative for a top-down picture
    uint32_t bitCount;   // as stored
    uint32_t pictureBits;  // of the decoded picture: 32 for bit fields, else as stored
    uint32_t compression;  // 0 for a core header
};

// The layouts the BMP format has: 12 bytes (core), 16 to 64 ending between two fields
// (OS/2 2.x, the 40-byte info header among them: 32-bit fields to 40, 16-bit ones to 48,
// 32-bit ones to 64; a field past a short header's end reads as 0), 108, 124.
bool isLayout(uint32_t headerSize) {
    const bool os2 = headerSize >= 16 && headerSize <= 64 &&
                     headerSize % (headerSize > 40 && headerSize <= 48 ? 2 : 4) == 0;
    return headerSize == 12 || os2 || headerSize == 108 || headerSize == 124;
}

// The bitmap header as the BMP format lays it out.
Header readHeader(const uint8_t* file, size_t size) {
    Header header{false, 0, 0, 0, 0, 0};
    if (size < 14 + 4) return header;
    const uint32_t headerSize = le32(file + 14);
    if (!isLayout(headerSize) || size < 14 + uint64_t{headerSize}) return header;
    const uint8_t* h = file + 14;
    if (headerSize == 12) {
        const uint32_t bits = le16(h + 10);
        return Header{true, le16(h + 4), le16(h + 6), bits, bits, 0};
    }
    const auto field32 = [&](uint32_t at) { return at + 4 <= headerSize ? le32(h + at) : 0u; };
    const uint32_t bits = 16 <= headerSize ? le16(h + 14) : 0;
    const uint32_t compression = field32(16);
    return Header{true, static_cast<int32_t>(field32(4)), static_cast<int32_t>(field32(8)), bits,
                  compression == 3 || compression == 6 ? 32u : bits, compression};
}

uint64_t magnitude(int64_t value) { return static_cast<uint64_t>(value < 0 ? -value : value); }

bool costly(const Header& header) {
    if (!header.known || header.width <= 0) return false;
    const uint32_t bits = header.bitCount > header.pictureBits ? header.bitCount : header.pictureBits;
    return rowStride(bits, static_cast<uint64_t>(header.width)) * magnitude(header.height) > kLargestPicture;
}

// Every row of the picture through the kernel's row access, as the filter copies them.
void copyRowsOut(BitmapDescriptor* record) {
    require(record->bytesPerRow > 0, "a decoded picture with no row size");
    std::vector<uint8_t> row(static_cast<size_t>(record->bytesPerRow));
    hostAccessBitmap(record, 0);
    for (int32_t i = 0; i < record->height; ++i) {
        const int32_t copied =
            hostGetBitmapRow(record, row.data(), i, static_cast<uint32_t>(record->bytesPerRow));
        require(copied == record->bytesPerRow, "a decoded row did not copy out whole");
    }
    hostReleaseBitmap(record, 1, 1);
}

void checkPicture(BitmapDescriptor* record, const Header& header) {
    require(header.known, "a picture decoded from an unknown header");
    require(record->width == header.width, "the decoded width is not the header's");
    require(static_cast<uint64_t>(record->height) == magnitude(header.height),
            "the decoded height is not the header's");
    require(static_cast<uint32_t>(record->bitsPerPixel) == header.pictureBits,
            "the decoded depth is not the header's");
    require(static_cast<uint64_t>(record->bytesPerRow) ==
                rowStride(header.pictureBits, static_cast<uint64_t>(header.width)),
            "the decoded row size is not a DIB row");
    require(record->rowOrder == ROW_ORDER_BOTTOM_UP && record->colourOrder == COLOUR_ORDER_BGR,
            "the decoded picture has other row or colour order codes");
    copyRowsOut(record);
}

bool isRunLength(const Header& header) {
    return (header.compression == 1 && header.bitCount == 8) || (header.compression == 2 && header.bitCount == 4);
}

// Larger pictures are only decoded: the plain reading's picture and the comparison, pixel
// by pixel, would slow the target down many times over.
constexpr uint64_t kLargestComparedPicture = 1u << 18;

// A run-length picture whose headers passed ends with the code, and holds the pixels, of a
// reading of its stream one pixel at a time.
void checkAgainstPlainReading(const uint8_t* file, size_t fileSize, const Header& header,
                              int32_t result, BitmapDescriptor* record) {
    const bool streamCode = result == DECODE_OK || result == DECODE_TRUNCATED ||
                            result == DECODE_RUN_OUTSIDE || result == DECODE_DELTA_OUTSIDE;
    if (!isRunLength(header) || !streamCode || header.height <= 0 ||
        static_cast<uint64_t>(header.width) * static_cast<uint64_t>(header.height) > kLargestComparedPicture)
        return;
    const uint32_t dataOffset = le32(file + 10);
    require(dataOffset <= fileSize, "a stream decoded from beyond the file");
    const bool nibbles = header.bitCount == 4;
    const auto width = static_cast<int32_t>(header.width), height = static_cast<int32_t>(header.height);
    const clptest::ReferencePicture want = clptest::referenceRunLengths(
        file + dataOffset, static_cast<uint32_t>(fileSize - dataOffset), width, height, nibbles);
    require(result == want.result, "the decoder's code is not the plain reading's");
    if (result != DECODE_OK) return;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = qvBitmapRow(record, y);
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t pixel = !nibbles ? row[x] : uint8_t((x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2]) & 15);
            require(pixel == want.pixels[static_cast<size_t>(y) * width + x],
                    "a decoded pixel is not the plain reading's");
        }
    }
}

// The reading that keeps damage agrees with decodeFromMemory: the same pixels where that
// succeeds (though data that ends early may count as damage there), and the same code where
// it fails, but for a damaged run-length stream, which it keeps as a picture of the
// header's size with that code as the damage.
void checkKeepingDamage(const uint8_t* file, size_t fileSize, const Header& header, int32_t result,
                        BitmapDescriptor* decoded) {
    auto* kept = static_cast<BitmapDescriptor*>(std::calloc(1, sizeof(BitmapDescriptor)));
    DecodeDamage damage{DECODE_OK, 0};
    const int32_t keptResult = decodeKeepingDamage(file, static_cast<uint32_t>(fileSize), kept, &damage);
    const bool damagedStream = isRunLength(header) && (result == DECODE_TRUNCATED || result == DECODE_RUN_OUTSIDE ||
                                                       result == DECODE_DELTA_OUTSIDE);
    if (result == DECODE_OK) {
        require(keptResult == DECODE_OK && (damage.result == DECODE_OK || damage.result == DECODE_TRUNCATED),
                "the reading that keeps damage failed where decodeFromMemory did not");
        const auto rowBytes = static_cast<size_t>((uint64_t{uint32_t(decoded->bitsPerPixel)} *
                                                   static_cast<uint32_t>(decoded->width) + 7) / 8);
        for (int32_t y = 0; qvLiveBitmapCount() == 2 && y < decoded->height; ++y)
            require(std::memcmp(qvBitmapRow(decoded, y), qvBitmapRow(kept, y), rowBytes) == 0,
                    "the reading that keeps damage gave other pixels");
    } else if (damagedStream) {
        require(keptResult == DECODE_OK && damage.result == result,
                "a damaged stream was not kept with its code as the damage");
        require(damage.rowsComplete >= 0 && static_cast<uint64_t>(damage.rowsComplete) <= magnitude(header.height),
                "the damage lies outside the picture");
        checkPicture(kept, header);
    } else {
        require(keptResult == result, "the reading that keeps damage gave another code");
    }
    if (keptResult == DECODE_OK) hostFreeBitmap(kept);
    std::free(kept);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    clpfuzz::InputReader input(data, size);
    const clpfuzz::Fault fault = clpfuzz::takeFault(input, false);
    const size_t fileSize = input.restSize();
    const Header header = readHeader(input.rest(), fileSize);
    if (costly(header)) return -1;  // kept out of the corpus

    // A block of exactly the file's size, so that ASan sees any read past its end.
    uint8_t* file = static_cast<uint8_t*>(std::malloc(fileSize == 0 ? 1 : fileSize));
    if (fileSize > 0) std::memcpy(file, input.rest(), fileSize);
    auto* record = static_cast<BitmapDescriptor*>(std::calloc(1, sizeof(BitmapDescriptor)));

    clpfuzz::armFault(fault);
    const int32_t result = decodeFromMemory(file, record, BITMAP_DESCRIPTOR_SIZE, 0, 1,
                                            static_cast<uint32_t>(fileSize), nullptr, nullptr);
    const bool fired = clpfuzz::faultFired(fault);
    qvClearFaults();

    if (!fired) checkAgainstPlainReading(file, fileSize, header, result, record);
    if (!fired) checkKeepingDamage(file, fileSize, header, result, record);
    if (result == DECODE_OK) {
        require(!fired || fault.kind != clpfuzz::FaultKind::Allocation,
                "a failed allocation was not reported");
        if (qvLiveBitmapCount() > 0) checkPicture(record, header);
        else require(header.known && header.height == 0, "only a picture of height 0 may be empty");
        hostFreeBitmap(record);
    } else {
        require(result <= DECODE_BAD_RECORD && result >= DECODE_CREATE_FAILED,
                "decodeFromMemory gave a code not its own");
        require(qvLiveBitmapCount() == 0, "a failed decoding left a picture behind");
    }
    clpfuzz::requireKernelClean({0, 0}, "decodeFromMemory");
    std::free(record);
    std::free(file);
    return 0;
}
