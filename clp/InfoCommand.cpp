// clp info: one line, or one JSON object, for each file.
#include <cinttypes>
#include <cstdio>

#include "clp/CommandLine.h"
#include "clp/Commands.h"
#include "clp/Inspection.h"
#include "clp/Report.h"
#include "host/ResultCodes.h"

namespace clp {
namespace {

const char kHelp[] =
    "Usage: clp info [--json] [--filter PATH] FILE...\n"
    "\n"
    "Describes the image that each clipboard file holds, as the filter's fltInfo reports\n"
    "it: the first bitmap or text entry of the file's directory.\n"
    "\n"
    "  --json         print one JSON object a file, one a line: file, width, height,\n"
    "                 bitsPerPixel, imageSize, compression, rowOrder, colourOrder,\n"
    "                 formatCode\n"
    "  --filter PATH  use this filter library (default: $CLP_FILTER, else the one\n"
    "                 installed beside clp)\n"
    "\n"
    "Files that cannot be described are named on stderr with the filter's result code;\n"
    "the others are still described. Exit status: 0 when every file was described,\n"
    "1 when any was not, 2 for a wrong command line.\n";

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

void printLine(const std::string& file, const ImageInfo& info) {
    std::printf("%s: %" PRId32 " x %" PRId32 ", %" PRId32 " bpp, %s, %" PRIu64 " bytes\n", file.c_str(),
                info.width, info.height, info.bitsPerPixel, compressionText(info).c_str(), info.imageSize);
}

void printJson(const std::string& file, const ImageInfo& info) {
    std::printf("{\"file\": %s, \"width\": %" PRId32 ", \"height\": %" PRId32 ", \"bitsPerPixel\": %" PRId32
                ", \"imageSize\": %" PRIu64 ", \"compression\": %s, \"rowOrder\": %" PRId32
                ", \"colourOrder\": %" PRId32 ", \"formatCode\": %" PRId32 "}\n",
                jsonString(file).c_str(), info.width, info.height, info.bitsPerPixel, info.imageSize,
                jsonString(compressionText(info)).c_str(), info.rowOrder, info.colourOrder, info.formatCode);
}

bool describeOne(const FilterLibrary& library, const std::string& file, bool json) {
    ImageInfo info;
    std::string detail;
    const int32_t result = describeFile(library, file, &info, &detail);
    if (result != RC_OK) {
        reportResult(file, "cannot describe", result, detail);
        return false;
    }
    if (json)
        printJson(file, info);
    else
        printLine(file, info);
    std::fflush(stdout);
    return true;
}

}  // namespace

int runInfo(const std::vector<std::string>& words, const GlobalOptions& global) {
    const ParsedWords parsed = parseWords(words, {{"json", false}, {"filter", true}, {"help", false}});
    if (!parsed.problem.empty()) return reportUsage("info", parsed.problem);
    if (hasOption(parsed, "help")) {
        std::fputs(kHelp, stdout);
        return EXIT_OK;
    }
    if (parsed.operands.empty()) return reportUsage("info", "info needs at least one FILE");
    FilterLibrary library;
    if (!openChosenFilter(findOption(parsed, "filter"), global, &library)) return EXIT_FAILED;
    bool allDescribed = true;
    for (const std::string& file : parsed.operands)
        allDescribed = describeOne(library, file, hasOption(parsed, "json")) && allDescribed;
    closeFilterLibrary(&library);
    return allDescribed ? EXIT_OK : EXIT_FAILED;
}

}  // namespace clp
