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
// The usage problem of an output whose extension is one of `others`, formats the tool
// writes ("png", "bmp", "clp"), while it would hold `written` ("png", "bmp", "txt");
// empty for '-', any other name, or the right one.
std::string outputNameProblem(const std::string& output, const std::string& written,
                              const std::vector<std::string>& others);
// The usage problem of '-' as the output of a picture or clipboard file while standard
// output is a terminal, or empty.
std::string terminalOutputProblem(const std::string& output, const std::string& written);

// Whether '-' is among the operands.
bool hasStandardInput(const std::vector<std::string>& operands);

}  // namespace clp
