// The tool's decoding of text entries (clp/TextEntries), as `clp text` and `clp list` use
// it. Input: a byte choosing the format (its low two bits: CF_TEXT, CF_OEMTEXT,
// CF_UNICODETEXT, or a format of no text), then the payload.
//
// The text is well-formed UTF-8 without a NUL, ends at the payload's first NUL (what lies
// behind it changes nothing), and without --crlf is the --crlf text with each CR LF made
// LF. An 8-bit payload gives one code point per byte: ASCII as itself, Windows-1252's
// Latin-1 half as itself and its 0x80 to 0x9F as a character of its own or U+FFFD, code
// page 437's upper half as graphic characters. A UTF-16LE payload gives its code units
// back when the text is encoded again, each lone surrogate (and a trailing odd byte)
// turned into U+FFFD.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "clp/ClipboardEntries.h"
#include "clp/TextEntries.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ToolSupport.h"
#include "hostside/LittleEndian.h"

namespace {

using clpfuzz::require;
using hostside::le16;

std::string withLf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

std::vector<uint32_t> codePointsOf(const std::string& text) {
    std::vector<uint32_t> codePoints;
    require(clpfuzz::decodeUtf8(text, &codePoints), "text that is no UTF-8");
    for (uint32_t c : codePoints) require(c != 0, "a NUL in the text");
    return codePoints;
}

void checkNarrow(const uint8_t* payload, size_t size, uint32_t formatId, const std::vector<uint32_t>& text) {
    const void* nul = std::memchr(payload, 0, size);
    const size_t length = nul == nullptr ? size : size_t(static_cast<const uint8_t*>(nul) - payload);
    require(text.size() == length, "not one character a byte");
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = payload[i];
        const uint32_t c = text[i];
        if (b < 0x80)
            require(c == b, "an ASCII byte changed");
        else if (formatId == clp::FORMAT_OEMTEXT)
            require(c >= 0xA0 && c != 0xFFFD, "code page 437 has a character for every byte");
        else if (b >= 0xA0)
            require(c == b, "Windows-1252's Latin-1 half changed");
        else
            require(c >= 0x100, "a C1 control from Windows-1252");
    }
}

void checkWide(const uint8_t* payload, size_t size, const std::vector<uint32_t>& text) {
    std::vector<uint32_t> expected;
    const size_t units = size / 2;
    size_t i = 0;
    for (; i < units; ++i) {
        const uint32_t unit = le16(payload + 2 * i);
        if (unit == 0) break;
        const bool high = unit >= 0xD800 && unit < 0xDC00;
        const uint32_t next = i + 1 < units ? le16(payload + 2 * i + 2) : 0;
        if (high && next >= 0xDC00 && next < 0xE000) {
            expected.push_back(unit);
            expected.push_back(next);
            ++i;
            continue;
        }
        expected.push_back(unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
    }
    if (i == units && size % 2 != 0) expected.push_back(0xFFFD);
    std::vector<uint32_t> encoded;
    for (uint32_t c : text) {
        if (c < 0x10000) {
            encoded.push_back(c);
            continue;
        }
        encoded.push_back(0xD800 + ((c - 0x10000) >> 10));
        encoded.push_back(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
    require(encoded == expected, "UTF-16 text that does not encode back to its code units");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint32_t formats[4] = {clp::FORMAT_TEXT, clp::FORMAT_OEMTEXT, clp::FORMAT_UNICODETEXT, 0x0081};
    if (size == 0) return -1;
    const uint32_t formatId = formats[data[0] % 4];
    const uint8_t* payload = data + 1;
    const size_t length = size - 1;
    const std::string kept = clp::textAsUtf8(payload, length, formatId, true);
    const std::string text = clp::textAsUtf8(payload, length, formatId, false);
    require(text == withLf(kept), "--crlf and its absence differ by more than CR LF");
    const std::vector<uint32_t> codePoints = codePointsOf(kept);
    codePointsOf(text);
    if (formatId == clp::FORMAT_UNICODETEXT)
        checkWide(payload, length, codePoints);
    else
        checkNarrow(payload, length, formatId, codePoints);
    // Whatever follows the first NUL is no part of the text.
    const size_t unit = formatId == clp::FORMAT_UNICODETEXT ? 2 : 1;
    for (size_t at = 0; at + unit <= length; at += unit) {
        if (payload[at] != 0 || (unit == 2 && payload[at + 1] != 0)) continue;
        std::vector<uint8_t> longer(payload, payload + at + unit);
        longer.insert(longer.end(), {'x', 0xFF, '\r', '\n'});
        require(clp::textAsUtf8(longer.data(), longer.size(), formatId, true) == kept, "text past the first NUL");
        break;
    }
    return 0;
}
