/*
 * Helpers that turn bytes into bitmaps and bitmaps back into values the host side's tests can
 * compare. A test reads a fixture or builds a BMP with bmpFile or layoutBmp, has decodeBytes
 * decode it into a record, then reads the picture through topDownPixels or hexRows. bmpFile leaves
 * the layout to the shared DIB builder, while layoutBmp writes the header fields itself, so
 * unusual header sizes can be made. Its integers are written low byte first, whatever the
 * machine's own order.
 */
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
    // The leftmost pixel is the highest bit: x = 10 reads byte 1 and shifts it right by 5.
    case 1: out.push_back((row[x / 8] >> (7 - x % 8)) & 1); break;
    case 4: out.push_back(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F); break;
    case 8: out.push_back(row[x]); break;
    case 24:
        out.push_back(row[3 * x + 2]);
        out.push_back(row[3 * x + 1]);
        out.push_back(row[3 * x]);
        break;
    case 32:
        out.insert(out.end(), {row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]});
        break;
    default: break;
    }
}

}  // namespace

Bytes topDownPixels(BitmapDescriptor* record) {
    Bytes out;
    // Counts down because row 0 is taken as the bottom of the picture; record->rowOrder is not
    // consulted.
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
        // One byte has to stand for one pixel here, so the split by width fits depths up to 8
        // bits. A width of 0 gives no pixels, and the division is never reached.
        if (i % static_cast<size_t>(record->width) == 0) rows.emplace_back();
        rows.back() += pixels[i] < 16 ? "0123456789ABCDEF"[pixels[i]] : '?';
    }
    return rows;
}

Bytes bmpFile(int32_t width, int32_t height, uint16_t bitCount, uint32_t compression,
              const Bytes& data, uint32_t colours) {
    clptest::DibFields fields = clptest::dibFields(width, height, bitCount, compression);
    fields.clrUsed = colours;
    fields.paletteEntries = colours;
    fields.pixels = data;
    return clptest::makeBmpFile(clptest::makeDib(fields), colours);
}

namespace {

void putLe32(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void putLe16(Bytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

Bytes coreHeader(const BmpPlan& plan) {
    Bytes header;
    putLe32(header, 12);
    putLe16(header, static_cast<uint32_t>(plan.width));
    putLe16(header, static_cast<uint32_t>(plan.height));
    putLe16(header, 1);
    putLe16(header, plan.bitCount);
    return header;
}

Bytes infoHeader(const BmpPlan& plan, uint32_t colours) {
    Bytes header;
    putLe32(header, plan.headerSize);
    putLe32(header, static_cast<uint32_t>(plan.width));
    putLe32(header, static_cast<uint32_t>(plan.height));
    putLe16(header, 1);
    putLe16(header, plan.bitCount);
    putLe32(header, plan.compression);
    putLe32(header, static_cast<uint32_t>(plan.data.size()));
    putLe32(header, 2835);
    putLe32(header, 2835);
    putLe32(header, colours);
    putLe32(header, 0);
    if (plan.headerSize >= 52)
        for (uint32_t mask : plan.masks) putLe32(header, mask);
    // The 40 bytes of fields are written first and then cut or padded: a size of 16 keeps the
    // size, width, height, planes and bit count.
    header.resize(plan.headerSize, 0);  // an OS/2 header ends where its size says
    return header;
}

}  // namespace

Bytes layoutBmp(const BmpPlan& plan) {
    const bool core = plan.headerSize == 12;
    const uint32_t colours = static_cast<uint32_t>(plan.palette.size() / 3);
    Bytes dib = core ? coreHeader(plan) : infoHeader(plan, colours);
    if (!core && plan.headerSize < 52)
        for (uint32_t mask : plan.masks) putLe32(dib, mask);
    // A trailing partial entry is dropped, as in the division above: 7 bytes make 2 colours.
    for (size_t i = 0; i + 2 < plan.palette.size(); i += 3) {
        dib.insert(dib.end(), plan.palette.begin() + static_cast<std::ptrdiff_t>(i),
                   plan.palette.begin() + static_cast<std::ptrdiff_t>(i + 3));
        if (!core) dib.push_back(0);
    }
    // Taken before the pixel data is appended, so it counts just the 14-byte file header, the DIB
    // header, masks and palette: 14 + 40 + 2 * 4 = 62 for two colours behind a 40-byte header
    // without masks.
    const uint32_t offBits = 14 + static_cast<uint32_t>(dib.size());
    dib.insert(dib.end(), plan.data.begin(), plan.data.end());
    Bytes file = {'B', 'M'};
    putLe32(file, 14 + static_cast<uint32_t>(dib.size()));
    putLe32(file, 0);
    putLe32(file, offBits);
    file.insert(file.end(), dib.begin(), dib.end());
    return file;
}

}  // namespace hosttest
