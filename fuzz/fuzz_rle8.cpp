// encodeRle8Row on any row. Input: one control byte (bit 0: last row; bit 1: the scratch
// allocation fails), then the row.
//
// The codes must be exactly those of the encoder's rules, the same from every scan the CPU
// runs, fit the size bound in a block of exactly that size, and come back as the row
// through a plain RLE8 reading and through the host's decodeFromMemory. A failed scratch
// allocation must leave the destination and the length untouched and give
// RC_OUT_OF_MEMORY.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Common/Layout.h"
#include "Common/Rle8Encoder.h"
#include "fuzz/FuzzSupport.h"
#include "hostside/Decoder.h"
#include "quorvel/Quorvel.h"
#include "tests/support/ReferenceRle8.h"

namespace {

using clpfuzz::require;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kUntouched = 0xEE;
constexpr size_t kLargestDecodedRow = 4096;  // rows handed to the host's decoder as well

// ---- reading the codes back

// The row a plain RLE8 reading gives, or false when the codes are not one well-formed row:
// a delta, an end code before the last two bytes, or a code running past the end.
bool readCodes(const uint8_t* codes, uint32_t size, bool lastRow, Bytes* row) {
    uint32_t at = 0;
    while (at + 2 <= size) {
        const uint8_t count = codes[at], value = codes[at + 1];
        at += 2;
        if (count > 0) {
            row->insert(row->end(), count, value);
        } else if (value == 0 || value == 1) {
            return at == size && (value == 1) == lastRow;
        } else if (value == 2) {
            return false;
        } else {
            const uint32_t padded = value + (value % 2);
            if (at + padded > size) return false;
            row->insert(row->end(), codes + at, codes + at + value);
            at += padded;
        }
    }
    return false;
}

// The row through the host's decoder: a BMP file of one 8-bit row `length` pixels wide.
Bytes decodeThroughHost(const uint8_t* codes, uint32_t size, uint32_t length) {
    const uint32_t offBits = 14 + 40 + 1024;
    Bytes bmp(offBits + size, 0);
    const uint32_t values[] = {40, length, 1};
    bmp[0] = 'B';
    bmp[1] = 'M';
    writeLe32(bmp.data(), 2, static_cast<uint32_t>(bmp.size()));
    writeLe32(bmp.data(), 10, offBits);
    for (uint32_t i = 0; i < 3; ++i) writeLe32(bmp.data(), 14 + 4 * i, values[i]);
    writeLe16(bmp.data(), 26, 1);
    writeLe16(bmp.data(), 28, 8);
    writeLe32(bmp.data(), 30, BI_RLE8);
    std::memcpy(bmp.data() + offBits, codes, size);
    BitmapDescriptor record{};
    const int32_t result = decodeFromMemory(bmp.data(), &record, BITMAP_DESCRIPTOR_SIZE, 0, 1,
                                            static_cast<uint32_t>(bmp.size()), nullptr, nullptr);
    require(result == DECODE_OK, "the host's decoder refused the encoded row");
    const uint8_t* pixels = qvBitmapRow(&record, 0);
    require(pixels != nullptr, "the host's decoder made no row");
    Bytes row(pixels, pixels + length);
    hostFreeBitmap(&record);
    return row;
}

// Every scan this CPU runs gives the same codes as the one encodeRle8Row chose, each into
// a block of exactly the bound's size.
void requireScansAgree(const uint8_t* row, uint32_t length, bool lastRow, const uint8_t* codes,
                       uint32_t encodedLength) {
    const uint32_t capacity = 2 * length + 2;
    for (Rle8Scan scan : kRle8Scans) {
        if (!rle8ScanRuns(scan)) continue;
        auto* destination = static_cast<uint8_t*>(std::malloc(capacity));
        uint32_t scanLength = 0;
        require(encodeRle8RowWith(scan, destination, row, length, &scanLength, lastRow ? 1 : 0) == RC_OK,
                "a scan failed to encode");
        require(scanLength == encodedLength && std::memcmp(destination, codes, encodedLength) == 0,
                "the scans give different codes");
        std::free(destination);
    }
}

uint32_t sizeBound(uint32_t length) { return length >= 5 ? 2 * length : 2 * length + 2; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool lastRow = (data[0] & 1) != 0;
    const bool failScratch = (data[0] & 2) != 0;
    const uint8_t* row = data + 1;
    const uint32_t length = static_cast<uint32_t>(size - 1);

    // The block is as large as the bound and no larger, so that ASan sees any overrun.
    const uint32_t capacity = 2 * length + 2;
    auto* destination = static_cast<uint8_t*>(std::malloc(capacity));
    std::memset(destination, kUntouched, capacity);
    uint32_t encodedLength = 0xEEEEEEEE;

    qvClearFaults();
    if (failScratch) qvFailAllocation(1);
    const int32_t result = encodeRle8Row(destination, row, length, &encodedLength, lastRow ? 1 : 0);
    qvClearFaults();
    clpfuzz::requireKernelClean({0, 0}, "encodeRle8Row");

    if (failScratch) {
        require(result == RC_OUT_OF_MEMORY, "a failed scratch allocation was not reported");
        require(encodedLength == 0xEEEEEEEE, "a failed encoding stored a length");
        for (uint32_t i = 0; i < capacity; ++i)
            require(destination[i] == kUntouched, "a failed encoding wrote its destination");
    } else {
        require(result == RC_OK, "encodeRle8Row failed");
        // Rows of fewer than 2 bytes are the implementer's: they only have to read back.
        if (length >= 2) {
            require(encodedLength <= sizeBound(length), "the encoding exceeds its size bound");
            const Bytes want = clptest::referenceRle8Row(row, length, lastRow);
            require(want.size() == encodedLength &&
                        std::memcmp(want.data(), destination, encodedLength) == 0,
                    "the codes differ from the encoder's rules");
        }
        require(encodedLength <= capacity, "the encoding overran its destination");
        requireScansAgree(row, length, lastRow, destination, encodedLength);
        Bytes back;
        require(readCodes(destination, encodedLength, lastRow, &back),
                "the codes are not one well-formed RLE8 row");
        require(back.size() == length && (length == 0 || std::memcmp(back.data(), row, length) == 0),
                "the row did not come back from its codes");
        if (length >= 1 && length <= kLargestDecodedRow) {
            const Bytes host = decodeThroughHost(destination, encodedLength, length);
            require(std::memcmp(host.data(), row, length) == 0,
                    "the row did not come back through the host's decoder");
        }
        clpfuzz::requireKernelClean({0, 0}, "decoding the encoded row");
    }
    std::free(destination);
    return 0;
}
