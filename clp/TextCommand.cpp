// clp text: a clipboard file's text as UTF-8, read by the tool itself.
#include <cstdio>

#include "clp/ClipboardEntries.h"
#include "clp/CommandLine.h"
#include "clp/Commands.h"
#include "clp/Console.h"
#include "clp/EntryChoice.h"
#include "clp/Files.h"
#include "clp/Report.h"
#include "clp/TextEntries.h"

namespace clp {
namespace {

// Shown for --help through readVerbWords. The limits and defaults stated here are enforced
// elsewhere, so a change to the options or the format order in this command has to be repeated in
// this text.
const char kHelp[] =
    "Usage: clp text [--entry N] [--crlf] [-f] FILE|- [OUT.txt|-]\n"
    "\n"
    "Writes a clipboard file's text as UTF-8, to OUT.txt or to standard output (also\n"
    "for '-'). It takes the first CF_UNICODETEXT entry (UTF-16LE), else the first\n"
    "CF_TEXT (Windows-1252), else the first CF_OEMTEXT (code page 437). The text ends at\n"
    "its first NUL, or with the entry; bytes that mean nothing in its encoding, and lone\n"
    "UTF-16 surrogates, become U+FFFD. Reads 0xC350, 0xC351 and 0xC352 files where\n"
    "their parts lie, at any size, or standard input for '-' (read whole, up to\n"
    "256 MiB); a damaged file as 'clp list --help' says.\n"
    "\n"
    "  --entry N  write entry N (counted from 0, as 'clp list' numbers them) instead\n"
    "  --crlf     keep CR LF line ends (by default they become LF)\n"
    "  -f, --force  replace an existing OUT.txt (never the input, under any name)\n"
    "  --format txt  the only format text writes, to a file or to '-'\n"
    "\n"
    "The output file appears only when it is complete. Exit status: 0 on success, 1 when\n"
    "the file holds no such text or it cannot be read or written, 2 for a wrong command\n"
    "line.\n";

// The first entry of the most preferred text format.
const DirectoryEntry* preferredText(const ClipboardFile& file) {
    // The format loop is the outer one, so preference beats position: with CF_TEXT as entry 0 and
    // CF_UNICODETEXT as entry 3, entry 3 is returned. Among entries of one format the lowest index
    // wins.
    for (uint32_t format : {uint32_t(FORMAT_UNICODETEXT), uint32_t(FORMAT_TEXT), uint32_t(FORMAT_OEMTEXT)})
        for (const DirectoryEntry& entry : file.entries)
            if (entry.formatId == format) return &entry;
    return nullptr;
}

// The entry --entry names (`index` null without it), else the preferred text.
const DirectoryEntry* chooseEntry(const std::string& path, const ClipboardFile& file, const uint32_t* chosen) {
    // Each path that returns null has already reported why, so the caller only has to exit. The
    // pointer returned points into file.entries and is valid only while that vector stays
    // unchanged.
    if (chosen == nullptr) {
        const DirectoryEntry* entry = preferredText(file);
        if (entry == nullptr)
            reportProblem(path, std::string("holds no text entry (CF_UNICODETEXT, CF_TEXT or CF_OEMTEXT)") + kSeeList);
        return entry;
    }
    const uint32_t index = *chosen;
    // With three entries, indexes 0 to 2 pass and 3 is refused before the vector is accessed.
    if (index >= file.entries.size()) {
        reportProblem(path, "has no entry " + std::to_string(index) + " (it has " +
                                std::to_string(file.entries.size()) + "; see 'clp list')");
        return nullptr;
    }
    const DirectoryEntry& entry = file.entries[index];
    // An explicit choice overrides the preference order but must still be text, because textAsUtf8
    // decodes whatever is not CF_UNICODETEXT as 8-bit characters.
    if (!isTextFormat(entry.formatId)) {
        reportProblem(path, "entry " + std::to_string(index) + " is " + formatName(entry) + ", not text");
        return nullptr;
    }
    return &entry;
}

bool writeText(const std::string& out, const OutputRules& rules, const std::string& text) {
    if (out.empty() || out == "-") {
        // stdout is buffered, so a full disk or closed pipe may show only at the flush; flushing
        // here lets the exit status reflect it.
        const bool ok = writeStream(stdout, text) && std::fflush(stdout) == 0;
        if (!ok) reportProblem("standard output", "cannot be written: " + systemProblem());
        return ok;
    }
    // The callback only fills the file it is given; the name and the overwrite rules are left to
    // writeOutputFile. A short write counts as failure.
    return writeOutputFile(out, rules, [&](std::FILE* file, std::string* problem) {
        if (std::fwrite(text.data(), 1, text.size(), file) == text.size()) return true;
        *problem = systemProblem();
        return false;
    });
}

}  // namespace

// Works in three stages: the command line is checked first and mistakes go through reportUsage,
// then the output and input are checked and read, and only then is text written. Later failures
// return EXIT_FAILED.
int runText(const std::vector<std::string>& words, const GlobalOptions&) {
    ParsedWords parsed;
    int status = EXIT_OK;
    // A false result covers help as well as bad words; the status to exit with has been set by
    // then.
    if (!readVerbWords("text", words,
                       {{"entry", true}, {"crlf", false}, {"help", false}, {"format", true}, {"force", false}, {"f", false}},
                       {}, kHelp, &parsed, &status))
        return status;
    if (parsed.operands.empty() || parsed.operands.size() > 2)
        return reportUsage("text", "text needs FILE and at most one OUT.txt or -");
    const std::string* format = findOption(parsed, "format");
    if (format != nullptr && *format != "txt")
        return reportUsage("text", "text writes --format txt only, not '" + *format + "'");
    // An empty string means that there is no objection, which is also the result when no output is
    // named.
    const std::string named =
        parsed.operands.size() == 2 ? outputNameProblem(parsed.operands[1], "txt", {"png", "bmp", "clp"}) : "";
    if (!named.empty()) return reportUsage("text", named);
    const std::string* entryOption = findOption(parsed, "entry");
    uint32_t index = 0;
    // index stays 0 when the option is absent, so whether it was given is decided by entryOption
    // and not by its value.
    if (entryOption != nullptr && !parseEntryIndex(*entryOption, &index))
        return reportUsage("text", "--entry needs an index from 0 to 65534, not '" + *entryOption + "'");
    const std::string& operand = parsed.operands[0];
    const std::string path = shownInput(operand);
    // Empty when no output was named; writeText treats that the same as "-".
    const std::string out = parsed.operands.size() == 2 ? parsed.operands[1] : std::string();
    // The input's name travels with the rules so that the output can be compared with it; standard
    // input has no name to protect and is passed as empty.
    const OutputRules rules{hasOption(parsed, "force") || hasOption(parsed, "f"), isStandardStream(operand) ? "" : operand};
    ClipboardFile file;
    std::string problem;
    // Done before any input is read, so an unusable output is reported without first consuming
    // standard input or loading a large file.
    if (!out.empty() && !checkOutput(out, rules, &problem)) {
        reportProblem(out, problem);
        return EXIT_FAILED;
    }
    if (!readClipboardFile(operand, &file, &problem)) {
        reportProblem(path, problem);
        return EXIT_FAILED;
    }
    // Passing null rather than 0 keeps "no --entry" apart from "--entry 0", which asks for the
    // first entry whatever its format.
    const DirectoryEntry* entry = chooseEntry(path, file, entryOption != nullptr ? &index : nullptr);
    if (entry == nullptr) return EXIT_FAILED;
    // In a damaged file the directory can list an entry whose bytes are not there, so this is
    // tested before the payload is read.
    if (!entry->payloadInFile) {
        reportProblem(path, "entry " + std::to_string(entry->index) + "'s text runs past the end of the file");
        return EXIT_FAILED;
    }
    std::vector<uint8_t> payload;
    if (!readPayload(file, *entry, &payload, &problem)) {
        reportProblem(path, problem);
        return EXIT_FAILED;
    }
    // The whole text is converted in memory before the output is opened, so a payload that cannot
    // be read leaves the output untouched.
    const std::string text = textAsUtf8(payload.data(), payload.size(), entry->formatId, hasOption(parsed, "crlf"));
    return writeText(out, rules, text) ? EXIT_OK : EXIT_FAILED;
}

}  // namespace clp
