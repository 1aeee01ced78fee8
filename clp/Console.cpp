/*
 * Formats a message in two passes, one to measure and one to fill a buffer of that size, so that a
 * long message is not cut.
 */
#include "clp/Console.h"

#include <cstdarg>
#include <vector>

namespace clp {

bool printTo(std::FILE* stream, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    // vsnprintf uses up its list, so the second pass needs a copy.
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::vector<char> text(length > 0 ? size_t(length) + 1 : 1, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    return length >= 0 && writeStream(stream, std::string(text.data(), size_t(length > 0 ? length : 0)));
}

}  // namespace clp
