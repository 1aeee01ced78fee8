/*
 * Turns the raw bytes of a bitmap header into a DibLayout, so that callers work with offsets and
 * counts instead of header sizes. readDibLayout settles how many header bytes count, reads the
 * fields, then places the masks, counts the colours and adds up the offsets, each step using what
 * the one before stored. Both readings share that path and differ in the accepted sizes, the mask
 * rule and the colour count. readDibMasks runs afterwards on the finished layout and fetches the
 * mask values.
 */
#include "hostside/DibLayout.h"

#include <algorithm>

#include "hostside/BmpLayout.h"
#include "hostside/LittleEndian.h"

namespace hostside {
namespace {

using namespace bmp;

// The first 40 bytes' fields that the filter still reads of a header that short.
constexpr uint32_t kShortestFilterHeader = 16;

// A field counts only when it fits whole: with 18 field bytes, the one at 16 would need 20 and
// reads as 0.
uint32_t field32(const uint8_t* header, uint32_t fieldBytes, uint32_t at) {
    return at + 4 <= fieldBytes ? le32(header + at) : 0;
}

uint16_t field16(const uint8_t* header, uint32_t fieldBytes, uint32_t at) {
    return at + 2 <= fieldBytes ? le16(header + at) : 0;
}

bool hasBitFieldCompression(uint32_t compression) {
    return compression == COMPRESSION_BITFIELDS || compression == COMPRESSION_ALPHABITFIELDS;
}

// The filter reads a core header whole, any other as far as 40 bytes, a size below 16 as 40.
void sizeAsTheFilter(DibLayout* layout) {
    if (!layout->core && layout->headerSize < kShortestFilterHeader) layout->headerSize = INFO_HEADER_SIZE;
    // headerSize keeps its full value, so a 124-byte header has 40 bytes read while its colour
    // table is still placed behind all 124.
    layout->fieldBytes = layout->core ? CORE_HEADER_SIZE : std::min<uint32_t>(layout->headerSize, INFO_HEADER_SIZE);
}

MaskPlace placeMasks(const DibLayout& layout, DibReading reading) {
    if (!hasBitFieldCompression(layout.compression)) return MaskPlace::None;
    const uint32_t size = layout.headerSize;
    // Tested before the Huffman case, so a 1-bit picture with compression 3 behind a 40-byte
    // header still gets masks.
    if (size == INFO_HEADER_SIZE) return MaskPlace::Behind;
    if (reading == DibReading::Published) return dibHeaderHoldsMasks(size) ? MaskPlace::Inside : MaskPlace::Missing;
    const bool huffman = layout.compression == COMPRESSION_BITFIELDS && layout.bitCount == 1 && size < MASKS_IN_HEADER;
    if (huffman) return MaskPlace::None;
    return size >= MASKS_IN_HEADER ? MaskPlace::Inside : MaskPlace::Missing;
}

uint32_t maskCountOf(const DibLayout& layout) {
    if (layout.masks == MaskPlace::Behind) return layout.compression == COMPRESSION_ALPHABITFIELDS ? 4 : 3;
    // The size alone decides here: a 52-byte header gives 3 even for COMPRESSION_ALPHABITFIELDS,
    // and alpha then stays 0, meaning opaque.
    return layout.headerSize >= ALPHA_MASK_IN_HEADER ? 4 : 3;
}

bool isIndexed(int32_t bitCount) { return bitCount >= 1 && bitCount <= 8; }

// Published: biClrUsed when set, at most 2^bits, else 2^bits; none above 8 bits.
uint32_t publishedColourCount(const DibLayout& layout) {
    if (!isIndexed(layout.bitCount)) return 0;
    const uint32_t indexable = 1u << layout.bitCount;
    return layout.clrUsed != 0 ? std::min(layout.clrUsed, indexable) : indexable;
}

// As the filter sizes a colour table. Depth 0 is a picture embedded whole (BI_JPEG,
// BI_PNG), with no table of its own.
int32_t filterColourCount(DibLayout* layout) {
    const uint32_t used = layout->clrUsed;
    if (isIndexed(layout->bitCount)) {
        if (used > (1u << layout->bitCount)) return DIB_LAYOUT_TOO_MANY_COLOURS;
        layout->colourCount = used != 0 ? used : 1u << layout->bitCount;
        return DIB_LAYOUT_OK;
    }
    // 0x10005 gives 5 entries; 40000 turns negative as 16 bits and gives none.
    const int16_t low = int16_t(uint16_t(used));
    layout->colourCount = low > 0 ? uint32_t(low) : 0;
    return DIB_LAYOUT_OK;
}

void placeColourTable(DibLayout* layout) {
    // Only masks behind the header move the table, as headerSize already covers those inside. A
    // 40-byte header with 3 masks puts it at 52; a core header with 256 colours puts the pixels at
    // 12 + 768 = 780.
    const uint64_t masksBehind = layout->masks == MaskPlace::Behind ? 4 * layout->maskCount : 0;
    layout->colourTableOffset = uint64_t(layout->headerSize) + masksBehind;
    layout->pixelOffset = layout->colourTableOffset + uint64_t(layout->colourEntrySize) * layout->colourCount;
}

}  // namespace

// An OS/2 2.x header may stop after any of its fields: 32-bit ones up to byte 40, four
// 16-bit ones to 48, 32-bit ones again to 64. A size inside a field is no such header.
bool dibHeaderSizeIsKnown(uint32_t size) {
    if (size == CORE_HEADER_SIZE || size == V4_HEADER_SIZE || size == V5_HEADER_SIZE) return true;
    if (size < OS2_SHORTEST_HEADER || size > OS2_LONGEST_HEADER) return false;
    const bool shortFields = size > INFO_HEADER_SIZE && size <= OS2_SHORT_FIELDS_END;
    return size % (shortFields ? 2 : 4) == 0;
}

bool dibHeaderHoldsMasks(uint32_t size) {
    return size == INFO_HEADER_SIZE || size == MASKS_IN_HEADER || size == ALPHA_MASK_IN_HEADER ||
           size == V4_HEADER_SIZE || size == V5_HEADER_SIZE;
}

bool isOs2HeaderSize(uint32_t size) {
    // Tests the range, not the field boundaries: 39 passes here, though dibHeaderSizeIsKnown
    // refuses it.
    return size >= OS2_SHORTEST_HEADER && size <= OS2_LONGEST_HEADER && !dibHeaderHoldsMasks(size);
}

DibLayout readDibFields(const uint8_t* header, uint32_t fieldBytes) {
    DibLayout layout{};
    layout.headerSize = le32(header);
    layout.fieldBytes = fieldBytes;
    layout.core = layout.headerSize == CORE_HEADER_SIZE;
    layout.colourEntrySize = layout.core ? 3 : 4;
    if (layout.core) {
        // The 16-bit values widen unsigned, so a core height is never negative. Compression and
        // clrUsed stay 0, which later means no masks and a full colour table.
        layout.width = field16(header, fieldBytes, 4);
        layout.height = field16(header, fieldBytes, 6);
        layout.bitCount = field16(header, fieldBytes, 10);
        return layout;
    }
    layout.width = int32_t(field32(header, fieldBytes, 4));
    layout.height = int32_t(field32(header, fieldBytes, 8));
    layout.bitCount = field16(header, fieldBytes, 14);
    layout.compression = field32(header, fieldBytes, 16);
    layout.sizeImage = field32(header, fieldBytes, 20);
    layout.clrUsed = field32(header, fieldBytes, 32);
    return layout;
}

int32_t readDibLayout(const uint8_t* header, size_t available, DibReading reading, DibLayout* layout) {
    *layout = DibLayout{};
    if (header == nullptr || available < 4) return DIB_LAYOUT_NO_HEADER;
    layout->headerSize = le32(header);
    layout->core = layout->headerSize == CORE_HEADER_SIZE;
    if (reading == DibReading::Published) {
        if (!dibHeaderSizeIsKnown(layout->headerSize)) return DIB_LAYOUT_UNKNOWN_HEADER;
        layout->fieldBytes = layout->headerSize;
    } else {
        sizeAsTheFilter(layout);
    }
    // readDibFields has no length check of its own, so this must come first.
    if (available < layout->fieldBytes) return DIB_LAYOUT_HEADER_CUT;
    // readDibFields stores the size found in the bytes again; without this copy, a stored 8 would
    // replace the 40 chosen for it.
    const uint32_t headerSize = layout->headerSize;
    *layout = readDibFields(header, layout->fieldBytes);
    layout->headerSize = headerSize;
    layout->masks = placeMasks(*layout, reading);
    layout->maskCount = layout->masks == MaskPlace::None ? 0 : maskCountOf(*layout);
    if (reading == DibReading::Published) {
        layout->colourCount = publishedColourCount(*layout);
    } else {
        const int32_t counted = filterColourCount(layout);
        // Both offsets are still 0 on this return.
        if (counted != DIB_LAYOUT_OK) return counted;
    }
    placeColourTable(layout);
    return DIB_LAYOUT_OK;
}

int32_t readDibMasks(const uint8_t* header, size_t available, const DibLayout& layout, ChannelMasks* masks) {
    *masks = defaultChannelMasks(layout.bitCount);
    if (layout.masks == MaskPlace::None) return DIB_LAYOUT_OK;
    if (layout.masks == MaskPlace::Missing) return DIB_LAYOUT_NO_MASKS;
    // One offset serves both places, since masks behind a 40-byte header and masks inside a longer
    // one start at byte 40. Three masks need 52 bytes, more than the 40 readDibLayout may have
    // checked.
    if (available < INFO_HEADER_SIZE + 4 * layout.maskCount) return DIB_LAYOUT_MASKS_CUT;
    uint32_t read[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < layout.maskCount; ++i) read[i] = le32(header + INFO_HEADER_SIZE + 4 * i);
    *masks = ChannelMasks{read[0], read[1], read[2], read[3]};
    return DIB_LAYOUT_OK;
}

}  // namespace hostside
