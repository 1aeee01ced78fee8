// The words after the verb: options, which may stand anywhere and take their value as
// "--name value" or "--name=value", and operands; "--" ends the options.
#pragma once

#include <string>
#include <vector>

namespace clp {

struct KnownOption {
    const char* name;  // without the leading "--"
    bool takesValue;
};

struct ParsedOption {
    std::string name;
    std::string value;  // empty for a flag
};

struct ParsedWords {
    std::vector<ParsedOption> options;
    std::vector<std::string> operands;
    std::string problem;  // set when the words do not parse
};

ParsedWords parseWords(const std::vector<std::string>& words, const std::vector<KnownOption>& known);

// The value of the last occurrence of option `name`, or null.
const std::string* findOption(const ParsedWords& words, const std::string& name);
bool hasOption(const ParsedWords& words, const std::string& name);

// Sets the verbosity from -q/--quiet and -v/--verbose; false when both are given.
bool chooseVerbosity(const ParsedWords& words);
// Whether '-' is among the operands.
bool hasStandardInput(const std::vector<std::string>& operands);

}  // namespace clp
