/*
 * Walks text one UTF-8 sequence at a time to build JSON literals, adds a hex member for a path
 * that such a literal cannot carry exactly, and turns that hex back into bytes.
 */
#include "clp/JsonText.h"

#include <cstdint>
#include <cstdio>

#include "clp/Console.h"

namespace clp {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr const char* kHexDigits = "0123456789abcdef";

int hexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

}  // namespace

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (size_t at = 0; at < text.size();) {
        uint32_t point = 0;
        const size_t length = utf8SequenceAt(text, at, &point);
        if (length == 0) {
            out += kReplacement;
            // Just one byte is passed over, so the scan resumes at the very next one: the stray
            // bytes FF FE give two replacement characters.
            ++at;
            continue;
        }
        if (point == '"' || point == '\\') {
            out += '\\';
            out += char(point);
        } else if (point < 0x20) {
            char escape[8];
            // A newline, point 10, becomes a backslash and u000a: six characters and the closing
            // zero, which fit the eight bytes.
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(point));
            out += escape;
        } else {
            out.append(text, at, length);
        }
        at += length;
    }
    return out + "\"";
}

std::string jsonPathMembers(const std::string& key, const std::string& path) {
    std::string out = jsonString(key) + ": " + jsonString(path);
    if (isWellFormedUtf8(path)) return out;
    out += ", " + jsonString(key + "Bytes") + ": \"";
    for (unsigned char c : path) {
        out += kHexDigits[c >> 4];
        out += kHexDigits[c & 0xF];
    }
    return out + "\"";
}

bool bytesOfHex(const std::string& hex, std::string* bytes) {
    if (hex.size() % 2 != 0) return false;
    std::string decoded;
    decoded.reserve(hex.size() / 2);
    for (size_t at = 0; at < hex.size(); at += 2) {
        const int high = hexValue(hex[at]);
        const int low = hexValue(hex[at + 1]);
        // Digits of either case are taken. A bad digit returns before the assignment below, so the
        // caller's string keeps its old value.
        if (high < 0 || low < 0) return false;
        decoded += char(high << 4 | low);
    }
    *bytes = decoded;
    return true;
}

}  // namespace clp
