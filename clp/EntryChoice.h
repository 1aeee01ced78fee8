// The entry a verb's --entry names, checked against the file's directory.
#pragma once

#include <string>

#include "clp/ClipboardEntries.h"

namespace clp {

// Parses "--entry N" (a decimal index into the directory, counted from 0). False for a
// value that is no index.
bool parseEntryIndex(const std::string& value, uint32_t* index);

}  // namespace clp
