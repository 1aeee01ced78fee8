#include "tests/hostside/HostsideTestSupport.h"

#include "hostside/Decoder.h"
#include "quorvel/Quorvel.h"
#include "tests/support/TempFile.h"

namespace hosttest {

Bytes readFixture(const std::string& name) {
    return clptest::fileBytes(std::string(CLP_HOSTSIDE_FIXTURES) + "/" + name);
}

int32_t decodeBytes(const Bytes& file, BitmapDescriptor* record) {
    return decodeFromMemory(file.data(), record, BITMAP_DESCRIPTOR_SIZE, 0, 1,
                            static_cast<uint32_t>(file.size()), nullptr, nullptr);
}

namespace {

void appendPixel(Bytes& out, const uint8_t* row, int32_t x, int32_t bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1: out.push_back((row[x / 8] >> (7 - x % 8)) & 1); break;
    case 4: out.push_back(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F); break;
    case 8: out.push_back(row[x]); break;
    case 24:
        out.push_back(row[3 * x + 2]);
        out.push_back(row[3 * x + 1]);
        out.push_back(row[3 * x]);
        break;
    default: break;
    }
}

}  // namespace

Bytes topDownPixels(BitmapDescriptor* record) {
    Bytes out;
    for (int32_t y = record->height - 1; y >= 0; --y) {
        const uint8_t* row = qvBitmapRow(record, y);
        if (row == nullptr) return Bytes();
        for (int32_t x = 0; x < record->width; ++x) appendPixel(out, row, x, record->bitsPerPixel);
    }
    return out;
}

std::vector<std::string> hexRows(BitmapDescriptor* record) {
    const Bytes pixels = topDownPixels(record);
    std::vector<std::string> rows;
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (i % static_cast<size_t>(record->width) == 0) rows.emplace_back();
        rows.back() += pixels[i] < 16 ? "0123456789ABCDEF"[pixels[i]] : '?';
    }
    return rows;
}

Bytes bmpFile(int32_t width, int32_t height, uint16_t bitCount, uint32_t compression,
              const Bytes& data, uint32_t colours) {
    clptest::DibFields fields;
    fields.width = width;
    fields.height = height;
    fields.bitCount = bitCount;
    fields.compression = compression;
    fields.clrUsed = colours;
    fields.paletteEntries = colours;
    fields.pixels = data;
    return clptest::makeBmpFile(clptest::makeDib(fields), colours);
}

}  // namespace hosttest
