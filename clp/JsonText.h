// Text as a JSON string literal, for the verbs' --json output.
#pragma once

#include <string>

namespace clp {

std::string jsonString(const std::string& text);

}  // namespace clp
