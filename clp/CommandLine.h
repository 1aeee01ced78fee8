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

// Where `known` holds the list options below, the names the list gives follow the operands
// of the command line, in its order.
ParsedWords parseWords(const std::vector<std::string>& words, const std::vector<KnownOption>& known);

// The inputs named in a list, for a verb that takes many: --files-from FILE ('-' for
// standard input), one name a line (a CR before the LF dropped, empty lines skipped), or
// NUL-separated with -0 (--null), for names that hold newlines.
extern const std::vector<KnownOption> kFileListOptions;
// The most names a list may give.
constexpr size_t kMostListedFiles = 1000000;
// Whether the inputs came from a list, which may be empty, rather than the command line.
bool hasFileList(const ParsedWords& words);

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
