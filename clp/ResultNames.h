// Names and meanings of every result code a user can meet: the filter's own, the kernel
// stand-in's, and those of each host-side module, one range of values per module.
#pragma once

#include <cstdint>
#include <string>

namespace clp {

struct ResultName {
    int32_t value;
    const char* name;
    const char* meaning;
};

// The entry for `value`, or null for a code nobody here names.
const ResultName* findResultName(int32_t value);

// "RC_NOT_THIS_FORMAT (-9): not a clipboard file, ..." for any value.
std::string describeResult(int32_t value);

}  // namespace clp
