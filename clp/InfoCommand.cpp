// clp info: one line, or one JSON object, for each file.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "clp/BmpInput.h"
#include "clp/ClipboardEntries.h"
#include "clp/CommandLine.h"
#include "clp/Files.h"
#include "clp/Commands.h"
#include "clp/Console.h"
#include "clp/Inspection.h"
#include "clp/JsonText.h"
#include "clp/Report.h"
#include "host/ResultCodes.h"
#include "hostside/ResultNames.h"

namespace clp {
namespace {

const char kHelp[] =
    "Usage: clp info [--json] [--filter PATH] FILE...\n"
    "       clp info [--json] [--filter PATH] --files-from LIST [-0] [FILE...]\n"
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
    "                 \"damaged\"), code (null when damaged) and message. Text is UTF-8,\n"
    "                 each byte of a name that is no UTF-8 as U+FFFD; such a name also\n"
    "                 has fileBytes, its exact bytes in hex.\n"
    "  --files-from FILE  also take the files named in FILE ('-': standard input), one a\n"
    "                 line (a CR before the LF dropped, empty lines skipped)\n"
    "  -0, --null     the names in the list are NUL-separated (find -print0), for names\n"
    "                 that hold newlines\n"
    "  --filter PATH  use this filter library (default: $CLP_FILTER, else the one\n"
    "                 installed beside clp)\n"
    "\n"
    "The filter reads only 0xC350 files; the CF_DIB of a 0xC351 or 0xC352 file (Windows\n"
    "NT, 2000, XP) the tool describes with its own reader, from the same header, and\n"
    "says so on stderr. Every entry is also read by the tool's reader, whose view of a\n"
    "damaged file 'clp list --help' states: a damaged directory before the entry, or a\n"
    "damaged entry (its payload past the end of the file, a header its length does not\n"
    "hold, biClrUsed above 2^bits), is an error (in JSON: error \"damaged\", code null);\n"
    "damage after it is noted on stderr. A description that cannot be true of its entry\n"
    "(a depth other than 1, 4, 8, 16, 24 and 32, or more uncompressed pixels than the\n"
    "entry stores) is a damaged entry too. A file with no bitmap or text entry says so.\n"
    "Files are read where their parts lie, at any size; a FILE of '-' is standard input\n"
    "(read whole, up to 256 MiB), described as \"standard input\". Files that cannot be\n"
    "described are named on stderr with the filter's result code; the others are still\n"
    "described. Exit status: 0 when every file was described, 1 when any was not, 2 for a\n"
    "wrong command line.\n";

// What the tool reads of the entry fltInfo described, beyond what fltInfo reports.
struct EntryFacts {
    const char* kind = nullptr;  // when the tool cannot read the entry itself
    bool bitFields = false;
    bool bitmap = false;
    const char* leftToTheTool = nullptr;  // the kind of a bitmap the filter makes nothing of
    DibFacts dib;
    uint32_t index = 0;
    uint32_t storedLength = 0;  // as the directory gives it
    uint32_t entryCount = 0;    // the entries the tool's reader lists
};

// The entry `info` describes, read by the tool's reader. False, with `problem` set, when the
// entry is damaged or the directory's damage comes before any picture.
bool readEntryFacts(const ClipboardFile& file, EntryFacts* facts, std::string* problem) {
    const DirectoryEntry* entry = firstImageEntry(file);
    if (entry == nullptr) {
        if (!file.damage.empty()) *problem = "holds no picture before its directory's damage: " + file.damage;
        return file.damage.empty();
    }
    facts->index = entry->index;
    facts->storedLength = entry->length;
    facts->entryCount = uint32_t(file.entries.size());
    const std::string damage = entryDamage(file, *entry);
    if (!damage.empty()) {
        *problem = "entry " + std::to_string(entry->index) + "'s " + damage;
        return false;
    }
    facts->bitmap = entry->formatId == FORMAT_DIB;
    facts->kind = facts->bitmap ? "bitmap" : "text";
    if (facts->bitmap && !readEntryDibFacts(file, *entry, &facts->dib, problem)) {
        *problem = "entry " + std::to_string(entry->index) + ": " + *problem;
        return false;
    }
    facts->bitFields = facts->bitmap && facts->dib.bitFields;
    if (facts->bitmap)
        facts->leftToTheTool = kindLeftToTheTool(facts->dib.headerSize, facts->dib.bitCount, facts->dib.compression);
    return true;
}

// What fltInfo refuses in a 0xC350 file's header, said of an NT file's, whose sizes the
// description below would otherwise wrap.
std::string ntSizeProblem(const DibFacts& facts) {
    if (facts.width <= 0 || facts.height == 0 || facts.height == INT32_MIN)
        return "damaged entry: it claims " + std::to_string(facts.width) + " x " + std::to_string(facts.height) +
               " pixels, a size no bitmap has";
    return "";
}

// An NT file's bitmap described as fltInfo describes a 0xC350 one, from the same header.
void describeFromFacts(const DibFacts& facts, ImageInfo* info) {
    std::memset(info, 0, sizeof *info);
    info->formatCode = CLP_FORMAT_CODE;
    info->width = facts.width;
    info->height = int32_t(facts.height < 0 ? 0u - uint32_t(facts.height) : uint32_t(facts.height));
    info->bitsPerPixel = facts.bitCount;
    const uint64_t stride = bitmapRowBytes(uint32_t(facts.bitCount), uint32_t(facts.width));
    info->imageSize = stride * uint32_t(info->height);
    const char* name = facts.compression == 1 ? "RLE8" : facts.compression == 2 ? "RLE4" : "None";
    for (size_t i = 0; name[i] != 0; ++i) info->compressionName[i] = char16_t(name[i]);
    info->rowOrder = ROW_ORDER_BOTTOM_UP;
    info->colourOrder = COLOUR_ORDER_BGR;
}

// fltInfo and the tool's reader read the same header.
std::string descriptionDifference(const ImageInfo& info, const EntryFacts& facts) {
    const std::string difference = facts.bitmap ? describedDifferently(info, facts.dib) : std::string();
    return difference.empty() ? difference : "entry " + std::to_string(facts.index) + ": " + difference;
}

const char* rowOrderName(int32_t order) {
    return order == ROW_ORDER_BOTTOM_UP ? "bottom-up" : "unknown";
}

const char* colourOrderName(int32_t order) { return order == COLOUR_ORDER_BGR ? "BGR" : "unknown"; }

// The filter calls bit-field rows "None", as they are not run-length encoded; the tool
// names them by what their header says.
std::string compressionOf(const ImageInfo& info, const EntryFacts& facts) {
    if (facts.bitmap && facts.dib.compression == 3) return "BITFIELDS";
    if (facts.bitmap && facts.dib.compression == 6) return "ALPHABITFIELDS";
    return compressionText(info);
}

// Bit-field and plain rows are stored one for one; run-length rows may be any shorter. An
// embedded PNG or JPEG (depth 0) and 2-bit indexes are no damage but what the filter makes
// no bitmap of.
std::string checkDescription(const ImageInfo& info, const EntryFacts& facts) {
    if ((facts.kind != nullptr && !facts.bitmap) || facts.leftToTheTool != nullptr) return "";
    const uint32_t compression = facts.dib.compression;
    const bool uncompressed = facts.bitmap && (compression == 0 || compression == 3 || compression == 6);
    const uint64_t stored = facts.storedLength;
    return descriptionProblem(info, uncompressed, facts.bitmap ? &stored : nullptr);
}

void printLine(const std::string& file, const ImageInfo& info, const EntryFacts& facts) {
    std::string tail;
    if (facts.kind != nullptr)
        tail = " (" + std::to_string(facts.storedLength) + " stored), " + facts.kind + ", entry " +
               std::to_string(facts.index) + " of " + std::to_string(facts.entryCount);
    if (facts.bitFields) tail += ", masks " + masksText(facts.dib);
    if (facts.leftToTheTool != nullptr)
        tail += std::string(", ") + facts.leftToTheTool + ", which 'clp load' reads without the filter";
    printTo(stdout, "%s: %" PRId32 " x %" PRId32 ", %" PRId32 " bpp, %s, %" PRIu64 " bytes%s\n",
                escapeControls(file).c_str(), info.width, info.height, info.bitsPerPixel,
                escapeControls(compressionOf(info, facts)).c_str(), info.imageSize, tail.c_str());
}

// JSON has no hexadecimal numbers, so the masks come out in decimal: a red mask of 0xF800 is
// written as 63488.
std::string jsonMasks(const EntryFacts& facts) {
    if (!facts.bitFields) return "null";
    const ChannelMasks& m = facts.dib.masks;
    return "{\"red\": " + std::to_string(m.red) + ", \"green\": " + std::to_string(m.green) +
           ", \"blue\": " + std::to_string(m.blue) + ", \"alpha\": " + std::to_string(m.alpha) + "}";
}

// Unknown becomes null and not 0, because 0 is a real value for an entry index.
std::string jsonNumberOrNull(bool known, uint64_t value) { return known ? std::to_string(value) : "null"; }

void printJson(const std::string& file, const ImageInfo& info, const EntryFacts& facts) {
    const bool known = facts.kind != nullptr;
    // A text entry is drawn uncompressed; a bitmap's code is its header's biCompression.
    const uint32_t compressionCode = facts.bitmap ? facts.dib.compression : 0;
    printTo(stdout, "{%s, \"width\": %" PRId32 ", \"height\": %" PRId32 ", \"bitsPerPixel\": %" PRId32
                ", \"imageSize\": %" PRIu64 ", \"compression\": %s, \"rowOrder\": %s, \"colourOrder\": %s"
                ", \"formatCode\": %" PRId32 ", \"kind\": %s, \"masks\": %s, \"compressionCode\": %s"
                ", \"rowOrderCode\": %" PRId32 ", \"colourOrderCode\": %" PRId32
                ", \"storedSize\": %s, \"entryIndex\": %s, \"entryCount\": %s}\n",
                jsonPathMembers("file", file).c_str(), info.width, info.height, info.bitsPerPixel, info.imageSize,
                jsonString(compressionOf(info, facts)).c_str(), jsonString(rowOrderName(info.rowOrder)).c_str(),
                jsonString(colourOrderName(info.colourOrder)).c_str(), info.formatCode,
                known ? jsonString(facts.kind).c_str() : "null", jsonMasks(facts).c_str(),
                jsonNumberOrNull(known, compressionCode).c_str(), info.rowOrder, info.colourOrder,
                jsonNumberOrNull(known, facts.storedLength).c_str(), jsonNumberOrNull(known, facts.index).c_str(),
                jsonNumberOrNull(known, facts.entryCount).c_str());
}

// `said` replaces the result's meaning when the tool knows better what happened.
void printJsonFailure(const std::string& file, int32_t result, const std::string& detail,
                      const std::string& said) {
    const ResultName* name = findResultName(result);
    std::string message = !said.empty() ? said : name != nullptr ? name->meaning : "a result code nobody here names";
    if (!detail.empty()) message += " (" + detail + ")";
    printTo(stdout, "{%s, \"error\": %s, \"code\": %" PRId32 ", \"message\": %s}\n",
            jsonPathMembers("file", file).c_str(),
                name != nullptr ? jsonString(name->name).c_str() : "null", result, jsonString(message).c_str());
}

// Damage is an object of the same four fields as a failure, with no code.
void printJsonDamage(const std::string& file, const std::string& message) {
    printTo(stdout, "{%s, \"error\": \"damaged\", \"code\": null, \"message\": %s}\n",
            jsonPathMembers("file", file).c_str(), jsonString(message).c_str());
}

// A failure the tool's reader found: the filter was not asked, or would not have seen it.
void reportDamage(const std::string& file, const std::string& problem, bool json) {
    if (json) printJsonDamage(file, problem);
    std::fflush(stdout);
    reportProblem(file, "cannot describe: " + problem);
}

// A description that cannot be true of its entry, said as it is.
void reportFalseDescription(const std::string& file, const std::string& damage, bool json) {
    if (json) printJsonDamage(file, damage);
    std::fflush(stdout);
    reportProblem(file, damage);
}

void printDescription(const std::string& file, const ImageInfo& info, const EntryFacts& facts, bool json) {
    if (json)
        printJson(file, info, facts);
    else
        printLine(file, info, facts);
    std::fflush(stdout);
}

// The filter reads only 0xC350 files: an NT file's bitmap the tool describes itself, as
// `load` decodes it.
bool describeNtFile(const ClipboardFile& clipboard, const std::string& file, bool json) {
    EntryFacts facts;
    std::string problem;
    if (!readEntryFacts(clipboard, &facts, &problem)) {
        reportDamage(file, problem, json);
        return false;
    }
    // A sound file with no bitmap, said as fltInfo's answer for a 0xC350 one is.
    if (facts.kind == nullptr) {
        const std::string said = "holds no bitmap entry" + std::string(kSeeList);
        if (json) printJsonFailure(file, RC_NOT_THIS_FORMAT, "", said);
        std::fflush(stdout);
        reportProblem(file, said);
        return false;
    }
    reportNote(file, std::string("the filter reads only 0xC350 files; this ") + fileKindText(clipboard.kind) +
                         " file's CF_DIB is described by the tool's own reader");
    std::string damage = ntSizeProblem(facts.dib);
    ImageInfo info;
    describeFromFacts(facts.dib, &info);
    if (damage.empty()) damage = checkDescription(info, facts);
    if (!damage.empty()) {
        reportFalseDescription(file, damage, json);
        return false;
    }
    printDescription(file, info, facts, json);
    return true;
}

bool describeInput(const FilterLibrary& library, const std::string& path, const std::string& file, bool json) {
    ClipboardFile clipboard;
    std::string problem;
    // A file the tool's reader cannot read is left to the filter, whose result says why.
    const bool readable = readClipboardFile(path, &clipboard, &problem);
    if (readable && clipboard.kind != FileKind::Windows3) return describeNtFile(clipboard, file, json);
    EntryFacts facts;
    if (readable && !readEntryFacts(clipboard, &facts, &problem)) {
        reportDamage(file, problem, json);
        return false;
    }
    if (readable && !clipboard.damage.empty()) reportNote(file, clipboard.damage + "; entry " + std::to_string(facts.index) + " is described");
    clipboard = ClipboardFile();
    ImageInfo info;
    std::string detail;
    const int32_t result = describeFile(library, path, &info, &detail);
    if (result != RC_OK) {
        const std::string said = result == RC_NOT_THIS_FORMAT ? noImageProblem(path) : std::string();
        if (json) printJsonFailure(file, result, detail, said);
        std::fflush(stdout);
        if (said.empty())
            reportResult(file, "cannot describe", result, detail);
        else
            reportProblem(file, said);
        return false;
    }
    const std::string damage = checkDescription(info, facts);
    if (!damage.empty()) {
        reportFalseDescription(file, damage, json);
        return false;
    }
    const std::string difference = descriptionDifference(info, facts);
    if (!difference.empty()) {
        reportDamage(file, difference, json);
        return false;
    }
    printDescription(file, info, facts, json);
    return true;
}

bool describeOne(const FilterLibrary& library, const std::string& operand, bool json) {
    InputFile input;
    if (!openInput(operand, &input)) return false;
    return describeInput(library, input.path, input.shown, json);
}

}  // namespace

int runInfo(const std::vector<std::string>& words, const GlobalOptions& global) {
    ParsedWords parsed;
    int status = EXIT_OK;
    if (!readVerbWords("info", words, {{"json", false}, {"filter", true}, {"help", false}}, kFileListOptions, kHelp, &parsed, &status)) return status;
    if (parsed.operands.empty() && !hasFileList(parsed)) return reportUsage("info", "info needs at least one FILE");
    FilterLibrary library;
    if (!openChosenFilter(findOption(parsed, "filter"), global, &library)) return EXIT_FAILED;
    bool allDescribed = true;
    for (const std::string& file : parsed.operands)
        allDescribed = describeOne(library, file, hasOption(parsed, "json")) && allDescribed;
    closeFilterLibrary(&library);
    return allDescribed ? EXIT_OK : EXIT_FAILED;
}

}  // namespace clp
