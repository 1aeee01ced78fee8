// clp list: every directory entry of each file, read by the tool itself.
#include <cstdio>

#include "clp/ClipboardEntries.h"
#include "clp/CommandLine.h"
#include "clp/Files.h"
#include "clp/Commands.h"
#include "clp/Console.h"
#include "clp/Extractors.h"
#include "clp/JsonText.h"
#include "clp/MetafileDrawing.h"
#include "clp/Report.h"

namespace clp {
namespace {

const char kHelp[] =
    "Usage: clp list [--json] FILE...\n"
    "       clp list [--json] --files-from LIST [-0] [FILE...]\n"
    "\n"
    "Lists every directory entry of each clipboard file: its index, format id and name\n"
    "(the standard CF_ name, or the stored name of a registered format), its length and\n"
    "offset, and what 'clp extract' makes of it: \"picture (png)\", \"metafile (wmf, svg)\"\n"
    "(clp.exe: \"metafile (wmf; no svg: ...)\"), \"file (png)\" (a registered picture or\n"
    "document, written as stored), \"text\", \"file names\", \"palette\", a CF_LOCALE's\n"
    "locale (\"locale 0x0409 en-US (English, United States)\"), or \"nothing:\" and why.\n"
    "'clp load --all' writes every picture and metafile among them as PNG.\n"
    "Reads 0xC350 (Windows 3.x) files and the 0xC351 and 0xC352 files of Windows NT,\n"
    "2000 and XP, and says which kind the file is:\n"
    "  FILE: 0xC350 (Windows 3.x), 2 entries\n"
    "    0  CF_OEMTEXT (7)  12 bytes at 182  text\n"
    "    1  CF_DIB (8)  1064 bytes at 194  picture (png)\n"
    "\n"
    "  --json  one JSON object a file, one a line: file, fileId, kind, filterReads,\n"
    "          declaredCount, entries (index, formatId, format, name, length, offset,\n"
    "          picture (load --all writes it), text (clp text reads it), reason, extract\n"
    "          (the words above, null for nothing)), damage (null when the directory is\n"
    "          sound); a file name that is no UTF-8 also has fileBytes, its exact\n"
    "          bytes in hex\n"
    "  --files-from LIST  also list the files named in LIST ('-': standard input), one a\n"
    "          line (a CR before the LF dropped, empty lines skipped)\n"
    "  -0, --null  the names in LIST are NUL-separated (find -print0)\n"
    "\n"
    "A stored name, like every name and path clp shows, has its control characters\n"
    "escaped, so that no terminal takes them as commands: ESC as \\e, other controls as\n"
    "\\x07 or \\u009b, bytes that are no UTF-8 as \\xff; --json escapes as JSON does\n"
    "and writes each byte that is no UTF-8 as U+FFFD.\n"
    "\n"
    "Files are read where their parts lie, at any size; '-' is standard input, read whole\n"
    "(up to 256 MiB). A damaged file is read by one rule, which every verb and the page\n"
    "follow: a directory that declares more entries than the file holds gives the whole\n"
    "ones there are; the directory ends before the first entry whose offset lies inside\n"
    "it (its entries up to that one) or past the end of the file, since such an entry is\n"
    "bytes of a payload; an entry whose payload runs past the end of the file is listed,\n"
    "as 'nothing', and no verb reads it. The damage is named on stderr, and the entries\n"
    "before it are still listed. Exit status: 0 when every file was listed whole, 1 when\n"
    "any could not be read or was damaged, 2 for a wrong command line.\n";

// What `clp extract` makes of an entry, in the words its row gives ("picture (png)", "text",
// "file (html)", ...), a CF_LOCALE's locale itself; empty when it makes nothing of it.
std::string extractedText(const ClipboardFile& file, const DirectoryEntry& entry) {
    // An entry with damage counts as giving nothing even when its format has an extractor, so that
    // its row states the reason instead of promising an output.
    const Extractor* extractor = findExtractor(entry);
    if (extractor == nullptr || !entryDamage(file, entry).empty()) return "";
    // An extractor with no extension writes no file of its own kind; what remains below is the
    // locale, whose value is shown in place of a description.
    if (extractor->extension != nullptr) return listedWords(*extractor, metafileSvgIsWritten());
    std::vector<uint8_t> payload;
    std::string text;
    std::string problem;
    // Four bytes are all that is asked for, so a CF_LOCALE entry with a long payload is not read
    // whole. The text is made only after the read has succeeded.
    if (entry.formatId == FORMAT_LOCALE && readPayloadHead(file, entry, 4, &payload, &problem) &&
        localeText(payload.data(), payload.size(), &text, &problem))
        return "locale " + text;
    return "locale, unreadable: " + problem;
}

// Whether `clp load --all` writes the entry as a picture.
bool loadedAsPicture(const ClipboardFile& file, const DirectoryEntry& entry, const EntryUse& use) {
    const Extractor* extractor = findExtractor(entry);
    // This has to agree with isAllPicture in the load command, since the JSON member promises what
    // load --all will write. An extractor with a picture step is enough by itself, whatever
    // entryUse says of the entry.
    return entryDamage(file, entry).empty() && (use.picture || (extractor != nullptr && extractor->picture != nullptr));
}

void appendNumber(std::string& out, uint32_t value) {
    char digits[10];
    int n = 0;
    // Digits come out lowest first and are copied back in reverse: 105 is stored as 5, 0, 1.
    // Testing after the step gives zero its one digit, and ten places hold the largest value,
    // 4294967295.
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) out += digits[--n];
}

// Built and written in blocks of some 64 KiB: a directory may have 65,535 entries.
void printLines(const std::string& path, const ClipboardFile& file) {
    constexpr size_t kBlock = 64 * 1024;
    std::string out;
    // The size is tested after a whole row has been added, so the text can pass the block size by
    // a row. The extra 512 bytes take that overshoot without a new allocation; a longer name just
    // makes the string grow.
    out.reserve(kBlock + 512);
    out += escapeControls(path) + ": " + fileKindText(file.kind) + ", ";
    appendNumber(out, uint32_t(file.entries.size()));
    out += file.entries.size() == 1 ? " entry\n" : " entries\n";
    if (file.kind != FileKind::Windows3)
        out += "  note: the filter reads only 0xC350 files; clp reads this one's text and bitmaps itself\n";
    for (const DirectoryEntry& entry : file.entries) {
        out += "  ";
        appendNumber(out, entry.index);
        const char* standard = standardFormatName(entry.formatId);
        out += "  ";
        // Standard names are fixed text of the tool's own. A stored name comes out of the file and
        // may hold control characters, so it is escaped.
        if (standard != nullptr)
            out += standard;
        else
            out += escapeControls(formatName(entry));
        out += " (";
        appendNumber(out, entry.formatId);
        out += ")  ";
        appendNumber(out, entry.length);
        out += " bytes at ";
        appendNumber(out, entry.offset);
        out += "  ";
        const std::string extracted = extractedText(file, entry);
        // entryUse is asked just for the rows that give nothing, where its reason is what the user
        // needs to see.
        out += !extracted.empty() ? extracted : "nothing: " + entryUse(file, entry).reason;
        out += '\n';
        if (out.size() >= kBlock) {
            writeStream(stdout, out);
            out.clear();
        }
    }
    writeStream(stdout, out);
}

void printJson(const std::string& path, const ClipboardFile& file) {
    constexpr size_t kBlock = 64 * 1024;
    // The object is written in pieces while the entries are walked, so it holds no line break
    // before its end: readers count on one object a line.
    std::string out = "{" + jsonPathMembers("file", path) + ", \"fileId\": ";
    out.reserve(kBlock + 512);
    appendNumber(out, fileKindId(file.kind));
    out += ", \"kind\": " + jsonString(fileKindText(file.kind)) + ", \"filterReads\": ";
    out += file.kind == FileKind::Windows3 ? "true" : "false";
    out += ", \"declaredCount\": ";
    appendNumber(out, file.declaredCount);
    out += ", \"entries\": [";
    for (const DirectoryEntry& entry : file.entries) {
        const EntryUse use = entryUse(file, entry);
        // The comma goes in front of each entry but the first, which is told by its index. This
        // relies on the entries being numbered from 0.
        out += entry.index == 0 ? "{\"index\": " : ", {\"index\": ";
        appendNumber(out, entry.index);
        out += ", \"formatId\": ";
        appendNumber(out, entry.formatId);
        const char* standard = standardFormatName(entry.formatId);
        out += ", \"format\": ";
        // A standard name is put between plain quotes, which needs it to hold no quote, backslash
        // or control character. A stored name goes through jsonString.
        out += standard != nullptr ? '"' + std::string(standard) + '"' : jsonString(formatName(entry));
        out += ", \"name\": ";
        out += entry.name.empty() ? std::string("\"\"") : jsonString(entry.name);
        out += ", \"length\": ";
        appendNumber(out, entry.length);
        out += ", \"offset\": ";
        appendNumber(out, entry.offset);
        out += loadedAsPicture(file, entry, use) ? ", \"picture\": true" : ", \"picture\": false";
        out += use.text ? ", \"text\": true" : ", \"text\": false";
        const std::string extracted = extractedText(file, entry);
        out += ", \"reason\": ";
        // Exactly one of "reason" and "extract" is null for an entry. Both follow the extracted
        // text, not use.picture or use.text, so they match the words of the plain listing.
        out += !extracted.empty() ? std::string("null") : jsonString(use.reason);
        out += ", \"extract\": ";
        out += extracted.empty() ? std::string("null") : jsonString(extracted);
        out += '}';
        if (out.size() >= kBlock) {
            writeStream(stdout, out);
            out.clear();
        }
    }
    out += "], \"damage\": " + (file.damage.empty() ? std::string("null") : jsonString(file.damage)) + "}\n";
    writeStream(stdout, out);
}

bool listOne(const std::string& operand, bool json) {
    const std::string path = shownInput(operand);
    ClipboardFile file;
    std::string problem;
    if (!readClipboardFile(operand, &file, &problem)) {
        // With --json a file that cannot be read still gets its line, with the error in place of
        // the entries, so a script can pair each input with an answer.
        if (json) printTo(stdout, "{%s, \"error\": %s}\n", jsonPathMembers("file", path).c_str(), jsonString(problem).c_str());
        // Flushed before anything goes to stderr, so that where both streams end in one place the
        // message follows the rows printed so far.
        std::fflush(stdout);
        reportProblem(path, problem);
        return false;
    }
    if (json)
        printJson(path, file);
    else
        printLines(path, file);
    std::fflush(stdout);
    // Damage is named after the entries that could be read have been listed, and it makes the
    // result false, which gives exit status 1.
    if (!file.damage.empty()) reportProblem(path, file.damage);
    return file.damage.empty();
}

}  // namespace

int runList(const std::vector<std::string>& words, const GlobalOptions&) {
    ParsedWords parsed;
    int status = EXIT_OK;
    if (!readVerbWords("list", words, {{"json", false}, {"help", false}}, kFileListOptions, kHelp, &parsed, &status)) return status;
    // A list that names no files is no usage error: the loop below then runs zero times.
    if (parsed.operands.empty() && !hasFileList(parsed)) return reportUsage("list", "list needs at least one FILE");
    bool allListed = true;
    // listOne stands to the left of &&, so a file is listed even after an earlier one failed. With
    // the two sides swapped, the first failure would end the listing.
    for (const std::string& path : parsed.operands) allListed = listOne(path, hasOption(parsed, "json")) && allListed;
    return allListed ? EXIT_OK : EXIT_FAILED;
}

}  // namespace clp
