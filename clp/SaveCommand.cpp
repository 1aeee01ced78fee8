// clp save: a PNG or BMP picture written as a clipboard file by fltSave, with the host's
// conversion functions turning it into the asked depth.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clp/Batch.h"
#include "clp/BmpFiles.h"
#include "clp/CommandLine.h"
#include "clp/Commands.h"
#include "clp/Conversions.h"
#include "clp/Files.h"
#include "clp/KernelBitmaps.h"
#include "clp/PngFiles.h"
#include "clp/Report.h"
#include "host/Kernel.h"
#include "host/ResultCodes.h"
#include "hostside/Conversion.h"
#include "hostside/Decoder.h"
#include "hostside/Quantize.h"

namespace clp {
namespace {

const char kHelp[] =
    "Usage: clp save [OPTION]... IN.png|IN.bmp|- OUT.clp|-\n"
    "       clp save [OPTION]... [--jobs N] IN... -o DIR\n"
    "\n"
    "Writes a PNG or BMP picture as a clipboard file holding one bitmap entry, through the\n"
    "filter's fltSave. Every BMP the format allows is read: 1, 4, 8, 16, 24 and 32 bits,\n"
    "RLE4 and RLE8, bit fields and alpha bit fields, core, OS/2 2.x, V4 and V5 headers,\n"
    "top-down rows. Transparency, in a PNG or a BMP, is composited over white. '-' reads\n"
    "standard input (up to 256 MiB) or writes standard output.\n"
    "\n"
    "  --depth N      bits per pixel of the saved bitmap (default: 8 for a paletted input,\n"
    "                 24 otherwise). 24 keeps every colour; 8 and 4 pick a palette of\n"
    "                 256 or 16 colours with libimagequant; 1 is black and white by a\n"
    "                 brightness threshold. Other numbers are handed to the filter, which\n"
    "                 refuses them.\n"
    "  --rle          compress the rows with RLE8 (the filter accepts it at 8 bits only)\n"
    "  --dither       diffuse the error of the reduced colours (1, 4 and 8 bits)\n"
    "  -o DIR         the batch form: each IN is written as DIR/NAME.clp, NAME its file\n"
    "                 name without its extension; DIR is made if need be\n"
    "  --jobs N       convert a batch in N worker processes (default: one a processor)\n"
    "  -f, --force    replace existing outputs (never the input, under any name); a\n"
    "                 symlinked output is written through to the file it names\n"
    "  --format clp   the only format save writes, to a file or to '-'\n"
    "  -q, --quiet    say nothing but errors\n"
    "  -v, --verbose  name each file of a batch as it is written\n"
    "  --filter PATH  use this filter library (default: $CLP_FILTER, else the one\n"
    "                 installed beside clp)\n"
    "\n"
    "Each output appears only when it is complete; an interrupt (SIGINT, SIGTERM, SIGHUP)\n"
    "leaves no file behind. A batch goes on past a file that fails, shows its progress\n"
    "when stderr is a terminal, and ends with one line: \"N files: K written, M failed\".\n"
    "Exit status: 0 on success, 1 when a picture cannot be read or saved (any of a\n"
    "batch), 2 for a wrong command line, 128 + the signal when interrupted.\n";

bool parseDepth(const std::string& text, int32_t* depth) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value <= 0 || value > 64) return false;
    *depth = int32_t(value);
    return true;
}

// A 32-bit picture from the decoder carries alpha, which the save's conversion does not
// read: it becomes 24 bits, composited over white.
bool flattenAlpha(const std::string& path, BitmapDescriptor* bitmap) {
    if (bitmap->bitsPerPixel != 32) return true;
    Raster raster;
    std::string problem;
    const bool read = rasterFromBitmap(bitmap, &raster, &problem);
    hostFreeBitmap(bitmap);
    if (!read) {
        reportProblem(path, problem);
        return false;
    }
    const int32_t result = bitmapFromRaster(raster, bitmap);
    if (result != 1) reportResult(path, "cannot prepare a bitmap of the picture", result);
    return result == 1;
}

// Makes `bitmap` a kernel bitmap of the picture at `path`. A BMP file goes through the
// host's own decoder straight into a bitmap of its depth; a PNG file through a raster.
// The record is emptied first, so that it can be freed whatever happens.
bool readPicture(const std::string& path, const std::string& shown, BitmapDescriptor* bitmap) {
    std::memset(bitmap, 0, sizeof *bitmap);
    std::vector<uint8_t> file;
    std::string problem;
    if (!readWholeFile(path, &file, &problem)) {
        reportProblem(shown, problem);
        return false;
    }
    if (hasBmpSignature(file)) {
        const int32_t result = decodeFromMemory(file.data(), bitmap, BITMAP_DESCRIPTOR_SIZE, 0, 1,
                                                uint32_t(file.size()), nullptr, nullptr);
        if (result != DECODE_OK) reportResult(shown, "cannot read the BMP file", result);
        if (result == DECODE_OK && bitmap->height <= 0) reportProblem(shown, "the picture has no pixels");
        return result == DECODE_OK && bitmap->height > 0 && flattenAlpha(shown, bitmap);
    }
    if (!hasPngSignature(file)) {
        reportProblem(shown, "not a PNG or BMP file");
        return false;
    }
    Raster raster;
    if (!decodePng(file, &raster, &problem)) {
        reportProblem(shown, "cannot read the PNG file: " + problem);
        return false;
    }
    const int32_t result = bitmapFromRaster(raster, bitmap);
    if (result != 1) reportResult(shown, "cannot prepare a bitmap of the picture", result);
    return result == 1;
}

