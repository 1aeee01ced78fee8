// clp info: one line, or one JSON object, for each file.
#include <cinttypes>
#include <cstdio>

#include "clp/ClipboardEntries.h"
#include "clp/CommandLine.h"
#include "clp/Files.h"
#include "clp/Commands.h"
#include "clp/Console.h"
#include "clp/Inspection.h"
#include "clp/JsonText.h"
#include "clp/Report.h"
#include "clp/ResultNames.h"
#include "host/ResultCodes.h"

namespace clp {
namespace {

const char kHelp[] =
    "Usage: clp info [--json] [--filter PATH] FILE...\n"
    "\n"
    "Describes the image that each clipboard file holds, as the filter's fltInfo reports\n"
    "it: the first bitmap or text entry of the file's directory. The line gives the\n"
    "decoded size beside the payload's stored size, the kind of entry, its index and the\n"
    "number of entries, and for a bit-field entry its colour masks:\n"
    "  FILE: 40 x 30, 16 bpp, BITFIELDS, 2400 bytes (2412 stored), bitmap, entry 0 of 1,\n"
    "        masks R 0xF800 G 0x07E0 B 0x001F   (all on one line)\n"
    "\n"
    "  --json         print one JSON object a file, one a line: file, width, height,\n"
    "                 bitsPerPixel, imageSize, compression (\"None\", \"RLE8\", \"RLE4\",\n"
    "                 \"BITFIELDS\", \"ALPHABITFIELDS\"), rowOrder (\"bottom-up\"),\n"
    "                 colourOrder (\"BGR\"), formatCode, kind (\"bitmap\" or \"text\"),\n"
    "                 masks (red, green, blue and alpha of a bit-field entry, else\n"
    "                 null), compressionCode, rowOrderCode,\n"
    "                 colourOrderCode, storedSize, entryIndex, entryCount (null where\n"
    "                 the tool cannot read the entry itself). A file that cannot be\n"
    "                 described is an object of file, error (the result's name, or\n"
    "                 \"damaged entry\"), code (null for a damaged entry) and message.\n"
    "  --filter PATH  use this filter library (default: $CLP_FILTER, else the one\n"
    "                 installed beside clp)\n"
    "\n"
    "The filter reads only 0xC350 files; 'clp list' says what any clipboard file holds.\n"
    "A FILE of '-' is standard input (up to 256 MiB), described as \"standard input\".\n"
    "Files that cannot be described are named on stderr with the filter's result code;\n"
    "the others are still described. A description that cannot be true of its entry (a\n"
    "depth other than 1, 4, 8, 16, 24 and 32, or more uncompressed pixels than the entry\n"
    "stores) is named as a damaged entry. Exit status: 0 when every file was described,\n"
    "1 when any was not, 2 for a wrong command line.\n";

// What the tool reads of the entry fltInfo described, beyond what fltInfo reports.
struct EntryFacts {
    const char* kind = nullptr;  // when the tool cannot read the entry itself
    bool bitFields = false;
    DibFacts dib;
    FirstEntry entry;
};

EntryFacts readEntryFacts(const std::string& file) {
    EntryFacts facts;
    std::string problem;
    if (!readFirstEntry(file, &facts.entry, &problem)) return facts;
    if (facts.entry.kind == EntryKind::Text) facts.kind = "text";
    if (facts.entry.kind != EntryKind::Bitmap) return facts;
    facts.kind = "bitmap";
    facts.bitFields = readDibFacts(facts.entry.payload, &facts.dib) && facts.dib.bitFields;
    return facts;
}

const char* rowOrderName(int32_t order) {
    return order == ROW_ORDER_BOTTOM_UP ? "bottom-up" : "unknown";
}

const char* colourOrderName(int32_t order) { return order == COLOUR_ORDER_BGR ? "BGR" : "unknown"; }

// The filter calls bit-field rows "None", as they are not run-length encoded; the tool
// names them by what their header says.
std::string compressionOf(const ImageInfo& info, const EntryFacts& facts) {
    if (facts.entry.kind == EntryKind::Bitmap && facts.dib.compression == 3) return "BITFIELDS";
    if (facts.entry.kind == EntryKind::Bitmap && facts.dib.compression == 6) return "ALPHABITFIELDS";
    return compressionText(info);
}

// Bit-field and plain rows are stored one for one; run-length rows may be any shorter.
std::string checkDescription(const ImageInfo& info, const EntryFacts& facts) {
    const bool bitmap = facts.entry.kind == EntryKind::Bitmap;
    const uint32_t compression = facts.dib.compression;
    const bool uncompressed = bitmap && (compression == 0 || compression == 3 || compression == 6);
    const uint64_t stored = facts.entry.storedLength;
    if (facts.entry.kind == EntryKind::Text) return "";
    return descriptionProblem(info, uncompressed, bitmap ? &stored : nullptr);
}

void printLine(const std::string& file, const ImageInfo& info, const EntryFacts& facts) {
    std::string tail;
    if (facts.kind != nullptr)
        tail = " (" + std::to_string(facts.entry.storedLength) + " stored), " + facts.kind + ", entry " +
               std::to_string(facts.entry.index) + " of " + std::to_string(facts.entry.entryCount);
    if (facts.bitFields) tail += ", masks " + masksText(facts.dib);
    printTo(stdout, "%s: %" PRId32 " x %" PRId32 ", %" PRId32 " bpp, %s, %" PRIu64 " bytes%s\n",
                escapeControls(file).c_str(), info.width, info.height, info.bitsPerPixel,
                escapeControls(compressionOf(info, facts)).c_str(), info.imageSize, tail.c_str());
}

std::string jsonMasks(const EntryFacts& facts) {
    if (!facts.bitFields) return "null";
    const ChannelMasks& m = facts.dib.masks;
    return "{\"red\": " + std::to_string(m.red) + ", \"green\": " + std::to_string(m.green) +
           ", \"blue\": " + std::to_string(m.blue) + ", \"alpha\": " + std::to_string(m.alpha) + "}";
}

std::string jsonNumberOrNull(bool known, uint64_t value) { return known ? std::to_string(value) : "null"; }

void printJson(const std::string& file, const ImageInfo& info, const EntryFacts& facts) {
    const bool known = facts.kind != nullptr;
    // A text entry is drawn uncompressed; a bitmap's code is its header's biCompression.
    const uint32_t compressionCode = facts.entry.kind == EntryKind::Bitmap ? facts.dib.compression : 0;
    printTo(stdout, "{\"file\": %s, \"width\": %" PRId32 ", \"height\": %" PRId32 ", \"bitsPerPixel\": %" PRId32
                ", \"imageSize\": %" PRIu64 ", \"compression\": %s, \"rowOrder\": %s, \"colourOrder\": %s"
                ", \"formatCode\": %" PRId32 ", \"kind\": %s, \"masks\": %s, \"compressionCode\": %s"
                ", \"rowOrderCode\": %" PRId32 ", \"colourOrderCode\": %" PRId32
                ", \"storedSize\": %s, \"entryIndex\": %s, \"entryCount\": %s}\n",
                jsonString(file).c_str(), info.width, info.height, info.bitsPerPixel, info.imageSize,
                jsonString(compressionOf(info, facts)).c_str(), jsonString(rowOrderName(info.rowOrder)).c_str(),
                jsonString(colourOrderName(info.colourOrder)).c_str(), info.formatCode,
                known ? jsonString(facts.kind).c_str() : "null", jsonMasks(facts).c_str(),
                jsonNumberOrNull(known, compressionCode).c_str(), info.rowOrder, info.colourOrder,
                jsonNumberOrNull(known, facts.entry.storedLength).c_str(),
                jsonNumberOrNull(known, facts.entry.index).c_str(),
                jsonNumberOrNull(known, facts.entry.entryCount).c_str());
}

// A description that cannot be true: an object of the same four fields, with no code.
void printJsonDamage(const std::string& file, const std::string& problem) {
    printTo(stdout, "{\"file\": %s, \"error\": \"damaged entry\", \"code\": null, \"message\": %s}\n",
            jsonString(file).c_str(), jsonString(problem).c_str());
}

// `said` replaces the result's meaning when the tool knows better what happened.
void printJsonFailure(const std::string& file, int32_t result, const std::string& detail,
                      const std::string& said) {
    const ResultName* name = findResultName(result);
    std::string message = !said.empty() ? said : name != nullptr ? name->meaning : "a result code nobody here names";
    if (!detail.empty()) message += " (" + detail + ")";
    printTo(stdout, "{\"file\": %s, \"error\": %s, \"code\": %" PRId32 ", \"message\": %s}\n", jsonString(file).c_str(),
                name != nullptr ? jsonString(name->name).c_str() : "null", result, jsonString(message).c_str());
}

// An NT file is refused by the filter as no clipboard file; say what it is instead.
std::string ntFileHint(const std::string& file) {
    ClipboardFile clipboard;
    std::string problem;
    if (!readClipboardFile(file, &clipboard, &problem) || clipboard.kind == FileKind::Windows3) return std::string();
    return std::string("a ") + fileKindText(clipboard.kind) +
           " file, which the filter does not read; see 'clp list', 'clp text' and 'clp load'";
}

bool describeInput(const FilterLibrary& library, const std::string& path, const std::string& file, bool json) {
    ImageInfo info;
    std::string detail;
    const int32_t result = describeFile(library, path, &info, &detail);
    if (result != RC_OK) {
        if (result == RC_NOT_THIS_FORMAT && detail.empty()) detail = ntFileHint(path);
        const std::string said = result == RC_NOT_THIS_FORMAT ? noImageProblem(path) : std::string();
        if (json) printJsonFailure(file, result, detail, said);
        std::fflush(stdout);
        if (said.empty())
            reportResult(file, "cannot describe", result, detail);
        else
            reportProblem(file, said);
        return false;
    }
    const EntryFacts facts = readEntryFacts(path);
    const std::string damage = checkDescription(info, facts);
    if (!damage.empty()) {
        if (json) printJsonDamage(file, damage);
        std::fflush(stdout);
        reportProblem(file, damage);
        return false;
    }
    if (json)
        printJson(file, info, facts);
    else
        printLine(file, info, facts);
    std::fflush(stdout);
    return true;
}

bool describeOne(const FilterLibrary& library, const std::string& operand, bool json) {
    InputFile input;
    if (!openInput(operand, &input)) return false;
    const bool described = describeInput(library, input.path, input.shown, json);
    closeInput(&input);
    return described;
}

}  // namespace

int runInfo(const std::vector<std::string>& words, const GlobalOptions& global) {
    const ParsedWords parsed = parseWords(words, {{"json", false}, {"filter", true}, {"help", false}});
    if (!parsed.problem.empty()) return reportUsage("info", parsed.problem);
    if (hasOption(parsed, "help")) {
        writeStream(stdout, kHelp);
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
