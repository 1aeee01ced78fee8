// On POSIX the terminal takes the UTF-8 bytes as they are.
#include "clp/Console.h"

namespace clp {

bool writeStream(std::FILE* stream, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

}  // namespace clp
