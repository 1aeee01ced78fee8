#include "clp/BmpInput.h"

#include <algorithm>
#include <cstring>

#include "clp/InputFormats.h"
#include "clp/KernelBitmaps.h"
#include "clp/Report.h"
#include "host/Kernel.h"
#include "hostside/Decoder.h"
#include "hostside/BmpLayout.h"
#include "hostside/DibLayout.h"
#include "hostside/LittleEndian.h"

namespace clp {
namespace {

using hostside::le32;

using namespace hostside::bmp;
// What 3 and 4 mean depends on the header: behind an OS/2 one, 1-bit Huffman and RLE24.
constexpr uint32_t HUFFMAN_OR_BIT_FIELDS = COMPRESSION_BITFIELDS;
constexpr uint32_t RLE24_OR_JPEG = COMPRESSION_JPEG;
constexpr uint32_t EMBEDDED_PNG = COMPRESSION_PNG;

// The header fields that tell which kind of BMP this is; 0 where the header ends before.
struct BmpKind {
    uint32_t headerSize = 0;
    uint32_t dataOffset = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    uint32_t clrUsed = 0;
};

BmpKind readKind(const std::vector<uint8_t>& file) {
    BmpKind kind;
    if (file.size() < FILE_HEADER_SIZE + 4) return kind;
    kind.dataOffset = le32(file.data() + FILE_OFF_BITS);
    const uint8_t* header = file.data() + FILE_HEADER_SIZE;
    const uint32_t fieldBytes = uint32_t(std::min<size_t>(le32(header), file.size() - FILE_HEADER_SIZE));
    const hostside::DibLayout fields = hostside::readDibFields(header, fieldBytes);
    kind.headerSize = fields.headerSize;
    kind.width = fields.width;
    kind.height = fields.height;
    kind.bitCount = fields.bitCount;
    kind.compression = fields.compression;
    kind.sizeImage = fields.sizeImage;
    kind.clrUsed = fields.clrUsed;
    return kind;
}

// What the kind is called where no reader here reads it; null for the kinds that are read.
const char* unreadKind(const BmpKind& kind) {
    // At other depths these compressions in an OS/2 header are damage, which the decoder names.
    if (hostside::isOs2HeaderSize(kind.headerSize) && kind.compression == HUFFMAN_OR_BIT_FIELDS && kind.bitCount == 1)
        return "a 1-bit Huffman-coded BMP (OS/2)";
    if (hostside::isOs2HeaderSize(kind.headerSize) && kind.compression == RLE24_OR_JPEG && kind.bitCount == 24)
        return "a 24-bit run-length (RLE24) BMP (OS/2)";
    if (kind.bitCount == 64) return "a 64-bit BMP (16 bits a channel)";
    return nullptr;
}

// Compressions 3 and 4 of an OS/2 header belong to those depths only; bit fields need masks,
// which a header of fewer than 52 bytes does not hold.
std::string os2HeaderDamage(const BmpKind& kind) {
    if (!hostside::isOs2HeaderSize(kind.headerSize)) return "";
    if (kind.compression == HUFFMAN_OR_BIT_FIELDS && kind.bitCount != 1 && kind.headerSize < 52)
        return "damaged header: bit fields in a header of " + std::to_string(kind.headerSize) +
               " bytes, which holds no colour masks";
    if (kind.compression == RLE24_OR_JPEG && kind.bitCount != 24)
        return "damaged header: RLE24 compression for a " + std::to_string(kind.bitCount) + "-bit picture";
    return "";
}

// The picture kind an embedded BMP holds, or Unknown for one that holds its own pixels.
PictureKind embeddedKind(const BmpKind& kind) {
    if (kind.headerSize == CORE_HEADER_SIZE || hostside::isOs2HeaderSize(kind.headerSize)) return PictureKind::Unknown;
    if (kind.compression == RLE24_OR_JPEG) return PictureKind::Jpeg;
    if (kind.compression == EMBEDDED_PNG) return PictureKind::Png;
    return PictureKind::Unknown;
}

bool readEmbedded(const std::vector<uint8_t>& file, const BmpKind& kind, PictureKind embedded,
                  const std::string& shown, const std::string& action, BitmapDescriptor* bitmap) {
    const std::string name = pictureKindName(embedded);
    if (kind.dataOffset >= file.size()) {
        reportProblem(shown, action + ": its embedded " + name + " lies past the end of the file");
        return false;
    }
    // biSizeImage is the embedded file's length; 0 or too large, the rest of the file is.
    const size_t left = file.size() - kind.dataOffset;
    const size_t length = kind.sizeImage != 0 && kind.sizeImage <= left ? kind.sizeImage : left;
    const std::vector<uint8_t> inner(file.begin() + kind.dataOffset, file.begin() + kind.dataOffset + length);
    if (pictureKindOf(inner) != embedded) {
        reportProblem(shown, action + ": its header says it holds an embedded " + name + ", and there is none");
        return false;
    }
    Raster raster;
    std::string problem;
    if (!decodeRasterFile(embedded, inner, &raster, &problem)) {
        reportProblem(shown, action + ": its embedded " + name + " cannot be read: " + problem);
        return false;
    }
    const int32_t result = bitmapFromRaster(raster, bitmap);
    if (result != 1) reportResult(shown, "cannot prepare a bitmap of the picture", result);
    return result == 1;
}

// The file with its 2-bit indexes as 4-bit ones, which the decoder reads: each pixel's two
// bits become a nibble. A failure is the decoder's code for it.
int32_t widenTwoBitFile(const std::vector<uint8_t>& file, const BmpKind& kind, std::vector<uint8_t>* wide) {
    if (kind.width <= 0 || kind.height == INT32_MIN) return DECODE_BAD_DIMENSIONS;
    const uint32_t width = uint32_t(kind.width);
    const uint32_t height = uint32_t(kind.height < 0 ? -kind.height : kind.height);
    if (uint64_t(width) * height > kDecodeMaxPixels) return DECODE_BAD_DIMENSIONS;
    const uint32_t narrow = uint32_t(bitmapRowBytes(2, width));
    const uint32_t broad = uint32_t(bitmapRowBytes(4, width));
    // In 64 bits: a header size near 2^32 must not wrap the sum below the pixels' offset.
    const uint32_t bitCountAt = FILE_HEADER_SIZE + (kind.headerSize == CORE_HEADER_SIZE ? 10 : 14);
    if (uint64_t(kind.dataOffset) < uint64_t(FILE_HEADER_SIZE) + kind.headerSize || bitCountAt + 2 > kind.dataOffset ||
        kind.dataOffset > file.size())
        return DECODE_BAD_OFFSET;
    if (uint64_t(narrow) * height > file.size() - kind.dataOffset) return DECODE_TRUNCATED;
    wide->assign(file.begin(), file.begin() + kind.dataOffset);
    wide->resize(size_t(kind.dataOffset) + size_t(broad) * height, 0);
    (*wide)[bitCountAt] = 4;
    // A colour count of 0 means all 2^bits: for 4 bits that would be 16.
    if (kind.headerSize >= 36 && kind.clrUsed == 0) (*wide)[FILE_HEADER_SIZE + 32] = 4;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = file.data() + kind.dataOffset + size_t(y) * narrow;
        uint8_t* out = wide->data() + kind.dataOffset + size_t(y) * broad;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t index = uint8_t((in[x / 4] >> (6 - 2 * (x % 4))) & 3);
            out[x / 2] |= uint8_t(x % 2 == 0 ? index << 4 : index);
        }
    }
    return DECODE_OK;
}

