// Every table of cases names its cases one way: UpperCamelCase, as gtest names its tests.
// Names written as words, snake_case, camelCase or file names all come out the same.
// Header-only, so that test programs without the support library use it too.
#pragma once

#include <cctype>
#include <string>

#include <gtest/gtest.h>

namespace clptest {

// "one byte, last row" -> "OneByteLastRow", "bits1_bottom_up" -> "Bits1BottomUp",
// "zeroWidth" -> "ZeroWidth"; every character but letters and digits ends a word.
inline std::string caseName(const std::string& words) {
    std::string name;
    bool wordStart = true;
    for (const char c : words) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u)) {
            wordStart = true;
            continue;
        }
        name += wordStart ? static_cast<char>(std::toupper(u)) : c;
        wordStart = false;
    }
    return name;
}

// The name generator of a table whose cases have a `name`.
struct CaseNamed {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return caseName(info.param.name);
    }
};

}  // namespace clptest
