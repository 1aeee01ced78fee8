// UTF-8, as the tool holds text, and UTF-16, as Windows' wide calls take it (Windows only).
#pragma once

#include <string>

namespace clp {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);

}  // namespace clp
