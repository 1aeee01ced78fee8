/*
 * Converts the payload of a text entry to UTF-8. The format picks one of two decoders: UTF-16LE
 * for CF_UNICODETEXT, or a 128-entry table lookup for the 8-bit formats. Both stop at the first
 * NUL, drop the CR of a CR LF pair unless told to keep it, and write through putUtf8 into a string
 * sized for the worst case and trimmed at the end. Input without a meaning becomes U+FFFD, so
 * decoding has no failure result.
 */
#include "clp/TextEntries.h"

#include <cstring>

#include "clp/ClipboardEntries.h"
#include "hostside/LittleEndian.h"

namespace clp {
namespace {

// Windows-1252's 0x80 to 0x9F; 0 marks the five bytes it leaves undefined.
const uint16_t kWindows1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

// Indexed by the byte minus 0x80: byte 0xE1 is index 97, which gives 0x00DF.
const uint16_t kCodePage437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Writes one code point and returns the new end; the caller must have left room for up to four
// bytes. 0x20AC takes the three-byte branch and becomes E2 82 AC. Surrogates are not checked for
// here, so callers replace them first.
char* putUtf8(char* out, uint32_t c) {
    if (c < 0x80) {
        *out++ = char(c);
    } else if (c < 0x800) {
        *out++ = char(0xC0 | (c >> 6));
        *out++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = char(0xE0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    } else {
        *out++ = char(0xF0 | (c >> 18));
        *out++ = char(0x80 | ((c >> 12) & 0x3F));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    }
    return out;
}

// A byte's code point in an 8-bit code page: ASCII below 0x80, the table above.
struct CodePage {
    uint16_t high[128];
};

CodePage makeCodePage(uint32_t formatId) {
    CodePage page{};
    for (uint32_t i = 0; i < 128; ++i) {
        // Windows-1252 needs a table only for 0x80 to 0x9F; above that the code point equals the
        // byte, so index 0x69 gives 0xE9.
        const uint32_t c = formatId == FORMAT_OEMTEXT ? kCodePage437High[i]
                           : i < 32                    ? kWindows1252High[i]
                                                       : 0x80 + i;
        page.high[i] = uint16_t(c == 0 ? 0xFFFD : c);
    }
    return page;
}

// Both tables are built once, on first use. A format other than CF_OEMTEXT gets Windows-1252.
const CodePage& codePageOf(uint32_t formatId) {
    static const CodePage oem = makeCodePage(FORMAT_OEMTEXT);
    static const CodePage ansi = makeCodePage(FORMAT_TEXT);
    return formatId == FORMAT_OEMTEXT ? oem : ansi;
}

std::string narrowText(const uint8_t* payload, size_t size, uint32_t formatId, bool keepCrLf) {
    const void* nul = std::memchr(payload, 0, size);
    const size_t length = nul == nullptr ? size : size_t(static_cast<const uint8_t*>(nul) - payload);
    const CodePage& page = codePageOf(formatId);
    // Table values fit in 16 bits, so a byte grows to three UTF-8 bytes at most and putUtf8 cannot
    // run past the end.
    std::string text(3 * length, '\0');
    char* out = &text[0];
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = payload[i];
        if (c < 0x80) {
            // Skips only the CR; the LF is copied on the next pass. A CR without an LF after it is
            // kept.
            if (c == '\r' && !keepCrLf && i + 1 < length && payload[i + 1] == '\n') continue;
            *out++ = char(c);
        } else {
            out = putUtf8(out, page.high[c - 0x80]);
        }
    }
    text.resize(size_t(out - text.data()));
    return text;
}

uint32_t unitAt(const uint8_t* payload, size_t i) { return hostside::le16(payload + 2 * i); }

// A trailing odd byte is half a code unit: it means nothing.
std::string wideText(const uint8_t* payload, size_t size, bool keepCrLf) {
    const size_t units = size / 2;
    // A single unit needs at most three bytes, and a surrogate pair needs four for its two units.
    // The extra three hold the U+FFFD that a trailing odd byte adds.
    std::string text(3 * units + 3, '\0');
    char* out = &text[0];
    size_t i = 0;
    for (; i < units; ++i) {
        uint32_t c = unitAt(payload, i);
        if (c == 0) break;
        if (c == '\r' && !keepCrLf && i + 1 < units && unitAt(payload, i + 1) == '\n') continue;
        if (c >= 0xD800 && c < 0xE000) {
            // At the last unit next is 0, which is no low surrogate, so a high surrogate there
            // counts as lone.
            const uint32_t next = i + 1 < units ? unitAt(payload, i + 1) : 0;
            const bool paired = c < 0xDC00 && next >= 0xDC00 && next < 0xE000;
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = paired ? 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00) : 0xFFFD;
            if (paired) ++i;
        }
        out = putUtf8(out, c);
    }
    // i reaches units only when no NUL ended the text, so an odd byte after a terminator is
    // ignored.
    if (i == units && size % 2 != 0) out = putUtf8(out, 0xFFFD);
    text.resize(size_t(out - text.data()));
    return text;
}

}  // namespace

std::string textAsUtf8(const uint8_t* payload, size_t size, uint32_t formatId, bool keepCrLf) {
    // An empty vector's data pointer may be null, which must not reach memchr.
    if (size == 0) return std::string();
    if (formatId == FORMAT_UNICODETEXT) return wideText(payload, size, keepCrLf);
    return narrowText(payload, size, formatId, keepCrLf);
}

}  // namespace clp
