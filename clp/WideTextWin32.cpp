/*
 * Converts strings both ways with the Win32 calls, asking first for the length and then filling a
 * string of that size.
 */
#include "clp/WideText.h"

#include <windows.h>

namespace clp {

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    // The explicit size keeps embedded NULs and adds no terminator. A length of 0 means failure
    // and yields an empty string.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(size_t(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &wide[0], length);
    return wide;
}

std::string narrow(const std::wstring& utf16) {
    if (utf16.empty()) return std::string();
    const int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(length > 0 ? length : 0), '\0');
    if (length > 0) WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), &utf8[0], length, nullptr, nullptr);
    return utf8;
}

}  // namespace clp
