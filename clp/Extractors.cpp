/*
 * Turns the entries of a clipboard file into files, pictures or one-line notes. findExtractor
 * picks a row of one table by format id or registered name, and runExtractor reads the entry's
 * payload where the row asks for it, then calls the reader the caller chose from that row. The
 * readers are thin: they pass the payload to decoders that take a pointer and a size, and put the
 * result in the bytes, picture, drawing or note of Extracted. A reader that fails returns false
 * and mostly says why in problem, worded to follow the entry's name. The decoders check lengths
 * before they index, so the order of their checks matters.
 */
#include "clp/Extractors.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "clp/KernelBitmaps.h"
#include "clp/TextEntries.h"
#include "host/Kernel.h"
#include "hostside/Decoder.h"
#include "hostside/LittleEndian.h"

namespace clp {
namespace {

using hostside::le16;
using hostside::le32;

std::string bytesText(uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// --- text ---------------------------------------------------------------------------------

// CF_DSPTEXT is an owner's text in the ANSI code page, as CF_TEXT is.
bool readText(const ExtractSource& source, Extracted* out, std::string*) {
    const uint32_t id = source.entry->formatId == FORMAT_DSPTEXT ? uint32_t(FORMAT_TEXT) : source.entry->formatId;
    const std::string text = textAsUtf8(source.payload->data(), source.payload->size(), id, false);
    out->bytes.assign(text.begin(), text.end());
    return true;
}

// --- palettes -----------------------------------------------------------------------------

constexpr size_t kLogPaletteHead = 4;  // palVersion, palNumEntries

// The 16 colours of a VGA screen under Windows, by colour index as Windows numbers them
// (bit 0 red, bit 1 green, bit 2 blue, bit 3 bright); four planes of 1 bit give an index's
// bits in plane order.
const uint8_t kVgaColours[16][3] = {
    {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},   {0, 0, 128},   {128, 0, 128},
    {0, 128, 128},   {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};

// The 20 colours Windows reserves on a 256-colour screen, the first ten and the last ten.
const uint8_t kStaticColours[20][3] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

// A 256-colour screen's palette with no program's colours realized in it: the 20 colours
// Windows reserves at both ends; the entries between, which Windows leaves to programs, a
// 6 x 6 x 6 colour cube and 20 greys, so that a picture without a palette keeps its shapes.
void defaultScreenPalette(std::vector<uint8_t>* rgb) {
    // The layout adds up to 256 entries: 10 reserved, 216 of the cube, 20 greys, 10 reserved.
    rgb->assign(3 * 256, 0);
    for (int i = 0; i < 10; ++i) {
        std::memcpy(&(*rgb)[3 * i], kStaticColours[i], 3);
        // The second ten land on entries 246 to 255: i = 0 puts colour 10 at 246, and i = 9 puts
        // white at 255.
        std::memcpy(&(*rgb)[3 * (246 + i)], kStaticColours[10 + i], 3);
    }
    int at = 10;
    // The cube takes entries 10 to 225, blue changing fastest. Steps of 51 reach exactly 255 at
    // the sixth level (51 * 5).
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b, ++at) {
                (*rgb)[3 * at] = uint8_t(51 * r);
                (*rgb)[3 * at + 1] = uint8_t(51 * g);
                (*rgb)[3 * at + 2] = uint8_t(51 * b);
            }
    // The cube leaves at = 226, so grey runs from 1 to 20 and the levels from 12 to 240. Black and
    // white are in the reserved colours already.
    for (int grey = 1; at < 246; ++at, ++grey) std::memset(&(*rgb)[3 * at], 12 * grey, 3);
}

bool readPalette(const ExtractSource& source, Extracted* out, std::string* problem) {
    std::string gpl;
    // The name goes into a line of the palette's text, so it is passed through extractedName,
    // which leaves no line break in it. The entry's index tells apart palettes whose format names
    // are the same.
    if (!paletteAsGpl(source.payload->data(), source.payload->size(), extractedName(*source.entry) + "-" +
                      std::to_string(source.entry->index), &gpl, problem))
        return false;
    out->bytes.assign(gpl.begin(), gpl.end());
    return true;
}

// --- bitmaps ------------------------------------------------------------------------------

// A device-dependent bitmap's record: Windows 3.x's BITMAP of 16-bit fields, or the 32-bit
// fields an NT file may give it.
struct DeviceBitmap {
    // Also the offset of the first row within the payload, so it must match the layout the other
    // fields were read from.
    size_t recordSize = 0;
    // Signed, so that a negative size in the record is seen as such and refused by checkShape
    // instead of becoming a huge count.
    int32_t width = 0;
    int32_t height = 0;
    // The length of one row of one plane, padding included; it may be more than the pixels need.
    uint32_t widthBytes = 0;
    uint32_t planes = 0;
    uint32_t bitsPixel = 0;
};

// Type, width, height and row length of 2 bytes each, planes and bits of 1 byte each, and a 4-byte
// pointer that means nothing in a file and is not read.
constexpr size_t kShortRecord = 14;
// Type, width, height and row length of 4 bytes each, planes and bits of 2 bytes each, and again a
// 4-byte pointer that is not read.
constexpr size_t kLongRecord = 24;

// The caller must have checked that recordSize bytes are there. Any size other than the short one
// is read as the long layout.
DeviceBitmap readRecord(const uint8_t* at, size_t recordSize) {
    DeviceBitmap bitmap;
    bitmap.recordSize = recordSize;
    if (recordSize == kShortRecord) {
        // The cast to int16_t keeps the sign: a stored 0xFFFF becomes -1, not 65535.
        bitmap.width = int16_t(le16(at + 2));
        bitmap.height = int16_t(le16(at + 4));
        bitmap.widthBytes = le16(at + 6);
        bitmap.planes = at[8];
        bitmap.bitsPixel = at[9];
    } else {
        bitmap.width = int32_t(le32(at + 4));
        bitmap.height = int32_t(le32(at + 8));
        bitmap.widthBytes = le32(at + 12);
        bitmap.planes = le16(at + 16);
        bitmap.bitsPixel = le16(at + 18);
    }
    return bitmap;
}

// Below 2^63 for any record (rows below 2^31, a row below 2^32 bytes); with the planes it
// may not be, and is then as many as no entry holds.
uint64_t rowsBytes(const DeviceBitmap& bitmap) {
    // A height of zero or less counts as no rows, so such a record can still fit its entry by
    // length; checkShape refuses it afterwards.
    const uint64_t rows = bitmap.height > 0 ? uint64_t(bitmap.height) : 0;
    const uint64_t plane = rows * bitmap.widthBytes;
    // Dividing first finds an overflow before it happens. A wrapped product could be small enough
    // to pass for a length that fits.
    return bitmap.planes != 0 && plane > UINT64_MAX / bitmap.planes ? UINT64_MAX : plane * bitmap.planes;
}

// A 0xC350 file's record is the short one; an NT file's is the one whose record and rows
// are exactly the entry's length.
bool chooseRecord(const uint8_t* payload, size_t size, FileKind kind, DeviceBitmap* bitmap, std::string* problem) {
    // Both layouts need at least this much, and the subtraction of kShortRecord further down would
    // wrap for a smaller size.
    if (size < kShortRecord) {
        *problem = "its " + bytesText(size) + " end inside the 14-byte bitmap record";
        return false;
    }
    if (kind == FileKind::Windows3) {
        *bitmap = readRecord(payload, kShortRecord);
        // Bytes left over after the rows are accepted here, unlike in the exact match below, since
        // the layout is already known from the file's kind.
        if (rowsBytes(*bitmap) <= size - kShortRecord) return true;
        *problem = "its " + bytesText(size) + " end before the " + std::to_string(bitmap->height) + " rows of " +
                   bytesText(bitmap->widthBytes) + " a plane its record gives (" +
                   std::to_string(bitmap->planes) + " planes) do";
        return false;
    }
    // A layout longer than the entry is skipped and leaves its total at 0, which is then the
    // number the message shows.
    uint64_t totals[2] = {0, 0};
    const size_t layouts[2] = {kLongRecord, kShortRecord};
    // The long record is tried first and wins if both should fit. For 10 rows of 4 bytes in one
    // plane, 64 bytes mean the long record (24 + 40) and 54 the short one (14 + 40).
    for (int i = 0; i < 2; ++i) {
        if (size < layouts[i]) continue;
        *bitmap = readRecord(payload, layouts[i]);
        // The cap leaves room for the record's own length, so that the sum ends at UINT64_MAX at
        // most and cannot wrap round to a small number equal to size.
        totals[i] = std::min<uint64_t>(rowsBytes(*bitmap), UINT64_MAX - layouts[i]) + layouts[i];
        if (totals[i] == size) return true;
    }
    *problem = "its " + bytesText(size) + " are neither a 24-byte bitmap record with its rows (" +
               std::to_string(totals[0]) + ") nor a 14-byte one with its rows (" + std::to_string(totals[1]) + ")";
    return false;
}

// What passes here has a positive width and height, rows long enough for their pixels and a depth
// that copyPlanes has a branch for. copyPlanes relies on all of this and tests none of it again.
bool checkShape(const DeviceBitmap& bitmap, std::string* problem) {
    // Both factors come from fields of 16 bits or fewer, so the product fits in 32 bits.
    const uint32_t depth = bitmap.planes * bitmap.bitsPixel;
    // Sixteen colours may come as four planes of 1 bit or one plane of 4 bits. Both have depth 4,
    // so the shape has to be judged by the two numbers and not by their product.
    const bool planar = bitmap.planes == 4 && bitmap.bitsPixel == 1;
    const bool packed = bitmap.planes == 1 && (bitmap.bitsPixel == 1 || bitmap.bitsPixel == 4 || bitmap.bitsPixel == 8 ||
                                               bitmap.bitsPixel == 16 || bitmap.bitsPixel == 24 ||
                                               bitmap.bitsPixel == 32);
    if (!planar && !packed) {
        *problem = "its record gives " + std::to_string(bitmap.planes) + " planes of " +
                   std::to_string(bitmap.bitsPixel) + " bits, which no screen's bitmap has";
        return false;
    }
    if (bitmap.width <= 0 || bitmap.height <= 0) {
        *problem = "its record gives " + std::to_string(bitmap.width) + " x " + std::to_string(bitmap.height) +
                   " pixels: there are none to write";
        return false;
    }
    // Rounded up to whole bytes: 10 pixels of 1 bit need (10 + 7) / 8 = 2 bytes. The 64-bit
    // product keeps a large width from wrapping.
    const uint64_t needed = (uint64_t(bitmap.width) * bitmap.bitsPixel + 7) / 8;
    if (bitmap.widthBytes < needed) {
        *problem = "its rows of " + bytesText(bitmap.widthBytes) + " are shorter than " + std::to_string(bitmap.width) +
                   " pixels of " + std::to_string(bitmap.bitsPixel) + " bits (" + bytesText(needed) + ")";
        return false;
    }
    // These are the bytes copyPlanes writes for a pixel: one index up to 8 bits, or red, green and
    // blue above that.
    const uint32_t pixelBytes = depth <= 8 ? 1 : 3;
    if (!rasterSizeIsAllowed(uint32_t(bitmap.width), uint32_t(bitmap.height), pixelBytes)) {
        *problem = "the picture, " + rasterLimitText(uint32_t(bitmap.width), uint32_t(bitmap.height), pixelBytes);
        return false;
    }
    return true;
}

// The leftmost pixel is the highest bit of its byte: x = 0 is bit 7 of byte 0, and x = 10 is bit 5
// of byte 1.
uint32_t bitAt(const uint8_t* row, uint32_t x) { return (row[x / 8] >> (7 - x % 8)) & 1u; }

// Needs a record that passed chooseRecord and checkShape, and a raster already shaped to its size.
// Rows are copied in stored order, the first one at the top.
void copyPlanes(const uint8_t* rows, const DeviceBitmap& bitmap, Raster* raster) {
    const uint32_t width = uint32_t(bitmap.width);
    // Scratch space for one row of 16-bit or 32-bit pixels, unpacked to four bytes each; it stays
    // empty for indexed depths.
    std::vector<uint8_t> bgra(bitmap.bitsPixel > 8 ? 4 * size_t(width) : 0);
    const ChannelMasks masks = defaultChannelMasks(int32_t(bitmap.bitsPixel));
    for (int32_t y = 0; y < bitmap.height; ++y) {
        // The planes alternate row by row, so a picture row spans widthBytes * planes bytes. With
        // rows of 2 bytes and 4 planes, picture row 3 begins at byte 24 and its plane 2 at byte
        // 28.
        const uint8_t* row = rows + size_t(y) * bitmap.widthBytes * bitmap.planes;
        uint8_t* out = &raster->pixels[size_t(y) * width * size_t(bytesPerPixel(*raster))];
        for (uint32_t x = 0; x < width; ++x) {
            if (bitmap.planes == 4) {
                uint32_t index = 0;
                // Plane 0 gives bit 0 of the index. A pixel set in planes 0 and 3 gets 1 + 8 = 9,
                // the bright red of kVgaColours.
                for (uint32_t plane = 0; plane < 4; ++plane) index |= bitAt(row + plane * bitmap.widthBytes, x) << plane;
                out[x] = uint8_t(index);
            } else if (bitmap.bitsPixel == 1) {
                out[x] = uint8_t(bitAt(row, x));
            } else if (bitmap.bitsPixel == 4) {
                // The left pixel of each pair is the high half of the byte: 0x3A gives 3 and then
                // 10.
                out[x] = uint8_t(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F);
            } else if (bitmap.bitsPixel == 8) {
                out[x] = row[x];
            } else if (bitmap.bitsPixel == 24) {
                // Stored as blue, green, red; the raster takes red first.
                out[3 * x] = row[3 * x + 2];
                out[3 * x + 1] = row[3 * x + 1];
                out[3 * x + 2] = row[3 * x];
            }
        }
        // No branch above wrote anything for 16 and 32 bits, because those are unpacked a whole
        // row at a time. The other depths are finished here.
        if (bitmap.bitsPixel != 16 && bitmap.bitsPixel != 32) continue;
        // Their bits as the format's defaults give them: 5-5-5, and blue, green, red, unused.
        unpackBitFieldRow(row, int32_t(bitmap.bitsPixel), int32_t(width), masks, bgra.data());
        // The fourth byte of each unpacked pixel is dropped: a device bitmap's raster has three
        // channels.
        for (uint32_t x = 0; x < width; ++x) {
            out[3 * x] = bgra[4 * x + 2];
            out[3 * x + 1] = bgra[4 * x + 1];
            out[3 * x + 2] = bgra[4 * x];
        }
    }
}

// Runs after shapeRaster, whose palette it fills in place for depths 1 and 4. Depths above 8 hold
// their own colours and are left alone. A note is set only for 8 bits, where the colours come from
// outside the bitmap.
void setColours(const DeviceBitmap& bitmap, const std::vector<uint8_t>* palette, Raster* raster, std::string* note) {
    const uint32_t depth = bitmap.planes * bitmap.bitsPixel;
    if (depth == 1) {
        std::memset(&raster->palette[3], 255, 3);  // 0 black, 1 white
    } else if (depth == 4) {
        for (int i = 0; i < 16; ++i) std::memcpy(&raster->palette[3 * i], kVgaColours[i], 3);
    } else if (depth == 8) {
        std::vector<uint8_t> rgb;
        // A palette that cannot be read does not fail the bitmap. Its reason is dropped, and the
        // note says that the default colours were used.
        std::string ignored;
        const bool own = palette != nullptr && readLogPalette(palette->data(), palette->size(), &rgb, &ignored);
        if (own) {
            // A stored palette may count up to 65535 colours, but an 8-bit pixel can reach 256, so
            // the rest is cut off before the copy. A shorter palette fills the first entries and
            // leaves the others as they were.
            rgb.resize(std::min<size_t>(rgb.size(), 3 * 256));
            std::copy(rgb.begin(), rgb.end(), raster->palette.begin());
            *note = "its 8-bit colours are those of the file's CF_PALETTE";
        } else {
            defaultScreenPalette(&rgb);
            raster->palette = rgb;
            *note = std::string("its 8-bit colours are those of Windows' default 256-colour screen palette (") +
                    (palette != nullptr ? "the file's CF_PALETTE cannot be read" : "the file has no CF_PALETTE") +
                    ")";
        }
    }
}

bool readBitmap(const ExtractSource& source, Extracted* out, std::string* problem) {
    // Set before the decoding, so the caller knows a picture was meant even when this fails.
    out->isPicture = true;
    return readDeviceBitmap(source.payload->data(), source.payload->size(), source.kind, source.palette,
                            &out->picture, &out->note, problem);
}

// Declared ahead because readDib passes on to it the bitmaps it does not decode itself.
bool loadDib(const ExtractSource& source, Extracted* out, std::string* problem);

// A CF_DIBV5 is a CF_DIB with a V5 header, and is loaded as one.
bool readDib(const ExtractSource& source, Extracted* out, std::string* problem) {
    out->isPicture = true;
    DibFacts facts;
    if (!readEntryDibFacts(*source.file, *source.entry, &facts, problem)) return false;
    // Compression 0 is plain pixels; bit fields are plain pixels too, with the channel masks
    // given. In both cases the rows can be read directly.
    const bool stored = facts.compression == 0 || facts.bitFields;
    // 32-bit pixels may carry alpha, which decodeDib32 keeps as a fourth channel. Every other kind
    // goes through the caller's loader.
    if (facts.bitCount == 32 && stored) {
        // The table rows for these formats do not ask for the payload, so source.payload is empty
        // here and the bytes are read only on this path.
        std::vector<uint8_t> payload;
        return readPayload(*source.file, *source.entry, &payload, problem) &&
               decodeDib32(payload.data(), payload.size(), facts, &out->picture, problem);
    }
    return loadDib(source, out, problem);
}

// As `load --entry` loads it: a 32-bit one laid over white too.
bool loadDib(const ExtractSource& source, Extracted* out, std::string* problem) {
    out->isPicture = true;
    if (!source.loadBitmap) {
        *problem = "no bitmap loader was given";
        return false;
    }
    // A copy, so that the changed format id does not reach the caller's entry.
    DirectoryEntry asDib = *source.entry;
    asDib.formatId = FORMAT_DIB;
    // The loader is not handed problem, so older text is cleared first and cannot be taken for the
    // loader's reason.
    problem->clear();
    return source.loadBitmap(asDib, &out->picture);
}

// --- dropped files, locales, registered formats --------------------------------------------

bool readDroppedFiles(const ExtractSource& source, Extracted* out, std::string* problem) {
    std::string names;
    if (!droppedFileNames(source.payload->data(), source.payload->size(), &names, problem)) return false;
    out->bytes.assign(names.begin(), names.end());
    return true;
}

// Leaves out->bytes alone: the result is the note, and the table row has no file extension.
bool readLocale(const ExtractSource& source, Extracted* out, std::string* problem) {
    std::string text;
    if (!localeText(source.payload->data(), source.payload->size(), &text, problem)) return false;
    out->note = "locale " + text;
    return true;
}

// The prefix is measured with strlen, so it cannot contain a NUL. Bytes shorter than the prefix do
// not match.
bool startsWith(const std::vector<uint8_t>& bytes, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return bytes.size() >= n && std::memcmp(bytes.data(), prefix, n) == 0;
}

// An SVG document: an XML text (a byte-order mark and blanks before it allowed) with an
// <svg element early on.
bool looksLikeSvg(const std::vector<uint8_t>& bytes) {
    size_t at = startsWith(bytes, "\xEF\xBB\xBF") ? 3 : 0;
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n')) ++at;
    // Anything but markup after the blanks is refused at once. Text in UTF-16 fails here too, as
    // its first byte is not '<'.
    if (at >= bytes.size() || bytes[at] != '<') return false;
    // The search covers 4096 bytes from the first '<', which leaves room for an XML declaration, a
    // comment or a document type before the element.
    const size_t end = std::min<size_t>(bytes.size(), at + 4096);
    static const char kSvg[] = "<svg";
    // The length 4 leaves out the literal's closing NUL. If fewer than four bytes remain, search
    // returns the end and the answer is no.
    return std::search(bytes.begin() + long(at), bytes.begin() + long(end), kSvg, kSvg + 4) != bytes.begin() + long(end);
}

// The caller makes the test and passes its result; kind completes the message. The payload is
// copied whole, with any bytes that follow the file's own end.
bool keepIfSigned(const ExtractSource& source, bool signedAs, const char* kind, Extracted* out, std::string* problem) {
    if (!signedAs) {
        *problem = std::string("its bytes do not begin as ") + kind + " does";
        return false;
    }
    out->bytes = *source.payload;
    return true;
}

bool readPng(const ExtractSource& source, Extracted* out, std::string* problem) {
    return keepIfSigned(source, startsWith(*source.payload, "\x89PNG\r\n\x1A\n"), "a PNG file", out, problem);
}
bool readJpeg(const ExtractSource& source, Extracted* out, std::string* problem) {
    return keepIfSigned(source, startsWith(*source.payload, "\xFF\xD8\xFF"), "a JPEG file", out, problem);
}
bool readGif(const ExtractSource& source, Extracted* out, std::string* problem) {
    const bool gif = startsWith(*source.payload, "GIF87a") || startsWith(*source.payload, "GIF89a");
    return keepIfSigned(source, gif, "a GIF file", out, problem);
}
bool readBmp(const ExtractSource& source, Extracted* out, std::string* problem) {
    return keepIfSigned(source, startsWith(*source.payload, "BM"), "a BMP file", out, problem);
}
bool readSvg(const ExtractSource& source, Extracted* out, std::string* problem) {
    return keepIfSigned(source, looksLikeSvg(*source.payload), "an SVG document", out, problem);
}

// A registered picture decoded by the host's reader for its kind, which it must be: its
// first bytes say so. The decoders are the host's, so that these rows stay portable.
bool decodeStored(const ExtractSource& source, bool signedAs, const char* kind, Extracted* out, std::string* problem) {
    out->isPicture = true;
    // The signature is tested before the decoder's presence, so wrong bytes are reported as such
    // even where no decoder was given.
    if (!signedAs) {
        *problem = std::string("its bytes do not begin as ") + kind + " does";
        return false;
    }
    if (!source.decodePicture) {
        *problem = "no picture decoder was given";
        return false;
    }
    problem->clear();
    return source.decodePicture(*source.payload, &out->picture, problem);
}

bool isGif(const std::vector<uint8_t>& bytes) { return startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a"); }

bool decodePng(const ExtractSource& source, Extracted* out, std::string* problem) {
    return decodeStored(source, startsWith(*source.payload, "\x89PNG\r\n\x1A\n"), "a PNG file", out, problem);
}
bool decodeJpegEntry(const ExtractSource& source, Extracted* out, std::string* problem) {
    return decodeStored(source, startsWith(*source.payload, "\xFF\xD8\xFF"), "a JPEG file", out, problem);
}
bool decodeGifEntry(const ExtractSource& source, Extracted* out, std::string* problem) {
    return decodeStored(source, isGif(*source.payload), "a GIF file", out, problem);
}
bool decodeBmpEntry(const ExtractSource& source, Extracted* out, std::string* problem) {
    return decodeStored(source, startsWith(*source.payload, "BM"), "a BMP file", out, problem);
}

// Rich text ends at the NUL that ends clipboard text.
bool readRtf(const ExtractSource& source, Extracted* out, std::string* problem) {
    if (!keepIfSigned(source, startsWith(*source.payload, "{\\rtf"), "rich text", out, problem)) return false;
    // Without a NUL, find returns the end and the length stays as it is. Of 10 bytes with a NUL at
    // index 7, the first 7 are kept.
    out->bytes.resize(size_t(std::find(out->bytes.begin(), out->bytes.end(), 0) - out->bytes.begin()));
    return true;
}

// Succeeds for any payload: header offsets that cannot be used are reported in the note and do not
// fail the entry.
bool readHtml(const ExtractSource& source, Extracted* out, std::string*) {
    htmlDocument(source.payload->data(), source.payload->size(), &out->bytes, &out->note);
    return true;
}

// A metafile as other programs open it (a Windows metafile behind a placeable header, an
// enhanced one as stored) and, where the tool draws, its SVG drawing beside it; a drawing
// that fails is said, and the metafile written all the same.
bool readMetafile(const ExtractSource& source, Extracted* out, std::string* problem) {
    MetafileEntry metafile;
    if (!readMetafileEntry(source.payload->data(), source.payload->size(), source.entry->formatId,
                           source.kind != FileKind::Windows3, &metafile, problem))
        return false;
    out->bytes = metafile.file;
    std::string drawingProblem;
    // Without a drawSvg callback the drawing is skipped silently, since having none is not a
    // failure.
    if (source.drawSvg && !source.drawSvg(metafile, &out->drawing, &drawingProblem)) {
        // A failed drawing may have left part of its output, which must not be taken for a whole
        // one.
        out->drawing.clear();
        out->note = "not drawn as SVG: " + drawingProblem;
    }
    return true;
}

// The metafile drawn over white at the size it states, as `load --entry N` draws it.
bool drawMetafile(const ExtractSource& source, Extracted* out, std::string* problem) {
    out->isPicture = true;
    MetafileEntry metafile;
    if (!readMetafileEntry(source.payload->data(), source.payload->size(), source.entry->formatId,
                           source.kind != FileKind::Windows3, &metafile, problem))
        return false;
    // Tested after the metafile is read, so a broken entry is reported before a missing drawing
    // callback.
    if (!source.drawPicture) {
        *problem = "no metafile drawing was given";
        return false;
    }
    if (source.drawPicture(metafile, &out->picture, problem)) return true;
    *problem = "cannot be drawn: " + *problem;
    return false;
}

// Searched from the top, and the first match wins. A row is matched by its format id, or by its
// registered name if it has one, the id then being 0. The bool says whether runExtractor reads the
// payload beforehand. The last two columns are the reader for extraction and the one that gives a
// picture; the second may be null. The vector is built during static initialization, so
// initializers in other source files must not use it.
const std::vector<Extractor> kExtractors = {
    {FORMAT_TEXT, nullptr, "txt", "text", true, readText, nullptr},
    {FORMAT_OEMTEXT, nullptr, "txt", "text", true, readText, nullptr},
    {FORMAT_UNICODETEXT, nullptr, "txt", "text", true, readText, nullptr},
    {FORMAT_DSPTEXT, nullptr, "txt", "text", true, readText, nullptr},
    {FORMAT_DIB, nullptr, "png", "picture (png)", false, readDib, loadDib},
    {FORMAT_DIBV5, nullptr, "png", "picture (png)", false, readDib, loadDib},
    {FORMAT_BITMAP, nullptr, "png", "picture (png)", true, readBitmap, readBitmap},
    {FORMAT_DSPBITMAP, nullptr, "png", "picture (png)", true, readBitmap, readBitmap},
    {FORMAT_PALETTE, nullptr, "gpl", "palette", true, readPalette, nullptr},
    {FORMAT_HDROP, nullptr, "txt", "file names", true, readDroppedFiles, nullptr},
    {FORMAT_LOCALE, nullptr, nullptr, "locale", true, readLocale, nullptr},
    {0, "PNG", "png", "file (png)", true, readPng, decodePng},
    {0, "image/png", "png", "file (png)", true, readPng, decodePng},
    {0, "JFIF", "jpg", "file (jpg)", true, readJpeg, decodeJpegEntry},
    {0, "image/jpeg", "jpg", "file (jpg)", true, readJpeg, decodeJpegEntry},
    {0, "GIF", "gif", "file (gif)", true, readGif, decodeGifEntry},
    {0, "image/gif", "gif", "file (gif)", true, readGif, decodeGifEntry},
    {0, "image/bmp", "bmp", "file (bmp)", true, readBmp, decodeBmpEntry},
    {0, "image/svg+xml", "svg", "file (svg)", true, readSvg, nullptr},
    {0, "HTML Format", "html", "file (html)", true, readHtml, nullptr},
    {0, "Rich Text Format", "rtf", "file (rtf)", true, readRtf, nullptr},
    // More kinds go below, so that fuzz_extract's seeds keep their rows.
    {FORMAT_METAFILEPICT, nullptr, "wmf", "metafile (wmf, svg)", true, readMetafile, drawMetafile},
    {FORMAT_DSPMETAFILEPICT, nullptr, "wmf", "metafile (wmf, svg)", true, readMetafile, drawMetafile},
    {FORMAT_ENHMETAFILE, nullptr, "emf", "metafile (emf, svg)", true, readMetafile, drawMetafile},
    {FORMAT_DSPENHMETAFILE, nullptr, "emf", "metafile (emf, svg)", true, readMetafile, drawMetafile},
};

// Windows compares registered format names without regard to case. Only A to Z are folded,
// whatever the C locale; any other byte must be equal.
bool sameNameAnyCase(const std::string& stored, const char* name) {
    const size_t n = std::strlen(name);
    if (stored.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        const char a = stored[i] >= 'A' && stored[i] <= 'Z' ? char(stored[i] - 'A' + 'a') : stored[i];
        const char b = name[i] >= 'A' && name[i] <= 'Z' ? char(name[i] - 'A' + 'a') : name[i];
        if (a != b) return false;
    }
    return true;
}

// The id has 16 bits, while a stored locale id has 32. One with a sort order in its upper half,
// such as 0x00010407, matches no row and is shown as a number alone.
struct Locale {
    uint16_t id;
    const char* tag;
    const char* name;
};

// The order of the rows is free, but each id must appear once: localeText goes through them all
// without stopping and would append a second name.
const Locale kLocales[] = {
    {0x0401, "ar-SA", "Arabic, Saudi Arabia"},  {0x0404, "zh-TW", "Chinese, Taiwan"},
    {0x0405, "cs-CZ", "Czech, Czechia"},        {0x0406, "da-DK", "Danish, Denmark"},
    {0x0407, "de-DE", "German, Germany"},       {0x0408, "el-GR", "Greek, Greece"},
    {0x0409, "en-US", "English, United States"}, {0x040A, "es-ES_tradnl", "Spanish, Spain, traditional sort"},
    {0x040B, "fi-FI", "Finnish, Finland"},      {0x040C, "fr-FR", "French, France"},
    {0x040D, "he-IL", "Hebrew, Israel"},        {0x040E, "hu-HU", "Hungarian, Hungary"},
    {0x0410, "it-IT", "Italian, Italy"},        {0x0411, "ja-JP", "Japanese, Japan"},
    {0x0412, "ko-KR", "Korean, Korea"},         {0x0413, "nl-NL", "Dutch, Netherlands"},
    {0x0414, "nb-NO", "Norwegian Bokmal, Norway"}, {0x0415, "pl-PL", "Polish, Poland"},
    {0x0416, "pt-BR", "Portuguese, Brazil"},    {0x0419, "ru-RU", "Russian, Russia"},
    {0x041D, "sv-SE", "Swedish, Sweden"},       {0x041E, "th-TH", "Thai, Thailand"},
    {0x041F, "tr-TR", "Turkish, Turkey"},       {0x0422, "uk-UA", "Ukrainian, Ukraine"},
    {0x0807, "de-CH", "German, Switzerland"},   {0x0804, "zh-CN", "Chinese, China"},
    {0x0809, "en-GB", "English, United Kingdom"}, {0x080A, "es-MX", "Spanish, Mexico"},
    {0x0813, "nl-BE", "Dutch, Belgium"},        {0x0816, "pt-PT", "Portuguese, Portugal"},
    {0x0C07, "de-AT", "German, Austria"},       {0x0C09, "en-AU", "English, Australia"},
    {0x0C0A, "es-ES", "Spanish, Spain"},        {0x0C0C, "fr-CA", "French, Canada"},
    {0x1009, "en-CA", "English, Canada"},       {0x100C, "fr-CH", "French, Switzerland"},
};

// A header line of "HTML Format": a name of letters, a colon, and the value to the line's end.
bool headerLine(const uint8_t* at, size_t left, size_t* length, std::string* name, std::string* value) {
    // Here "StartHTML:0000000105" followed by CR LF gives the name "StartHTML", the ten digits as
    // the value and a length of 9 + 1 + 10 + 2 = 22.
    size_t i = 0;
    while (i < left && ((at[i] >= 'A' && at[i] <= 'Z') || (at[i] >= 'a' && at[i] <= 'z'))) ++i;
    // This is where the header ends for htmlDocument: a line of markup begins with '<', so it has
    // no letters before a colon.
    if (i == 0 || i >= left || at[i] != ':') return false;
    name->assign(reinterpret_cast<const char*>(at), i);
    size_t end = i + 1;
    while (end < left && at[end] != '\r' && at[end] != '\n' && at[end] != 0) ++end;
    // The value is kept exactly, further colons and blanks included. A blank before an offset's
    // digits therefore makes offsetValue refuse it.
    value->assign(reinterpret_cast<const char*>(at) + i + 1, end - i - 1);
    while (end < left && (at[end] == '\r' || at[end] == '\n')) ++end;
    *length = end;
    return true;
}

// An offset of ten digits or fewer, leading zeros allowed; false for anything else (-1 too).
bool offsetValue(const std::string& text, uint64_t* value) {
    // Ten digits make at most 9999999999, which needs more than 32 bits but cannot overflow 64.
    if (text.empty() || text.size() > 10) return false;
    *value = 0;
    for (char c : text) {
        // Returns with the value half built, so the caller may use it only after true.
        if (c < '0' || c > '9') return false;
        *value = *value * 10 + uint64_t(c - '0');
    }
    return true;
}

}  // namespace

const std::vector<Extractor>& extractors() { return kExtractors; }

// Takes the first palette entry in which no damage is found. If reading that one fails, the answer
// is false and later palettes are not tried.
bool readFilePalette(const ClipboardFile& file, std::vector<uint8_t>* palette) {
    std::string ignored;
    for (const DirectoryEntry& entry : file.entries)
        if (entry.formatId == FORMAT_PALETTE && entryDamage(file, entry).empty())
            return readPayload(file, entry, palette, &ignored);
    return false;
}

bool runExtractor(const Extractor& row, ExtractReader reader, const ExtractSource& source, Extracted* out,
                  std::string* problem) {
    // Lives only until this function returns, so a reader must copy what it keeps. For a row that
    // does not ask for the payload it stays empty, but the pointer to it is still not null.
    std::vector<uint8_t> payload;
    if (row.readsPayload && !readPayload(*source.file, *source.entry, &payload, problem)) return false;
    // The caller's source is const and may serve for other entries, so the payload is attached to
    // a copy.
    ExtractSource withPayload = source;
    withPayload.payload = &payload;
    // The reader is called without a test for null; a caller that takes the picture column of a
    // row must check it first.
    return reader(withPayload, out, problem);
}

std::string listedWords(const Extractor& row, bool svgDrawn) {
    // The table's words promise an SVG beside a metafile, so they are replaced only for metafile
    // rows when no SVG is drawn.
    if (svgDrawn || metafileKindOf(row.formatId) == MetafileKind::None) return row.becomes;
    return std::string("metafile (") + row.extension + "; no svg: clp.exe plays metafiles with GDI, which draws none)";
}

const Extractor* findExtractor(const DirectoryEntry& entry) {
    // Windows gives registered formats ids from 0xC000 to 0xFFFF, and the number differs between
    // sessions. They are therefore known by name, and a name on an entry outside that range is
    // ignored.
    const bool registered = entry.formatId >= 0xC000 && entry.formatId <= 0xFFFF;
    for (const Extractor& row : kExtractors) {
        if (row.registeredName == nullptr ? row.formatId == entry.formatId
                                          : registered && sameNameAnyCase(entry.name, row.registeredName))
            return &row;
    }
    return nullptr;
}

// Replaces each byte outside a small ASCII set, so "image/svg+xml" becomes "image_svg+xml" and a
// character of several bytes becomes several underscores. Different names may come out alike.
std::string extractedName(const DirectoryEntry& entry) {
    std::string name = formatName(entry);
    for (char& c : name) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '+' || c == '-';
        if (!kept) c = '_';
    }
    return name;
}

bool localeText(const uint8_t* payload, size_t size, std::string* text, std::string* problem) {
    if (size < 4) {
        *problem = "its " + bytesText(size) + " hold no 4-byte locale id";
        return false;
    }
    const uint32_t lcid = le32(payload);
    // Enough for any value: "0x", up to eight digits and the NUL take 11 characters.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", lcid);
    *text = hex;
    // A known id adds its tag and name, as in "0x0407 de-DE (German, Germany)". An unknown one is
    // still a success and gives the number alone.
    for (const Locale& locale : kLocales)
        if (locale.id == lcid) *text += std::string(" ") + locale.tag + " (" + locale.name + ")";
    return true;
}

bool readLogPalette(const uint8_t* payload, size_t size, std::vector<uint8_t>* rgb, std::string* problem) {
    if (size < kLogPaletteHead) {
        *problem = "its " + bytesText(size) + " end inside the 4-byte palette header";
        return false;
    }
    const uint32_t count = le16(payload + 2);
    // Four bytes a colour after the header: 256 colours need 4 + 1024 = 1028 bytes. Longer
    // payloads are accepted and the rest is ignored.
    const uint64_t needed = kLogPaletteHead + 4 * uint64_t(count);
    if (needed > size) {
        *problem = "its " + bytesText(size) + " end before its " + std::to_string(count) + " colours do (at " +
                   std::to_string(needed) + ")";
        return false;
    }
    // A count of zero is valid and gives an empty list with true.
    rgb->resize(3 * size_t(count));
    // Each stored colour is red, green, blue and a flags byte. The flags are skipped, so the
    // source moves by 4 while the result moves by 3.
    for (uint32_t i = 0; i < count; ++i) std::memcpy(&(*rgb)[3 * i], payload + kLogPaletteHead + 4 * i, 3);
    return true;
}

bool paletteAsGpl(const uint8_t* payload, size_t size, const std::string& name, std::string* gpl,
                  std::string* problem) {
    std::vector<uint8_t> rgb;
    if (!readLogPalette(payload, size, &rgb, problem)) return false;
    *gpl = "GIMP Palette\nName: " + name + "\nColumns: 16\n#\n";
    // The longest line has an index of 65534 and takes 24 characters and the NUL, well within the
    // buffer.
    char line[48];
    for (size_t i = 0; 3 * i < rgb.size(); ++i) {
        std::snprintf(line, sizeof line, "%3u %3u %3u\tIndex %u\n", rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2],
                      unsigned(i));
        *gpl += line;
    }
    return true;
}

bool readDeviceBitmap(const uint8_t* payload, size_t size, FileKind kind, const std::vector<uint8_t>* palette,
                      Raster* raster, std::string* note, std::string* problem) {
    DeviceBitmap bitmap;
    // The order matters: chooseRecord fills the record and proves that the rows lie inside the
    // payload, then checkShape judges its numbers. Nothing has been written to the raster if
    // either fails.
    if (!chooseRecord(payload, size, kind, &bitmap, problem) || !checkShape(bitmap, problem)) return false;
    const uint32_t depth = bitmap.planes * bitmap.bitsPixel;
    // Must come before the next two calls, which write into the pixels and palette it sets up.
    // Depths up to 8 are shaped as indexed, and 0 stands for direct colour.
    shapeRaster(*raster, bitmap.width, bitmap.height, depth <= 8 ? int32_t(depth) : 0);
    copyPlanes(payload + bitmap.recordSize, bitmap, raster);
    setColours(bitmap, palette, raster, note);
    return true;
}

bool decodeDib32(const uint8_t* payload, size_t size, const DibFacts& facts, Raster* raster, std::string* problem) {
    // A negative height is allowed and means that the rows are stored from the top down.
    if (facts.width <= 0 || facts.height == 0) {
        *problem = "its header gives " + std::to_string(facts.width) + " x " + std::to_string(facts.height) +
                   " pixels: there are none to write";
        return false;
    }
    // A V4 or V5 header holds an alpha mask whatever its compression; with bit fields it is
    // among the masks already.
    ChannelMasks masks = facts.masks;
    // The alpha mask is the four bytes at offset 52, after the 40-byte basic header and the red,
    // green and blue masks. Both the header's stated size and the payload must reach 56 for it to
    // be there.
    if (!facts.bitFields && facts.headerSize >= 56 && size >= 56) masks.alpha = le32(payload + 52);
    const uint32_t width = uint32_t(facts.width);
    // Negated as unsigned, since the lowest 32-bit height has no positive counterpart: -2147483648
    // gives 2147483648 rows.
    const uint32_t rows = facts.height < 0 ? 0u - uint32_t(facts.height) : uint32_t(facts.height);
    // The mask alone decides between three and four channels, and the size check, the shape and
    // the copying below must all agree on it.
    const bool alpha = masks.alpha != 0;
    if (!rasterSizeIsAllowed(width, rows, alpha ? 4 : 3)) {
        *problem = "the picture, " + rasterLimitText(width, rows, alpha ? 4 : 3);
        return false;
    }
    const uint64_t stride = bitmapRowBytes(32, width);
    // One test covers all the rows, so the loop reads them without further checks.
    if (facts.pixelOffset + stride * rows > size) {
        *problem = "its " + bytesText(size) + " end before its rows do";
        return false;
    }
    shapeRaster(*raster, int32_t(width), int32_t(rows), 0, alpha);
    std::vector<uint8_t> bgra(4 * size_t(width));
    const size_t channels = alpha ? 4 : 3;
    for (uint32_t y = 0; y < rows; ++y) {
        // Bottom-up rows are turned over: of 3 rows, output row 0 is stored row 2.
        const uint32_t stored = facts.height < 0 ? y : rows - 1 - y;
        unpackBitFieldRow(payload + facts.pixelOffset + stride * stored, 32, int32_t(width), masks, bgra.data());
        uint8_t* out = &raster->pixels[size_t(y) * width * channels];
        for (uint32_t x = 0; x < width; ++x, out += channels) {
            // The unpacked row is blue, green, red, alpha, and the raster takes red first. Alpha
            // is copied as it is, without multiplying it into the colours.
            out[0] = bgra[4 * x + 2];
            out[1] = bgra[4 * x + 1];
            out[2] = bgra[4 * x];
            if (alpha) out[3] = bgra[4 * x + 3];
        }
    }
    return true;
}

bool droppedFileNames(const uint8_t* payload, size_t size, std::string* names, std::string* problem) {
    constexpr size_t kDropFilesSize = 20;  // pFiles, pt, fNC, fWide
    if (size < kDropFilesSize) {
        *problem = "its " + bytesText(size) + " end inside the 20-byte DROPFILES header";
        return false;
    }
    const uint32_t first = le32(payload);
    // The flag at offset 16, after the 4-byte list offset, the 8-byte point and another 4-byte
    // flag, says whether the names are UTF-16.
    const bool wide = le32(payload + 16) != 0;
    // The list may not begin inside the header. Beginning exactly at the end is allowed and gives
    // no names.
    if (first < kDropFilesSize || first > size) {
        *problem = "its list of names begins at " + std::to_string(first) + ", outside its " + bytesText(size) +
                   " past the 20-byte header";
        return false;
    }
    const size_t unit = wide ? 2 : 1;
    names->clear();
    size_t at = first;
    // For the single-byte list "ab", NUL, "c", NUL, NUL at offset 20, the names end at 22 and 24,
    // and the empty name at 25 stops the loop. The result is "ab" and "c", each with a line feed.
    while (at + unit <= size) {
        size_t end = at;
        while (end + unit <= size && (payload[end] != 0 || (wide && payload[end + 1] != 0))) end += unit;
        if (end == at) break;  // the empty name that ends the list
        *names += textAsUtf8(payload + at, end - at, wide ? FORMAT_UNICODETEXT : FORMAT_TEXT, true) + "\n";
        // Steps over the name's NUL. A last name without one runs to the end of the data and is
        // kept; at then lies past size, which ends the loop.
        at = end + unit;
    }
    return true;
}

void htmlDocument(const uint8_t* payload, size_t size, std::vector<uint8_t>* document, std::string* note) {
    size_t headerEnd = 0;
    uint64_t start = 0;
    uint64_t end = 0;
    bool hasStart = false;
    bool hasEnd = false;
    size_t length = 0;
    std::string name;
    std::string value;
    // headerEnd moves past one header line at a time and stops at the first line that is not a
    // name and a colon, or at the end of the payload.
    while (headerEnd < size && headerLine(payload + headerEnd, size - headerEnd, &length, &name, &value)) {
        // If a name is repeated, the last line decides. A value such as -1 is refused and counts
        // as missing.
        if (name == "StartHTML") hasStart = offsetValue(value, &start);
        if (name == "EndHTML") hasEnd = offsetValue(value, &end);
        headerEnd += length;
    }
    // Offsets count from the start of the payload. They are used only if both were read, the
    // document begins after the header, and its end lies within the data. With a 105-byte header,
    // 105 and 300 give 195 bytes. The note is left untouched in that case.
    if (hasStart && hasEnd && headerEnd <= start && start <= end && end <= size) {
        document->assign(payload + start, payload + end);
        return;
    }
    // The text after the header, up to the NUL that ends clipboard text.
    const uint8_t* nul =
        headerEnd < size ? static_cast<const uint8_t*>(std::memchr(payload + headerEnd, 0, size - headerEnd)) : nullptr;
    document->assign(payload + headerEnd, nul != nullptr ? nul : payload + size);
    *note = std::string("its StartHTML and EndHTML are ") + (hasStart && hasEnd ? "wrong" : "missing") +
            " for its " + bytesText(size) + "; the whole of it after its header is written";
}

}  // namespace clp
