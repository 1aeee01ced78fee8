// Names and meanings of every result code a user can meet: the filter's own, the kernel
// stand-in's, and those of each host-side module, one range of values per module. The tool,
// the page and the tests all name results from this one table.
#pragma once

#include <cstdint>
#include <string>

struct ResultName {
    int32_t value;
    const char* name;  // the constant's own name: "RC_NOT_THIS_FORMAT"
    const char* meaning;
};

// The entry for `value`, or null for a code nobody here names. 1, success in every module,
// is RC_OK.
const ResultName* findResultName(int32_t value);

// "RC_NOT_THIS_FORMAT (-9): not a clipboard file, ..." for any value.
std::string describeResult(int32_t value);
