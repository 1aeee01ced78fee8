// clp list: every directory entry of each file, read by the tool itself.
#include <cinttypes>
#include <cstdio>

#include "clp/ClipboardEntries.h"
#include "clp/CommandLine.h"
#include "clp/Commands.h"
#include "clp/JsonText.h"
#include "clp/Report.h"

namespace clp {
namespace {

const char kHelp[] =
    "Usage: clp list [--json] FILE...\n"
    "\n"
    "Lists every directory entry of each clipboard file: its index, format id and name\n"
    "(the standard CF_ name, or the stored name of a registered format), its length and\n"
    "offset, and what clp can do with it: load it as a picture, write it as text, or\n"
    "nothing, with the reason. Reads 0xC350 (Windows 3.x) files and the 0xC351 and\n"
    "0xC352 files of Windows NT, 2000 and XP, and says which kind the file is:\n"
    "  FILE: 0xC350 (Windows 3.x), 2 entries\n"
    "    0  CF_OEMTEXT (7)  12 bytes at 182  text\n"
    "    1  CF_DIB (8)  1064 bytes at 194  picture\n"
    "\n"
    "  --json  one JSON object a file, one a line: file, fileId, kind, filterReads,\n"
    "          declaredCount, entries (index, formatId, format, name, length, offset,\n"
    "          picture, text, reason), damage (null when the directory is sound)\n"
    "\n"
    "A damaged directory (fewer entries than it declares, a payload past the end of the\n"
    "file, a name with no NUL) is named on stderr; the entries before the damage are\n"
    "still listed. Exit status: 0 when every file was listed whole, 1 when any could not\n"
    "be read or was damaged, 2 for a wrong command line.\n";

const char* useText(const EntryUse& use) {
    if (use.picture && use.text) return "picture, text";
    if (use.picture) return "picture";
    if (use.text) return "text";
    return nullptr;
}

void appendNumber(std::string& out, uint32_t value) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) out += digits[--n];
}

// Built whole and written at once: a directory may have 65,535 entries.
void printLines(const std::string& path, const ClipboardFile& file) {
    std::string out;
    out.reserve(64 * (file.entries.size() + 2));
    out += path + ": " + fileKindText(file.kind) + ", ";
    appendNumber(out, uint32_t(file.entries.size()));
    out += file.entries.size() == 1 ? " entry\n" : " entries\n";
    if (file.kind != FileKind::Windows3)
        out += "  note: the filter reads only 0xC350 files; clp reads this one's text and bitmaps itself\n";
    for (const DirectoryEntry& entry : file.entries) {
        const EntryUse use = entryUse(file, entry);
        const char* what = useText(use);
        out += "  ";
        appendNumber(out, entry.index);
        out += "  " + formatName(entry) + " (";
        appendNumber(out, entry.formatId);
        out += ")  ";
        appendNumber(out, entry.length);
        out += " bytes at ";
        appendNumber(out, entry.offset);
        out += "  ";
        out += what != nullptr ? what : "nothing: ";
        if (what == nullptr) out += use.reason;
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

void printJson(const std::string& path, const ClipboardFile& file) {
    std::printf("{\"file\": %s, \"fileId\": %" PRIu32 ", \"kind\": %s, \"filterReads\": %s, \"declaredCount\": %" PRIu32
                ", \"entries\": [",
                jsonString(path).c_str(), fileKindId(file.kind), jsonString(fileKindText(file.kind)).c_str(),
                file.kind == FileKind::Windows3 ? "true" : "false", file.declaredCount);
    for (const DirectoryEntry& entry : file.entries) {
        const EntryUse use = entryUse(file, entry);
        std::printf("%s{\"index\": %" PRIu32 ", \"formatId\": %" PRIu32 ", \"format\": %s, \"name\": %s, \"length\": %" PRIu32
                    ", \"offset\": %" PRIu32 ", \"picture\": %s, \"text\": %s, \"reason\": %s}",
                    entry.index == 0 ? "" : ", ", entry.index, entry.formatId, jsonString(formatName(entry)).c_str(),
                    jsonString(entry.name).c_str(), entry.length, entry.offset, use.picture ? "true" : "false",
                    use.text ? "true" : "false", use.picture || use.text ? "null" : jsonString(use.reason).c_str());
    }
    std::printf("], \"damage\": %s}\n", file.damage.empty() ? "null" : jsonString(file.damage).c_str());
}

bool listOne(const std::string& path, bool json) {
    ClipboardFile file;
    std::string problem;
    if (!readClipboardFile(path, &file, &problem)) {
        if (json) std::printf("{\"file\": %s, \"error\": %s}\n", jsonString(path).c_str(), jsonString(problem).c_str());
        std::fflush(stdout);
        reportProblem(path, problem);
        return false;
    }
    if (json)
        printJson(path, file);
    else
        printLines(path, file);
    std::fflush(stdout);
    if (!file.damage.empty()) reportProblem(path, file.damage);
    return file.damage.empty();
}

}  // namespace

int runList(const std::vector<std::string>& words, const GlobalOptions&) {
    const ParsedWords parsed = parseWords(words, {{"json", false}, {"help", false}});
    if (!parsed.problem.empty()) return reportUsage("list", parsed.problem);
    if (hasOption(parsed, "help")) {
        std::fputs(kHelp, stdout);
        return EXIT_OK;
    }
    if (parsed.operands.empty()) return reportUsage("list", "list needs at least one FILE");
    bool allListed = true;
    for (const std::string& path : parsed.operands) allListed = listOne(path, hasOption(parsed, "json")) && allListed;
    return allListed ? EXIT_OK : EXIT_FAILED;
}

}  // namespace clp
