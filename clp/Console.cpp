/*
 * Tells UTF-8 from other bytes and formats what the tool prints. utf8SequenceAt decodes one
 * sequence at a time; isWellFormedUtf8 and escapeControls walk a string by the lengths it returns,
 * so they agree on what is well-formed. printTo builds the whole text in memory before it hands it
 * to writeStream, which comes from the platform's own file.
 */
#include "clp/Console.h"

#include <cstdarg>
#include <cstdint>
#include <vector>

namespace clp {
namespace {

void appendEscape(std::string& out, const char* format, uint32_t value) {
    char escape[8];
    std::snprintf(escape, sizeof escape, format, unsigned(value));
    out += escape;
}

}  // namespace

size_t utf8SequenceAt(const std::string& text, size_t at, uint32_t* point) {
    // Indexed by length: the lowest code point that needs that many bytes. E0 80 80 decodes to 0,
    // below 0x800, and is refused as overlong.
    static const uint32_t kLowest[5] = {0, 0, 0x80, 0x800, 0x10000};
    const auto byte = [&](size_t i) { return uint32_t(uint8_t(text[i])); };
    const uint32_t lead = byte(at);
    if (lead < 0x80) {
        *point = lead;
        return 1;
    }
    size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    if (length == 0 || at + length > text.size()) return 0;
    *point = lead & (0x7Fu >> length);
    // E2 82 AC: the lead leaves 2, the next byte makes 0x82 and the last 0x20AC.
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        *point = (*point << 6) | (byte(at + i) & 0x3F);
    }
    const bool surrogate = *point >= 0xD800 && *point <= 0xDFFF;
    return *point < kLowest[length] || surrogate || *point > 0x10FFFF ? 0 : length;
}

bool isWellFormedUtf8(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        uint32_t point = 0;
        const size_t length = utf8SequenceAt(text, at, &point);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string escapeControls(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        uint32_t point = 0;
        const size_t length = utf8SequenceAt(text, at, &point);
        if (length == 0) {
            appendEscape(out, "\\x%02x", uint8_t(text[at]));
            // Only one byte is passed over, so a good sequence right behind a stray byte is still
            // found.
            ++at;
            continue;
        }
        if (point == 0x1B)
            out += "\\e";
        else if (point < 0x20 || point == 0x7F)
            appendEscape(out, "\\x%02x", point);
        else if (point >= 0x80 && point <= 0x9F)
            appendEscape(out, "\\u%04x", point);
        else
            out.append(text, at, length);
        at += length;
    }
    return out;
}

bool printTo(std::FILE* stream, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    // The measuring call uses up `arguments`, so the second vsnprintf needs its own copy.
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::vector<char> text(length > 0 ? size_t(length) + 1 : 1, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    return length >= 0 && writeStream(stream, std::string(text.data(), size_t(length > 0 ? length : 0)));
}

}  // namespace clp
