// clp extract: every entry of a clipboard file that can become a file a person opens, each
// by its kind's reader (clp/Extractors), as DIR/FORMAT-N.EXT; with --raw every payload as
// stored besides. Several files are a batch, each into DIR/STEM/.
#include <cstdio>

#include "clp/Batch.h"
#include "clp/ClipboardEntries.h"
#include "clp/CommandLine.h"
#include "clp/Commands.h"
#include "clp/Console.h"
#include "clp/Conversions.h"
#include "clp/Extractors.h"
#include "clp/Files.h"
#include "clp/MetafileDrawing.h"
#include "clp/PngFiles.h"
#include "clp/Report.h"

namespace clp {
namespace {

// batchOptionsHelp supplies the text of the shared options; the lines for this verb's own options
// have to be kept in step with kExtractOptions by hand.
const std::string kHelp =
    std::string("Usage: clp extract [OPTION]... FILE.clp... -o DIR\n"
    "       clp extract [OPTION]... --files-from LIST [-0] -o DIR\n"
    "\n"
    "Writes every entry of a clipboard file that can become a file a person opens as\n"
    "DIR/FORMAT-N.EXT, N the entry's index as 'clp list' numbers it and FORMAT its CF_\n"
    "name, or its registered name with every character outside A-Za-z0-9._+- made '_'.\n"
    "With several files each goes into DIR/STEM/, STEM its name without its extension.\n"
    "  CF_TEXT, CF_OEMTEXT, CF_UNICODETEXT, CF_DSPTEXT\n"
    "                            .txt, UTF-8, as 'clp text' makes it\n"
    "  CF_DIB, CF_DIBV5          .png; a 32-bit bitmap keeps its alpha when its header has\n"
    "                            an alpha mask, else its fourth byte is ignored\n"
    "  CF_BITMAP, CF_DSPBITMAP   .png: 1 bit black and white, 4 bits the 16 VGA colours,\n"
    "                            8 bits the file's CF_PALETTE, else the default palette of\n"
    "                            a 256-colour Windows screen (said on stderr)\n"
    "  CF_PALETTE                .gpl, a GIMP palette\n"
    "  CF_HDROP                  .txt, the dropped files' names, one a line\n"
    "  CF_LOCALE                 no file; 'clp list' shows the locale\n"
    "  registered \"PNG\", \"image/png\" .png; \"JFIF\", \"image/jpeg\" .jpg; \"GIF\", \"image/gif\"\n"
    "                            .gif; \"image/bmp\" .bmp; \"image/svg+xml\" .svg: each as\n"
    "                            stored, when its first bytes say it is one\n"
    "  registered \"HTML Format\"  .html, the document between StartHTML and EndHTML (the\n"
    "                            whole text after the header when they are missing or wrong)\n"
    "  registered \"Rich Text Format\"  .rtf, when it begins {\\rtf\n"
    "  CF_METAFILEPICT, CF_DSPMETAFILEPICT\n"
    "                            .wmf, the metafile behind a placeable header with its\n"
    "                            bounds, and .svg, its drawing ('clp load --help' says more)\n"
    "  CF_ENHMETAFILE, CF_DSPENHMETAFILE\n"
    "                            .emf as stored, and .svg, its drawing; clp.exe on Windows\n"
    "                            draws no SVG, and writes the .wmf and .emf alone\n"
    "An entry whose lengths or offsets do not fit its size is skipped, with the reason on\n"
    "stderr, and its file counts as failed; the other entries are written all the same.\n"
    "\n"
    "  -o DIR         the folder to write into, made if need be (and removed again if\n"
    "                 nothing was written into it)\n"
    "  --raw          also write every entry's payload as stored, as DIR/FORMAT-N.bin\n"
    "  --jobs N       extract several files in N worker processes (default: one a\n"
    "                 processor)\n")
    + batchOptionsHelp(false) +
    "  -q, --quiet    say nothing but errors\n"
    "  -v, --verbose  name each file as it is written\n"
    "  --filter PATH  use this filter library for CF_DIB entries of 0xC350 files (default:\n"
    "                 $CLP_FILTER, else the one installed beside clp)\n"
    "\n"
    "Each output appears only when it is complete; an interrupt (SIGINT, SIGTERM, SIGHUP)\n"
    "leaves no partial file behind. A run goes on past a file that fails, shows its\n"
    "progress when stderr is a terminal, and ends with one line: \"N files: K written,\n"
    "M failed\". A file with nothing to extract fails. Exit status: 0 on success, 1 when\n"
    "any file or entry could not be read or written, 2 for a wrong command line, 128 + the\n"
    "signal when interrupted.\n";

// The checked command line: readExtractLine fills it, and the batch callback reads `force` and
// `raw` from it for the file in hand.
struct ExtractLine {
    BatchForm form;
    bool raw = false;
};

// writeOutputFile opens the stream and calls the lambda to fill it; a false return with `problem`
// set tells it that the output is not complete.
bool writeBytes(const std::string& path, const OutputRules& rules, const std::vector<uint8_t>& bytes) {
    return writeOutputFile(path, rules, [&](std::FILE* out, std::string* problem) {
        // An empty entry makes an empty file; fwrite takes no null buffer, even for nothing.
        if (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size()) return true;
        *problem = systemProblem();
        return false;
    });
}

// A picture is encoded as PNG here, while other results are already the bytes of their file. An
// extractor that sets isPicture therefore needs the extension png.
bool writeExtracted(const std::string& path, const OutputRules& rules, const Extracted& extracted) {
    if (!extracted.isPicture) return writeBytes(path, rules, extracted.bytes);
    return writeOutputFile(path, rules, [&](std::FILE* out, std::string* problem) {
        return writePng(out, extracted.picture, problem);
    });
}

// What one file's extraction has come to.
struct Outcome {
    // Counts output files, not entries: a metafile under --raw can add three, its .bin, its .wmf
    // or .emf, and its .svg.
    unsigned written = 0;
    // Once set it stays set, so one bad entry fails the file however many others are written.
    bool failed = false;
};

// Counts one output of the entry, named under -v when it was written.
void countOutput(bool written, const std::string& shown, const std::string& path, Outcome* outcome) {
    if (written) reportWritten(shown, path);
    outcome->written += written ? 1 : 0;
    outcome->failed = outcome->failed || !written;
}

// The entry's payload as stored, as FORMAT-N.bin.
void writeRaw(const ClipboardFile& file, const DirectoryEntry& entry, const std::string& base,
              const std::string& shown, const OutputRules& rules, Outcome* outcome) {
    std::vector<uint8_t> payload;
    std::string problem;
    // A payload that cannot be read still reaches countOutput as not written: the && skips
    // writeBytes, so no empty .bin appears, and the file counts as failed.
    const bool ok = readPayload(file, entry, &payload, &problem);
    if (!ok) reportProblem(shown, "not written as stored: " + problem);
    const std::string path = base + ".bin";
    countOutput(ok && writeBytes(path, rules, payload), shown, path, outcome);
}

// Runs the extractor found for the entry and writes its result, then the drawing if it made one.
// The two outputs are counted one by one, so a failed .svg fails the file but leaves the .wmf or
// .emf in place.
void extractEntry(const FilterLibrary& library, const ExtractSource& shared, const DirectoryEntry& entry,
                  const std::string& base, const std::string& shown, const OutputRules& rules, Outcome* outcome) {
    const Extractor* extractor = findExtractor(entry);
    // A format without an extractor, or one whose extractor names no extension, is neither written
    // nor failed. A file of such entries alone ends with the message that it holds nothing to
    // extract, unless --raw wrote something.
    if (extractor == nullptr || extractor->extension == nullptr) return;
    // A copy, so that the entry, its shown name and the callbacks set below do not carry over to
    // the next entry; the file and palette pointers are shared.
    ExtractSource source = shared;
    source.entry = &entry;
    source.shown = shown;
    // Captures `source`, `library` and `shown` by reference, so it may be called only while this
    // function runs, as runExtractor does below.
    source.loadBitmap = [&](const DirectoryEntry& bitmap, Raster* raster) {
        return loadOneEntry(library, *source.file, bitmap, shown, raster);
    };
    // Where no SVG is written, drawSvg stays as `shared` left it.
    if (metafileSvgIsWritten()) source.drawSvg = drawMetafileSvg;
    Extracted extracted;
    std::string problem;
    if (!runExtractor(*extractor, extractor->read, source, &extracted, &problem)) {
        // An empty problem adds no message here, since loadOneEntry reports its own failures; the
        // entry counts as failed either way.
        if (!problem.empty()) reportProblem(shown, "skipped: " + problem);
        outcome->failed = true;
        return;
    }
    if (!extracted.note.empty()) reportNote(shown, extracted.note);
    const std::string path = base + "." + extractor->extension;
    countOutput(writeExtracted(path, rules, extracted), shown, path, outcome);
    if (extracted.drawing.empty()) return;
    const std::string drawing = base + ".svg";
    const std::vector<uint8_t> svg(extracted.drawing.begin(), extracted.drawing.end());
    countOutput(writeBytes(drawing, rules, svg), shown, drawing, outcome);
}

// Goes through the directory in order and past entries that fail, gathering the results in one
// Outcome that endEveryEntry turns into the file's success or failure.
bool extractEntries(const FilterLibrary& library, const ClipboardFile& file, const std::string& shownFile,
                    const std::string& folder, const OutputRules& rules, bool raw) {
    ExtractSource shared;
    shared.file = &file;
    shared.kind = file.kind;
    // Declared outside the loop because `shared` and its copies point to it until the last entry
    // is done. Without a palette in the file the pointer is left alone, and the extractor has to
    // manage without one.
    std::vector<uint8_t> palette;
    if (readFilePalette(file, &palette)) shared.palette = &palette;
    Outcome outcome;
    for (const DirectoryEntry& entry : file.entries) {
        const std::string shown = shownFile + " (entry " + std::to_string(entry.index) + ")";
        const std::string damage = entryDamage(file, entry);
        // Checked before --raw as well, so a damaged entry gets neither a .bin nor an extracted
        // file.
        if (!damage.empty()) {
            reportProblem(shown, "skipped: its " + damage);
            outcome.failed = true;
            continue;
        }
        // The index keeps two entries of one format apart: entry 3 named CF_DIB becomes
        // DIR/CF_DIB-3, to which the writers add .bin, .png or another extension.
        const std::string base = folder + "/" + extractedName(entry) + "-" + std::to_string(entry.index);
        if (raw) writeRaw(file, entry, base, shown, rules, &outcome);
        extractEntry(library, shared, entry, base, shown, rules, &outcome);
    }
    // The directory's own damage is passed on too, so a file whose directory is damaged fails even
    // when its entries were all written.
    return endEveryEntry(shownFile, file.damage, outcome.written, outcome.failed, "holds no entry that clp extracts");
}

// One file into `folder`, which is made for it (and removed again if left empty).
bool extractOneFile(const FilterLibrary& library, const std::string& input, const std::string& folder, bool force,
                    bool raw) {
    const std::string shown = shownInput(input);
    ClipboardFile file;
    std::string problem;
    if (!readClipboardFile(input, &file, &problem)) {
        reportProblem(shown, problem);
        return false;
    }
    // Opened only once the input has been read, so an unreadable file makes no folder.
    OutputFolder made;
    if (!openOutputFolder(folder, &made)) return false;
    return extractEntries(library, file, shown, folder, OutputRules{force, input}, raw);
}

// True marks an option that takes a value: --filter needs its PATH, the other two stand alone.
const std::vector<KnownOption> kExtractOptions = {{"filter", true}, {"help", false}, {"raw", false}};

// Returns the usage problem, or an empty string when the line is good. What readBatchForm finds
// wrong is told first; the general message covers a missing -o or a line without inputs.
std::string readExtractLine(const ParsedWords& parsed, ExtractLine* line) {
    line->raw = hasOption(parsed, "raw");
    const std::string problem = readBatchForm(parsed, &line->form);
    if (!problem.empty()) return problem;
    if (!line->form.batch || parsed.operands.empty()) return "extract needs FILE.clp... and -o DIR";
    return "";
}

// One file extracts into DIR itself, several each into DIR/STEM.
std::vector<BatchItem> planExtraction(const std::vector<std::string>& inputs, const std::string& folder) {
    // With -o out, a.clp alone goes into out itself, while a.clp and b.clp go into out/a and
    // out/b. The number of inputs decides, so adding a second file also moves where the first one
    // lands.
    if (inputs.size() == 1) return {BatchItem{inputs[0], folder}};
    std::vector<BatchItem> items;
    for (const std::string& input : inputs) items.push_back({input, folder + "/" + nameWithoutExtension(input)});
    return items;
}

}  // namespace

// Checks the whole command line first, then opens the filter once for the run and lets runBatch
// call extractOneFile for the planned items. The batch's status is the verb's.
int runExtract(const std::vector<std::string>& words, const GlobalOptions& global) {
    ParsedWords parsed;
    int status = EXIT_OK;
    if (!readVerbWords("extract", words, kExtractOptions, kBatchOptions, kHelp, &parsed, &status)) return status;
    ExtractLine line;
    const std::string problem = readExtractLine(parsed, &line);
    if (!problem.empty()) return reportUsage("extract", problem);
    FilterLibrary library;
    // Needed even when no input holds a CF_DIB: a filter that cannot be loaded ends the run before
    // any clipboard file is read.
    if (!openChosenFilter(findOption(parsed, "filter"), global, &library)) return EXIT_FAILED;
    status = runBatch(planExtraction(parsed.operands, line.form.folder), line.form.folder, line.form.jobs,
                      [&](const BatchItem& item) {
                          // The item's output is a folder here, not a file; the returned bool
                          // tells the batch whether this input succeeded.
                          return extractOneFile(library, item.input, item.output, line.form.force, line.raw);
                      });
    // Only after runBatch has returned, since the callback uses the library until the last item is
    // done.
    closeFilterLibrary(&library);
    return status;
}

}  // namespace clp