// fltSave into a fresh file beside OUT.clp, renamed into place once the filter succeeded.
bool savePicture(const FilterLibrary& library, BitmapDescriptor* bitmap, const std::string& path,
                 const OutputRules& rules, const SaveChoices& choices) {
    PendingOutput output;
    std::string problem;
    if (!beginOutput(path, rules, &output, &problem)) {
        reportProblem(shownOutput(path), problem);
        return false;
    }
    QuantizeSettings quantize = {choices.dither ? 1 : 0};
    const ConversionOptions options = {choices.dither ? 1 : 0, quantizeWithImageQuant, &quantize};
    const int32_t depth = choices.depth != 0 ? choices.depth : bitmap->bitsPerPixel <= 8 ? 8 : 24;
    SaveRequest request;
    prepareSaveRequest(&request, output.temporaryPath.c_str(), bitmap, depth,
                       choices.rle ? CLP_RLE_FORMAT_CODE : CLP_FORMAT_CODE, &options);
    const int32_t result = library.save(&request);
    bool ok = result == RC_OK;
    if (!ok) reportResult(shownOutput(path), "cannot save at " + std::to_string(depth) + " bpp", result);
    if (ok && !commitOutput(&output, &problem)) {
        reportProblem(shownOutput(path), problem);
        ok = false;
    }
    if (!ok) abandonOutput(&output);
    return ok;
}

}  // namespace

bool saveOneFile(const FilterLibrary& library, const std::string& input, const std::string& output,
                 const SaveChoices& choices) {
    InputFile file;
    if (!openInput(input, &file)) return false;
    const OutputRules rules{choices.force, file.path};
    std::string problem;
    BitmapDescriptor bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    bool ok = checkOutput(output, rules, &problem);
    if (!ok) reportProblem(output, problem);
    if (ok) ok = readPicture(file.path, file.shown, &bitmap);
    if (ok) ok = savePicture(library, &bitmap, output, rules, choices);
    hostFreeBitmap(&bitmap);
    closeInput(&file);
    return ok;
}

int runSave(const std::vector<std::string>& words, const GlobalOptions& global) {
    const ParsedWords parsed = parseWords(
        words, {{"depth", true}, {"rle", false}, {"dither", false}, {"filter", true}, {"help", false}, {"o", true},
                {"format", true}, {"jobs", true}, {"force", false}, {"f", false}, {"quiet", false}, {"q", false},
                {"verbose", false}, {"v", false}});
    if (!parsed.problem.empty()) return reportUsage("save", parsed.problem);
    if (hasOption(parsed, "help")) {
        std::fputs(kHelp, stdout);
        return EXIT_OK;
    }
    if (!chooseVerbosity(parsed)) return reportUsage("save", "-q and -v cannot both be given");
    const std::string* folder = findOption(parsed, "o");
    const std::string* jobsOption = findOption(parsed, "jobs");
    const std::string* format = findOption(parsed, "format");
    const bool batch = folder != nullptr;
    unsigned jobs = 1;
    if (batch && parsed.operands.empty()) return reportUsage("save", "save -o DIR needs at least one IN.png or IN.bmp");
    if (!batch && parsed.operands.size() != 2)
        return reportUsage("save", "save needs IN.png or IN.bmp and OUT.clp, or IN... -o DIR");
    if (jobsOption != nullptr && !batch) return reportUsage("save", "--jobs is for the batch form, IN... -o DIR");
    if (!parseJobs(jobsOption, &jobs))
        return reportUsage("save", "--jobs needs a number from 1 to " + std::to_string(kMostJobs) + ", not '" +
                                       *jobsOption + "'");
    if (batch && isStandardStream(*folder))
        return reportUsage("save", "-o names a folder; '-' (standard output) takes one file, without -o");
    if (batch && hasStandardInput(parsed.operands))
        return reportUsage("save", "'-' (standard input) cannot be one of a batch's files");
    if (format != nullptr && *format != "clp") return reportUsage("save", "save writes --format clp only, not '" + *format + "'");
    SaveChoices choices;
    const std::string* depth = findOption(parsed, "depth");
    if (depth != nullptr && !parseDepth(*depth, &choices.depth))
        return reportUsage("save", "'--depth " + *depth + "' is not a number of bits per pixel (1, 4, 8 or 24)");
    choices.rle = hasOption(parsed, "rle");
    choices.dither = hasOption(parsed, "dither");
    choices.force = hasOption(parsed, "force") || hasOption(parsed, "f");
    FilterLibrary library;
    if (!openChosenFilter(findOption(parsed, "filter"), global, &library)) return EXIT_FAILED;
    int status;
    if (batch)
        status = runBatch(planBatch(parsed.operands, *folder, "clp"), *folder, jobs, [&](const BatchItem& item) {
            return saveOneFile(library, item.input, item.output, choices);
        });
    else
        status = saveOneFile(library, parsed.operands[0], parsed.operands[1], choices) ? EXIT_OK : EXIT_FAILED;
    if (!batch && status == EXIT_OK) reportWritten(parsed.operands[0], shownOutput(parsed.operands[1]));
    closeFilterLibrary(&library);
    return status;
}

}  // namespace clp
