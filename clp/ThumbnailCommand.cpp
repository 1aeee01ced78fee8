// clp thumbnail: the small PNG a file manager shows of a clipboard file: its first picture
// entry, else its first text as the filter draws it, loaded as 'clp load --entry N' loads
// it and shrunk to fit a square.
#include <cstdio>

#include "clp/Batch.h"
#include "clp/ClipboardEntries.h"
#include "clp/CommandLine.h"
#include "clp/Commands.h"
#include "clp/Console.h"
#include "clp/Conversions.h"
#include "clp/Files.h"
#include "clp/PngFiles.h"
#include "clp/Raster.h"
#include "clp/Report.h"

namespace clp {
namespace {

// Printed by readVerbWords when --help is among the words. The default 128 and the limit 16384
// stand here as plain text, so a change to kDefaultSize or kLargestSize has to be made here too.
const char kHelp[] =
    "Usage: clp thumbnail [OPTION]... [-s SIZE] FILE.clp|- OUT.png|-\n"
    "\n"
    "Writes a preview of a clipboard file as a PNG, as file managers show it: the first\n"
    "CF_DIB entry whose payload is in the file (of a 0xC350, 0xC351 or 0xC352 file),\n"
    "else the first CF_TEXT entry of a 0xC350 file, drawn black on white by the filter;\n"
    "either loaded as 'clp load --entry N' loads it. A picture wider or taller than SIZE\n"
    "is shrunk to fit SIZE x SIZE with its aspect kept (the longer side SIZE, the other in\n"
    "proportion, rounded, at least 1 pixel), each pixel the average of the area it\n"
    "covers, and written as 24-bit colour. A picture that fits already is never\n"
    "enlarged: it comes out at its own size, as 'clp load' writes it.\n"
    "\n"
    "  -s, --size SIZE  the largest width and height, 1 to 16384 (default: 128)\n"
    "  -f, --force    replace an existing OUT.png (never the input, under any name)\n"
    "  -q, --quiet    say nothing but errors\n"
    "  --filter PATH  use this filter library (default: $CLP_FILTER, else the one\n"
    "                 installed beside clp)\n"
    "\n"
    "The desktop's thumbnailer entry runs 'clp thumbnail -f -q -s SIZE FILE OUT.png'.\n"
    "A damaged file is read as 'clp list --help' says; a damaged picture entry is not\n"
    "passed over for a later one. The output appears only when it is complete.\n"
    "Exit status: 0 on success, 1 when the file holds no entry clp draws or it cannot be\n"
    "read, loaded or written, 2 for a wrong command line.\n";

constexpr int32_t kDefaultSize = 128;
constexpr int32_t kLargestSize = 16384;

// The flag beside a name says whether the option takes a value. Long and short spellings are
// separate entries with nothing joining them, so code that reads an option has to ask for both
// names, as readSize and the force test in runThumbnail do.
const std::vector<KnownOption> kThumbnailOptions = {
    {"size", true},   {"s", true},  {"force", false}, {"f", false},
    {"quiet", false}, {"q", false}, {"filter", true}, {"help", false}};

// The size the last -s or --size gives, or the usage problem.
std::string readSize(const ParsedWords& parsed, int32_t* size) {
    // Null means that no size was given, which selects the default; a size given as an empty word
    // is not null and is refused below.
    const std::string* value = nullptr;
    // The loop runs to the end on purpose: a later option overwrites an earlier one, whichever
    // spelling it uses, so '-s 64 --size 200' gives 200.
    for (const ParsedOption& option : parsed.options)
        if (option.name == "size" || option.name == "s") value = &option.value;
    *size = kDefaultSize;
    if (value == nullptr) return "";
    // Five digits at most keep std::stoi from throwing on overflow, as 99999 is the largest number
    // it can meet. Signs, spaces and empty words fail the digit test. Whatever fails becomes 0,
    // which the range check below turns into the usage problem.
    const bool digits = !value->empty() && value->size() <= 5 &&
                        value->find_first_not_of("0123456789") == std::string::npos;
    *size = digits ? std::stoi(*value) : 0;
    if (*size >= 1 && *size <= kLargestSize) return "";
    return "--size needs a number of pixels from 1 to " + std::to_string(kLargestSize) + ", not '" + *value + "'";
}

// The first CF_DIB that can be read, else the first text the filter draws, else null.
const DirectoryEntry* previewEntry(const ClipboardFile& file) {
    // Two passes, so that a picture wins over a text that stands before it in the directory. The
    // pointer returned leads into file.entries, so the file must outlive it and its entries must
    // not change meanwhile.
    for (const DirectoryEntry& entry : file.entries)
        if (entry.formatId == FORMAT_DIB && entryUse(file, entry).picture) return &entry;
    for (const DirectoryEntry& entry : file.entries)
        if (entry.formatId == FORMAT_TEXT && entryUse(file, entry).picture) return &entry;
    return nullptr;
}

bool loadPreview(const FilterLibrary& library, const InputFile& input, Raster* raster) {
    ClipboardFile file;
    std::string problem;
    if (!readClipboardFile(input.path, &file, &problem)) {
        reportProblem(input.shown, problem);
        return false;
    }
    const DirectoryEntry* entry = previewEntry(file);
    if (entry == nullptr) {
        // A damaged directory can still have yielded entries, so the message says that the search
        // covered just those before the damage.
        const std::string before = file.damage.empty() ? "" : " before its directory's damage (" + file.damage + ")";
        reportProblem(input.shown, "holds no picture or text entry that clp draws" + before + kSeeList);
        return false;
    }
    return loadOneEntry(library, file, *entry, input.shown, raster);
}

bool writeThumbnail(const std::string& output, const OutputRules& rules, const Raster& picture, int32_t size) {
    int32_t width = 0, height = 0;
    // With size 128, a 400 x 200 picture becomes 128 x 64, while one of 100 x 50 keeps its size
    // and skips the shrinking.
    sizeToFit(picture.width, picture.height, size, &width, &height);
    Raster shrunk;
    const bool fits = width == picture.width && height == picture.height;
    if (!fits) shrinkRaster(picture, width, height, &shrunk);
    // Both choices are existing rasters, so this binds a reference and copies no pixels. A picture
    // that fits therefore reaches writePng just as it was loaded, palette and all.
    const Raster& written = fits ? picture : shrunk;
    return writeOutputFile(output, rules, [&](std::FILE* file, std::string* problem) {
        return writePng(file, written, problem);
    });
}

bool thumbnailOneFile(const FilterLibrary& library, const std::string& operand, const std::string& output,
                      bool force, int32_t size) {
    InputFile input;
    if (!openInput(operand, &input)) return false;
    // The rules carry the input's path, so the input has to be opened before the output can be
    // checked against it.
    const OutputRules rules{force, input.path};
    std::string problem;
    // Checked before anything is decoded, so that a refused output costs no loading. Each later
    // step runs only if the one before it succeeded.
    bool ok = checkOutput(output, rules, &problem);
    if (!ok) reportProblem(output, problem);
    Raster picture;
    if (ok) ok = loadPreview(library, input, &picture);
    if (ok) ok = writeThumbnail(output, rules, picture, size);
    return ok;
}

}  // namespace

int runThumbnail(const std::vector<std::string>& words, const GlobalOptions& global) {
    ParsedWords parsed;
    int status = EXIT_OK;
    // False covers both a usage problem and a request for help; the status is already set to
    // match, EXIT_OK for help.
    if (!readVerbWords("thumbnail", words, kThumbnailOptions, {}, kHelp, &parsed, &status)) return status;
    if (parsed.operands.size() != 2) return reportUsage("thumbnail", "thumbnail needs FILE.clp and OUT.png");
    int32_t size = 0;
    std::string problem = readSize(parsed, &size);
    const std::string& output = parsed.operands[1];
    // The first problem found is the one reported. These checks all come before the filter library
    // is opened, so a wrong command line ends with the usage status and leaves nothing to close.
    if (problem.empty()) problem = outputNameProblem(output, "png", {"png", "bmp", "clp", "txt"});
    if (problem.empty()) problem = terminalOutputProblem(output, "png");
    if (!problem.empty()) return reportUsage("thumbnail", problem);
    chooseVerbosity(parsed);
    FilterLibrary library;
    // Opened even if the file turns out to hold a picture, because the entry is chosen only once
    // the file has been read, inside loadPreview.
    if (!openChosenFilter(findOption(parsed, "filter"), global, &library)) return EXIT_FAILED;
    const std::string& input = parsed.operands[0];
    const bool force = hasOption(parsed, "force") || hasOption(parsed, "f");
    const bool ok = convertCatchingMemory(shownInput(input), [&] {
        return thumbnailOneFile(library, input, output, force, size);
    });
    // Reached whether the conversion succeeded or not, since its outcome is kept in `ok` until the
    // library is closed.
    closeFilterLibrary(&library);
    return ok ? EXIT_OK : EXIT_FAILED;
}

}  // namespace clp
