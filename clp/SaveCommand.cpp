// clp save: a PNG or BMP picture written as a clipboard file by fltSave, with the host's
// conversion functions turning it into the asked depth.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clp/Batch.h"
#include "clp/ClipboardEntries.h"
#include "clp/CommandLine.h"
#include "clp/Commands.h"
#include "clp/Console.h"
#include "clp/Conversions.h"
#include "clp/Files.h"
#include "clp/Manifest.h"
#include "clp/InputFormats.h"
#include "clp/KernelBitmaps.h"
#include "clp/Platform.h"
#include "clp/PictureColours.h"
#include "clp/Progress.h"
#include "clp/Report.h"
#include "host/Kernel.h"
#include "host/ResultCodes.h"
#include "hostside/Conversion.h"
#include "hostside/Quantize.h"

namespace clp {
namespace {

const std::string kHelp =
    std::string("Usage: clp save [OPTION]... IN|- OUT.clp|-\n"
    "       clp save [OPTION]... [--jobs N] IN... -o DIR\n"
    "       clp save [OPTION]... --files-from LIST [-0] -o DIR\n"
    "\n"
    "Writes a picture as a clipboard file holding one bitmap entry, through the filter's\n"
    "fltSave. IN is a PNG, BMP, JPEG, GIF, TIFF or WebP file, told apart by its first bytes\n"
    "whatever its name; of an animated GIF or WebP the first frame is saved, of a TIFF the\n"
    "first page. BMPs are read with 1, 2, 4, 8, 16, 24 and 32 bits, RLE4 and RLE8, bit\n"
    "fields and alpha bit fields, an embedded PNG or JPEG (BI_PNG, BI_JPEG), core, OS/2\n"
    "2.x, V4 and V5 headers, top-down rows; 64-bit BMPs and OS/2's RLE24 and Huffman\n"
    "coding are refused by name. A run-length BMP whose data is damaged or cut short is\n"
    "saved as far as its data goes, the pixels past the damage colour 0, with a warning\n"
    "on stderr and exit 0. Transparency, of any input, is composited over white in the\n"
    "values the file stores; a 16-bit PNG becomes 8 bits without any change of gamma. On\n"
    "Windows WIC reads PNG, JPEG, GIF, TIFF and WebP (WebP only where the system has its\n"
    "codec).\n"
    "'-' reads standard input (up to 256 MiB) or writes standard output.\n"
    "\n"
    "  --depth N      bits per pixel of the saved bitmap: 1, 4, 8 or 24 (default: the\n"
    "                 smallest that holds the picture's colours exactly, 1 for 2 colours,\n"
    "                 4 for 16, 8 for 256, else 24). A picture with no more colours than\n"
    "                 the depth holds keeps them exactly. Otherwise 8 and 4 pick a\n"
    "                 palette of 256 or 16 colours (libimagequant's; on Windows WIC's),\n"
    "                 and 1 is black and white by a brightness threshold.\n"
    "  --rle          compress the rows with RLE8; the depth is then 8, the only one RLE8\n"
    "                 has. When the compressed rows come out larger than the plain ones,\n"
    "                 save says so on stderr.\n"
    "  --dither       diffuse the error of the reduced colours (1, 4 and 8 bits)\n"
    "  -o DIR         the batch form: each IN is written as DIR/NAME.clp, NAME its file\n"
    "                 name without its extension; DIR is made if need be (and\n"
    "                 removed again if nothing was written into it)\n"
    "  --jobs N       convert a batch in N worker processes (default: one a processor)\n")
    + batchOptionsHelp(true) +
    "  --format clp   the only format save writes, to a file or to '-'\n"
    "  -q, --quiet    say nothing but errors\n"
    "  -v, --verbose  name each file as it is written\n"
    "  --filter PATH  use this filter library (default: $CLP_FILTER, else the one\n"
    "                 installed beside clp)\n"
    "\n"
    "Each output appears only when it is complete; an interrupt (SIGINT, SIGTERM, SIGHUP)\n"
    "leaves no file behind. A batch goes on past a file that fails, shows its progress\n"
    "when stderr is a terminal, and ends with one line: \"N files: K written, M failed\"\n"
    "(interrupted, it says how many were not converted).\n"
    "Exit status: 0 on success, 1 when a picture cannot be read or saved (any of a\n"
    "batch), 2 for a wrong command line, 128 + the signal when interrupted.\n";

// The text must equal the plain decimal form of a known depth, so "08" and "+8" are refused as
// well as "16". On failure *depth keeps its value.
bool parseDepth(const std::string& text, int32_t* depth) {
    for (const int32_t known : {1, 4, 8, 24}) {
        if (text != std::to_string(known)) continue;
        *depth = known;
        return true;
    }
    return false;
}

// Success here is the value 1, whereas savePicture compares the filter's result with RC_OK; the
// two must not be mixed up. Any other value is reported as a result code under the name the user
// gave.
bool makeExactBitmap(const std::string& shown, BitmapDescriptor* bitmap, const PictureColours& colours,
                     int32_t depth, BitmapDescriptor* exact) {
    const int32_t result = exactIndexedBitmap(bitmap, colours, depth, exact);
    if (result != 1) reportResult(shown, "cannot prepare a bitmap of the picture's colours", result);
    return result == 1;
}

// RLE8 can come out larger than the rows it encodes (noise, dithering); say so, since the
// plain file would have been smaller.
void noteLargerRunLength(const std::string& written, const std::string& path, const BitmapDescriptor& bitmap) {
    // The sizes come from reading back the file just written. If it cannot be read or has no image
    // entry, the function returns silently: the note is a remark and must not turn a finished save
    // into a failure.
    ClipboardFile file;
    DibFacts facts;
    std::string problem;
    const DirectoryEntry* entry = readClipboardFile(written, &file, &problem) ? firstImageEntry(file) : nullptr;
    if (entry == nullptr || !readEntryDibFacts(file, *entry, &facts, &problem)) return;
    // What follows the pixel offset within the entry is the encoded rows, so headers and palette
    // do not count against RLE8.
    const uint64_t encoded = entry->length - facts.pixelOffset;
    // Plain rows are padded to 32-bit words: at 8 bits a width of 10 takes (80 + 31) / 32 * 4 = 12
    // bytes, so 5 rows take 60.
    const uint64_t plain = bitmapRowBytes(8, uint32_t(bitmap.width)) * uint32_t(bitmap.height);
    if (encoded > plain)
        reportNote(shownOutput(path), "the RLE8 rows take " + std::to_string(encoded) + " bytes, more than the " +
                                          std::to_string(plain) + " they would take uncompressed");
}

// Draws the quantization's progress, which libimagequant reports as a percentage.
void advanceQuantization(void* context, float percent) {
    auto* progress = static_cast<Progress*>(context);
    // Clamped to 0..100, then cut to a whole number. With 40 done, a report of 42.7 becomes 42 and
    // advances the bar by 2; a later 41 is ignored, since the unsigned difference would wrap to a
    // huge count.
    const uint64_t done = uint64_t(percent < 0 ? 0 : percent > 100 ? 100 : percent);
    if (done > progress->done) advanceProgress(progress, done - progress->done);
}

// Makes `bitmap` a kernel bitmap of the picture at `path` (readPictureFile). The record is
// emptied first, so that it can be freed whatever happens.
bool readPicture(const std::string& path, const std::string& shown, BitmapDescriptor* bitmap) {
    // The caller frees this record even when reading fails, so it must hold zeroes before the
    // first return.
    std::memset(bitmap, 0, sizeof *bitmap);
    std::vector<uint8_t> file;
    std::string problem;
    if (!readWholeFile(path, &file, &problem)) {
        reportProblem(shown, problem);
        return false;
    }
    return readPictureFile(file, shown, bitmap);
}

// fltSave into a fresh file beside OUT.clp, renamed into place once the filter succeeded.
bool savePicture(const FilterLibrary& library, BitmapDescriptor* bitmap, int32_t depth, const std::string& path,
                 const OutputRules& rules, const SaveChoices& choices) {
    // Nothing is written to `path` itself before commitOutput: the filter writes to
    // output.temporaryPath, and a failed save skips the commit, so a failure does not put a
    // partial file under the final name.
    PendingOutput output;
    std::string problem;
    if (!beginOutput(path, rules, &output, &problem)) {
        reportProblem(shownOutput(path), problem);
        return false;
    }
    Progress progress;
    // These locals form a chain of pointers: options points to quantize, which points to progress.
    // All three have to outlive library.save, during which the callback may run. In a batch
    // choices.progress is false, the callback is null and this bar gets no steps.
    QuantizeSettings quantize = {choices.dither ? 1 : 0, choices.progress ? advanceQuantization : nullptr, &progress};
    const ConversionOptions options = {choices.dither ? 1 : 0, platformQuantizer(), &quantize};
    // The total is 100 because advanceQuantization counts in percent.
    beginProgress(&progress, "%", 100);
    SaveRequest request;
    // Kept in a named string so that the pointer from c_str() stays valid until library.save has
    // returned.
    const std::string kernelName = kernelPath(output.temporaryPath);
    prepareSaveRequest(&request, kernelName.c_str(), bitmap, depth,
                       choices.rle ? CLP_RLE_FORMAT_CODE : CLP_FORMAT_CODE, &options);
    const int32_t result = library.save(&request);
    // The bar is cleared before any result is reported, so that messages start on a clean line.
    endProgress(&progress);
    bool ok = result == RC_OK;
    if (!ok) reportResult(shownOutput(path), "cannot save at " + std::to_string(depth) + " bpp", result);
    // This must come before commitOutput, which moves the file away from temporaryPath.
    if (ok && choices.rle) noteLargerRunLength(output.temporaryPath, path, *bitmap);
    if (ok && !commitOutput(&output, &problem)) {
        reportProblem(shownOutput(path), problem);
        ok = false;
    }
    return ok;
}

}  // namespace

// After openInput each step runs only while `ok` holds, and control falls through to the two frees
// at the end. A new step should follow the same pattern rather than return early, or the bitmaps
// would leak.
bool saveOneFile(const FilterLibrary& library, const std::string& input, const std::string& output,
                 const SaveChoices& choices) {
    InputFile file;
    if (!openInput(input, &file)) return false;
    const OutputRules rules{choices.force, file.path};
    std::string problem;
    BitmapDescriptor bitmap;
    BitmapDescriptor exact;
    // Both records are zeroed before anything can fail, since the frees below run even if neither
    // bitmap was made.
    std::memset(&bitmap, 0, sizeof bitmap);
    std::memset(&exact, 0, sizeof exact);
    // The output is checked before the picture is read, so a refused destination costs no
    // decoding.
    bool ok = checkOutput(output, rules, &problem);
    if (!ok) reportProblem(output, problem);
    if (ok) ok = readPicture(file.path, file.shown, &bitmap);
    // After a failure an empty colour count stands in; the depth computed from it goes unused,
    // because the later steps test `ok`.
    const PictureColours colours = ok ? countColours(&bitmap) : PictureColours();
    const int32_t depth = saveDepth(choices.depth, choices.rle, colours);
    BitmapDescriptor* saved = &bitmap;
    // When the depth can hold the picture's colours, the filter is given a bitmap already indexed
    // with them instead of the one read, so they are kept without a reduction. `saved` moves to
    // `exact` even if making it failed, but then `ok` is false and nothing reads it.
    if (ok && keepsColoursExactly(colours, depth)) {
        ok = makeExactBitmap(file.shown, &bitmap, colours, depth, &exact);
        saved = &exact;
    }
    if (ok) recordPicture(saved->width, saved->height, depth);
    if (ok) ok = savePicture(library, saved, depth, output, rules, choices);
    // `saved` is an alias for one of these two and is not freed itself. The original has to live
    // this long too, as it may be the one being saved.
    hostFreeBitmap(&exact);
    hostFreeBitmap(&bitmap);
    return ok;
}

namespace {

// The flag says whether the option takes a value: --depth does, --rle does not. The batch options
// are in a table of their own, which runSave passes beside this one.
const std::vector<KnownOption> kSaveOptions = {{"depth", true},   {"rle", false},  {"dither", false},
                                               {"filter", true},  {"help", false}, {"format", true}};

// Returns the usage problem, or empty.
std::string readSaveLine(const ParsedWords& parsed, BatchForm* form, SaveChoices* choices) {
    // The batch form is read first because form->batch decides how many operands are right and
    // whether a second one can be looked at.
    const std::string problem = readBatchForm(parsed, form);
    if (!problem.empty()) return problem;
    // This check also guards the use of parsed.operands[1] below, which a single conversion needs
    // to exist.
    if (!form->batch && parsed.operands.size() != 2)
        return "save needs IN and OUT.clp, or IN... -o DIR";
    const std::string* format = findOption(parsed, "format");
    if (format != nullptr && *format != "clp") return "save writes --format clp only, not '" + *format + "'";
    const std::string* depth = findOption(parsed, "depth");
    if (depth != nullptr && !parseDepth(*depth, &choices->depth))
        return "'--depth " + *depth + "' is not a depth clp saves: 1, 4, 8 or 24 bits per pixel";
    choices->rle = hasOption(parsed, "rle");
    // A depth of 0 means that none was asked for, so --rle alone passes, as does --rle --depth 8,
    // while --rle --depth 4 is refused. The message may dereference `depth` because a nonzero
    // choice comes from a --depth that was parsed, which relies on choices->depth starting at 0.
    if (choices->rle && choices->depth != 0 && choices->depth != 8)
        return "--rle saves at 8 bits per pixel only, not --depth " + *depth;
    // A batch writes into its folder and may have fewer than two operands, so the terminal check
    // is left to the single form.
    const std::string terminal = form->batch ? std::string() : terminalOutputProblem(parsed.operands[1], "clp");
    if (!terminal.empty()) return terminal;
    // A batch draws a bar for its files as a whole; a percentage bar for each picture would
    // compete for the same line.
    choices->progress = !form->batch;
    choices->dither = hasOption(parsed, "dither");
    choices->force = form->force;
    return "";
}

int saveBatch(const FilterLibrary& library, const std::vector<std::string>& inputs, const BatchForm& form,
              const SaveChoices& choices) {
    // The function may run in a worker process, where the captured references lead to that
    // process's copies. Its outcome must therefore travel in the return value; a change to a
    // captured variable would not reach the parent.
    return runBatch(planBatch(inputs, form.folder, "clp"), form.folder, form.jobs, [&](const BatchItem& item) {
        return saveOneFile(library, item.input, item.output, choices);
    });
}

}  // namespace

int runSave(const std::vector<std::string>& words, const GlobalOptions& global) {
    ParsedWords parsed;
    int status = EXIT_OK;
    if (!readVerbWords("save", words, kSaveOptions, kBatchOptions, kHelp, &parsed, &status)) return status;
    BatchForm form;
    SaveChoices choices;
    // The whole line is checked before the filter is opened, so a wrong command line ends with
    // status 2 even where no filter library can be loaded.
    const std::string problem = readSaveLine(parsed, &form, &choices);
    if (!problem.empty()) return reportUsage("save", problem);
    FilterLibrary library;
    // A filter that cannot be opened is a failure of the work, not of the command line, hence
    // EXIT_FAILED; no picture has been read by then.
    if (!openChosenFilter(findOption(parsed, "filter"), global, &library)) return EXIT_FAILED;
    // Both forms end in saveOneFile, the batch through runBatch and the pair through
    // convertSingle, so a change there affects both.
    status = form.batch ? saveBatch(library, parsed.operands, form, choices)
                        : convertSingle(parsed.operands[0], parsed.operands[1], [&] {
                              return saveOneFile(library, parsed.operands[0], parsed.operands[1], choices);
                          });
    // Closed after the conversions have returned, since their functions hold a reference to the
    // library and call its save.
    closeFilterLibrary(&library);
    return status;
}

}  // namespace clp
