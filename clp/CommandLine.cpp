#include "clp/CommandLine.h"

#include "clp/Files.h"
#include "clp/Process.h"
#include "clp/Report.h"

namespace clp {
namespace {

const KnownOption* findKnown(const std::vector<KnownOption>& known, const std::string& name) {
    for (const KnownOption& option : known)
        if (name == option.name) return &option;
    return nullptr;
}

// One option word at words[*index]; moves *index past a separate value.
void parseOption(const std::vector<std::string>& words, size_t* index,
                 const std::vector<KnownOption>& known, ParsedWords* out) {
    const std::string word = words[*index].substr(2);
    const size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const KnownOption* option = findKnown(known, name);
    if (option == nullptr) {
        out->problem = "unknown option '--" + name + "'";
        return;
    }
    // A one-letter option is named as it is spelt, "-o".
    const std::string shown = (name.size() == 1 ? "-" : "--") + name;
    if (!option->takesValue) {
        if (equals != std::string::npos) out->problem = "option '" + shown + "' takes no value";
        out->options.push_back({name, ""});
        return;
    }
    if (equals != std::string::npos) {
        out->options.push_back({name, word.substr(equals + 1)});
        return;
    }
    if (*index + 1 >= words.size()) {
        out->problem = "option '" + shown + "' needs a value";
        return;
    }
    *index += 1;
    out->options.push_back({name, words[*index]});
}

bool isKnownLetter(char letter, const std::vector<KnownOption>& known) {
    for (const KnownOption& option : known)
        if (option.name[0] == letter && option.name[1] == '\0') return true;
    return false;
}

// The names of a list, split at `separator`; sets `problem` for a list that cannot be read
// or holds what names no file.
std::vector<std::string> splitFileList(const std::vector<uint8_t>& bytes, char separator, const std::string& shown,
                                       std::string* problem) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start < bytes.size() && problem->empty()) {
        size_t end = start;
        while (end < bytes.size() && char(bytes[end]) != separator) ++end;
        std::string name(bytes.begin() + long(start), bytes.begin() + long(end));
        if (separator == '\n' && !name.empty() && name.back() == '\r') name.pop_back();
        start = end + 1;
        if (name.empty()) continue;
        if (name.find('\0') != std::string::npos)
            *problem = "the list " + shown + " holds a NUL byte; give -0 for a list of NUL-separated names";
        else if (isStandardStream(name))
            *problem = "the list " + shown + " names '-'; a list names files, not standard input";
        else if (names.size() == kMostListedFiles)
            *problem = "the list " + shown + " names more than " + std::to_string(kMostListedFiles) +
                       " files; split it into several batches";
        else
            names.push_back(name);
    }
    return names;
}

// Appends the names of --files-from to the operands.
void addListedFiles(ParsedWords* out) {
    const std::string* list = findOption(*out, "files-from");
    const bool nulls = hasOption(*out, "null") || hasOption(*out, "0");
    if (list == nullptr) {
        if (nulls) out->problem = "-0 (--null) is for a list of names, --files-from FILE";
        return;
    }
    if (isStandardStream(*list) && hasStandardInput(out->operands)) {
        out->problem = "'-' (standard input) cannot be both the list of names and one of the files";
        return;
    }
    std::vector<uint8_t> bytes;
    std::string problem;
    const std::string shown = "'" + shownInput(*list) + "'";
    if (!readWholeFile(*list, &bytes, &problem)) {
        out->problem = "the list " + shown + " " + problem;
        return;
    }
    const std::vector<std::string> names = splitFileList(bytes, nulls ? '\0' : '\n', shown, &out->problem);
    out->operands.insert(out->operands.end(), names.begin(), names.end());
}

}  // namespace

const std::vector<KnownOption> kFileListOptions = {{"files-from", true}, {"null", false}, {"0", false}};

bool hasFileList(const ParsedWords& words) { return hasOption(words, "files-from"); }

ParsedWords parseWords(const std::vector<std::string>& words, const std::vector<KnownOption>& known) {
    ParsedWords out;
    bool optionsEnded = false;
    for (size_t i = 0; i < words.size() && out.problem.empty(); ++i) {
        const std::string& word = words[i];
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            out.operands.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (word[1] == '-') {
            parseOption(words, &i, known, &out);
        } else if (word == "-h") {
            out.options.push_back({"help", ""});
        } else if (word.size() == 2 && isKnownLetter(word[1], known)) {
            // A one-letter option ("-o DIR") is its long form spelt with one dash.
            std::vector<std::string> spelt(words);
            spelt[i] = "-" + word;
            parseOption(spelt, &i, known, &out);
        } else {
            out.problem = "unknown option '" + word + "'";
        }
    }
    if (out.problem.empty() && findKnown(known, "files-from") != nullptr) addListedFiles(&out);
    return out;
}

// The last occurrence wins: "--jobs=2 --jobs=4" gives "4". The pointer refers into words and must
// not outlive it.
const std::string* findOption(const ParsedWords& words, const std::string& name) {
    const std::string* value = nullptr;
    for (const ParsedOption& option : words.options)
        if (option.name == name) value = &option.value;
    return value;
}

bool hasOption(const ParsedWords& words, const std::string& name) {
    return findOption(words, name) != nullptr;
}

// Returns false when both quiet and verbose are given, leaving the verbosity as it was.
bool chooseVerbosity(const ParsedWords& words) {
    const bool quiet = hasOption(words, "quiet") || hasOption(words, "q");
    const bool verbose = hasOption(words, "verbose") || hasOption(words, "v");
    if (quiet && verbose) return false;
    setVerbosity(quiet ? Verbosity::Quiet : verbose ? Verbosity::Verbose : Verbosity::Normal);
    return true;
}

namespace {

const char* formatDescription(const std::string& format) {
    if (format == "png") return "a PNG picture";
    if (format == "bmp") return "a BMP picture";
    if (format == "clp") return "a clipboard file";
    if (format == "svg") return "an SVG drawing";
    if (format == "wmf") return "a Windows metafile";
    if (format == "emf") return "an enhanced metafile";
    return "UTF-8 text";
}

}  // namespace

std::string outputNameProblem(const std::string& output, const std::string& written,
                              const std::vector<std::string>& others) {
    const size_t dot = output.rfind('.');
    const size_t separator = output.find_last_of("/\\");
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return "";
    std::string extension = output.substr(dot + 1);
    for (char& c : extension) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    bool other = false;
    for (const std::string& format : others) other = other || (extension == format && format != written);
    if (!other) return "";
    return "the output '" + output + "' is named as " + formatDescription(extension) + ", but would hold " +
           formatDescription(written) + "; name it ." + written;
}

std::string terminalOutputProblem(const std::string& output, const std::string& written) {
    if (output != "-" || !stdoutIsTerminal()) return "";
    return std::string("standard output is a terminal, which ") + formatDescription(written) +
           " would garble; redirect it to a file or a pipe, or name an output file";
}

bool hasStandardInput(const std::vector<std::string>& operands) {
    for (const std::string& operand : operands)
        if (operand == "-") return true;
    return false;
}

}  // namespace clp
