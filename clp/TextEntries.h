// Text entries as UTF-8: CF_UNICODETEXT from UTF-16LE, CF_TEXT from Windows-1252 and
// CF_OEMTEXT from code page 437. The text ends at its first NUL; bytes and code units
// that mean nothing become U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace clp {

// CR LF becomes LF unless `keepCrLf`.
std::string textAsUtf8(const uint8_t* payload, size_t size, uint32_t formatId, bool keepCrLf);

}  // namespace clp
