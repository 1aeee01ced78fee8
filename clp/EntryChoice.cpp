#include "clp/EntryChoice.h"

namespace clp {

bool parseEntryIndex(const std::string& value, uint32_t* index) {
    if (value.empty() || value.size() > 5) return false;  // a directory has at most 65,535 entries
    uint32_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return false;
        n = 10 * n + uint32_t(c - '0');
    }
    *index = n;
    return n <= 0xFFFF;
}

}  // namespace clp
