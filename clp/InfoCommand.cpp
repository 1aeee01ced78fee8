// clp info: one line, or one JSON object, for each file.
#include <cinttypes>
#include <cstdio>

#include "clp/ClipboardEntries.h"
#include "clp/CommandLine.h"
#include "clp/Commands.h"
#include "clp/Inspection.h"
#include "clp/JsonText.h"
#include "clp/Report.h"
#include "host/ResultCodes.h"

namespace clp {
namespace {

const char kHelp[] =
    "Usage: clp info [--json] [--filter PATH] FILE...\n"
    "\n"
    "Describes the image that each clipboard file holds, as the filter's fltInfo reports\n"
    "it: the first bitmap or text entry of the file's directory. The line names the kind\n"
    "of entry, and for a bit-field entry its colour masks:\n"
    "  FILE: 40 x 30, 16 bpp, None, 2400 bytes, bitmap, masks R 0xF800 G 0x07E0 B 0x001F\n"
    "\n"
    "  --json         print one JSON object a file, one a line: file, width, height,\n"
    "                 bitsPerPixel, imageSize, compression, rowOrder, colourOrder,\n"
    "                 formatCode, kind (\"bitmap\" or \"text\"; null when the tool cannot\n"
    "                 read the entry itself), masks (red, green, blue and alpha of a\n"
    "                 bit-field entry, else null)\n"
    "  --filter PATH  use this filter library (default: $CLP_FILTER, else the one\n"
    "                 installed beside clp)\n"
    "\n"
    "Files that cannot be described are named on stderr with the filter's result code;\n"
    "the others are still described. Exit status: 0 when every file was described,\n"
    "1 when any was not, 2 for a wrong command line.\n";

// What the tool reads of the entry fltInfo described, beyond what fltInfo reports.
struct EntryFacts {
    const char* kind = nullptr;  // when the tool cannot read the entry itself
    bool bitFields = false;
    DibFacts dib;
};

EntryFacts readEntryFacts(const std::string& file) {
    EntryFacts facts;
    FirstEntry entry;
    std::string problem;
    if (!readFirstEntry(file, &entry, &problem)) return facts;
    if (entry.kind == EntryKind::Text) facts.kind = "text";
    if (entry.kind != EntryKind::Bitmap) return facts;
    facts.kind = "bitmap";
    facts.bitFields = readDibFacts(entry.payload, &facts.dib) && facts.dib.bitFields;
    return facts;
}

void printLine(const std::string& file, const ImageInfo& info, const EntryFacts& facts) {
    const std::string kind = facts.kind != nullptr ? std::string(", ") + facts.kind : std::string();
    const std::string masks = facts.bitFields ? ", masks " + masksText(facts.dib) : std::string();
    std::printf("%s: %" PRId32 " x %" PRId32 ", %" PRId32 " bpp, %s, %" PRIu64 " bytes%s%s\n", file.c_str(),
                info.width, info.height, info.bitsPerPixel, compressionText(info).c_str(), info.imageSize,
                kind.c_str(), masks.c_str());
}

std::string jsonMasks(const EntryFacts& facts) {
    if (!facts.bitFields) return "null";
    const ChannelMasks& m = facts.dib.masks;
    return "{\"red\": " + std::to_string(m.red) + ", \"green\": " + std::to_string(m.green) +
           ", \"blue\": " + std::to_string(m.blue) + ", \"alpha\": " + std::to_string(m.alpha) + "}";
}

void printJson(const std::string& file, const ImageInfo& info, const EntryFacts& facts) {
    std::printf("{\"file\": %s, \"width\": %" PRId32 ", \"height\": %" PRId32 ", \"bitsPerPixel\": %" PRId32
                ", \"imageSize\": %" PRIu64 ", \"compression\": %s, \"rowOrder\": %" PRId32
                ", \"colourOrder\": %" PRId32 ", \"formatCode\": %" PRId32 ", \"kind\": %s, \"masks\": %s}\n",
                jsonString(file).c_str(), info.width, info.height, info.bitsPerPixel, info.imageSize,
                jsonString(compressionText(info)).c_str(), info.rowOrder, info.colourOrder, info.formatCode,
                facts.kind != nullptr ? jsonString(facts.kind).c_str() : "null", jsonMasks(facts).c_str());
}

bool describeOne(const FilterLibrary& library, const std::string& file, bool json) {
    ImageInfo info;
    std::string detail;
    const int32_t result = describeFile(library, file, &info, &detail);
    if (result != RC_OK) {
        reportResult(file, "cannot describe", result, detail);
        return false;
    }
    const EntryFacts facts = readEntryFacts(file);
    if (json)
        printJson(file, info, facts);
    else
        printLine(file, info, facts);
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