// Why a run-length stream stopped, in words.
const char* damageText(int32_t result) {
    switch (result) {
    case DECODE_TRUNCATED: return "it ends early";
    case DECODE_RUN_OUTSIDE: return "a run leaves its row";
    case DECODE_DELTA_OUTSIDE: return "a jump leaves the picture";
    default: return "it cannot be decoded";
    }
}

void warnOfDamage(const std::string& shown, const BmpKind& kind, const DecodeDamage& damage) {
    const int32_t height = kind.height < 0 ? -kind.height : kind.height;
    const std::string where = damage.rowsComplete >= height
                                  ? "after the last row; the picture is whole"
                                  : "in row " + std::to_string(damage.rowsComplete + 1) + " of " +
                                        std::to_string(height) +
                                        ", counted from the bottom; the pixels from there on are left as colour 0";
    reportProblem(shown, std::string("warning: the ") + (kind.compression == COMPRESSION_RLE4 ? "RLE4" : "RLE8") +
                             " data is damaged (" + damageText(damage.result) + ") " + where);
}

}  // namespace

const char* kindLeftToTheTool(uint32_t headerSize, int32_t bitCount, uint32_t compression) {
    BmpKind kind;
    kind.headerSize = headerSize;
    kind.bitCount = bitCount;
    kind.compression = compression;
    const PictureKind embedded = embeddedKind(kind);
    if (embedded == PictureKind::Jpeg) return "an embedded JPEG";
    if (embedded == PictureKind::Png) return "an embedded PNG";
    if (bitCount == 2 && compression == 0) return "a 2-bit bitmap";
    return unreadKind(kind);
}

bool readBmpFile(const std::vector<uint8_t>& file, const std::string& shown, const std::string& action,
                 StreamDamage damagePolicy, BitmapDescriptor* bitmap) {
    const BmpKind kind = readKind(file);
    if (const char* unread = unreadKind(kind)) {
        reportProblem(shown, action + ": it is " + unread + ", which clp does not read");
        return false;
    }
    const std::string headerDamage = os2HeaderDamage(kind);
    if (!headerDamage.empty()) {
        reportProblem(shown, action + ": " + headerDamage);
        return false;
    }
    const PictureKind embedded = embeddedKind(kind);
    if (embedded != PictureKind::Unknown) return readEmbedded(file, kind, embedded, shown, action, bitmap);
    std::vector<uint8_t> wide;
    int32_t result = DECODE_OK;
    if (kind.bitCount == 2 && kind.compression == 0) result = widenTwoBitFile(file, kind, &wide);
    const std::vector<uint8_t>& decoded = wide.empty() ? file : wide;
    DecodeDamage damage = {DECODE_OK, 0};
    const auto size = uint32_t(decoded.size());
    if (result == DECODE_OK)
        result = damagePolicy == StreamDamage::Kept
                     ? decodeKeepingDamage(decoded.data(), size, bitmap, &damage)
                     : decodeFromMemory(decoded.data(), bitmap, BITMAP_DESCRIPTOR_SIZE, 0, 1, size, nullptr, nullptr);
    if (result != DECODE_OK) {
        reportResult(shown, action, result, kind.bitCount == 2 ? "in a 2-bit BMP" : "");
        return false;
    }
    if (bitmap->height <= 0) {
        reportProblem(shown, "the picture has no pixels");
        return false;
    }
    if (damage.result != DECODE_OK) warnOfDamage(shown, kind, damage);
    return true;
}

}  // namespace clp
