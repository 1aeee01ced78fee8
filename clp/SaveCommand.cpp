// clp save: a PNG or BMP picture written as a clipboard file by fltSave, with the host's
// conversion functions turning it into the asked depth.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clp/BmpFiles.h"
#include "clp/CommandLine.h"
#include "clp/Commands.h"
#include "clp/Console.h"
#include "clp/Files.h"
#include "clp/KernelBitmaps.h"
#include "clp/Palettes.h"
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
    "Usage: clp save [--depth 1|4|8|24] [--rle] [--dither] [--filter PATH] IN.png|IN.bmp OUT.clp\n"
    "\n"
    "Writes a PNG or BMP picture as a clipboard file holding one bitmap entry, through the\n"
    "filter's fltSave. Every BMP the format allows is read: 1, 4, 8, 16, 24 and 32 bits,\n"
    "RLE4 and RLE8, bit fields and alpha bit fields, core, OS/2 2.x, V4 and V5 headers,\n"
    "top-down rows. Transparency, in a PNG or a BMP, is composited over white.\n"
    "\n"
    "  --depth N      bits per pixel of the saved bitmap (default: 8 for a paletted input,\n"
    "                 24 otherwise). 24 keeps every colour; 8 and 4 pick a palette of\n"
    "                 256 or 16 colours with libimagequant; 1 is black and white by a\n"
    "                 brightness threshold. Other numbers are handed to the filter, which\n"
    "                 refuses them.\n"
    "  --rle          compress the rows with RLE8 (the filter accepts it at 8 bits only)\n"
    "  --dither       diffuse the error of the reduced colours (1, 4 and 8 bits)\n"
    "  --filter PATH  use this filter library (default: $CLP_FILTER, else the one\n"
    "                 installed beside clp)\n"
    "\n"
    "OUT.clp appears only when it is complete. Exit status: 0 on success, 1 when the\n"
    "picture cannot be read or saved, 2 for a wrong command line.\n";

struct SaveChoices {
    int32_t depth = 0;  // 0: by the input
    bool rle = false;
    bool dither = false;
};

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
bool readPicture(const std::string& path, BitmapDescriptor* bitmap) {
    std::memset(bitmap, 0, sizeof *bitmap);
    std::vector<uint8_t> file;
    std::string problem;
    if (!readWholeFile(path, &file, &problem)) {
        reportProblem(path, problem);
        return false;
    }
    if (hasBmpSignature(file)) {
        const int32_t result = decodeFromMemory(file.data(), bitmap, BITMAP_DESCRIPTOR_SIZE, 0, 1,
                                                uint32_t(file.size()), nullptr, nullptr);
        if (result != DECODE_OK) reportResult(path, "cannot read the BMP file", result);
        if (result == DECODE_OK && bitmap->height <= 0) reportProblem(path, "the picture has no pixels");
        return result == DECODE_OK && bitmap->height > 0 && flattenAlpha(path, bitmap);
    }
    if (!hasPngSignature(file)) {
        reportProblem(path, "not a PNG or BMP file");
        return false;
    }
    Raster raster;
    if (!decodePng(file, &raster, &problem)) {
        reportProblem(path, "cannot read the PNG file: " + problem);
        return false;
    }
    const int32_t result = bitmapFromRaster(raster, bitmap);
    if (result != 1) reportResult(path, "cannot prepare a bitmap of the picture", result);
    return result == 1;
}

// fltSave into a fresh file beside OUT.clp, renamed into place once the filter succeeded.
bool savePicture(const FilterLibrary& library, BitmapDescriptor* bitmap, const std::string& path,
                 const SaveChoices& choices) {
    PendingOutput output;
    std::string problem;
    if (!beginOutput(path, &output, &problem)) {
        reportProblem(path, problem);
        return false;
    }
    QuantizeSettings quantize = {choices.dither ? 1 : 0};
    const ConversionOptions options = {choices.dither ? 1 : 0, platformQuantizer(), &quantize};
    const int32_t depth = choices.depth != 0 ? choices.depth : bitmap->bitsPerPixel <= 8 ? 8 : 24;
    SaveRequest request;
    const std::string kernelName = kernelPath(output.temporaryPath);
    prepareSaveRequest(&request, kernelName.c_str(), bitmap, depth,
                       choices.rle ? CLP_RLE_FORMAT_CODE : CLP_FORMAT_CODE, &options);
    const int32_t result = library.save(&request);
    bool ok = result == RC_OK;
    if (!ok) reportResult(path, "cannot save at " + std::to_string(depth) + " bpp", result);
    if (ok && !commitOutput(output, &problem)) {
        reportProblem(path, problem);
        ok = false;
    }
    if (!ok) abandonOutput(output);
    return ok;
}

}  // namespace

int runSave(const std::vector<std::string>& words, const GlobalOptions& global) {
    const ParsedWords parsed = parseWords(
        words, {{"depth", true}, {"rle", false}, {"dither", false}, {"filter", true}, {"help", false}});
    if (!parsed.problem.empty()) return reportUsage("save", parsed.problem);
    if (hasOption(parsed, "help")) {
        writeStream(stdout, kHelp);
        return EXIT_OK;
    }
    if (parsed.operands.size() != 2) return reportUsage("save", "save needs IN.png or IN.bmp and OUT.clp");
    SaveChoices choices;
    const std::string* depth = findOption(parsed, "depth");
    if (depth != nullptr && !parseDepth(*depth, &choices.depth))
        return reportUsage("save", "'--depth " + *depth + "' is not a number of bits per pixel (1, 4, 8 or 24)");
    choices.rle = hasOption(parsed, "rle");
    choices.dither = hasOption(parsed, "dither");
    FilterLibrary library;
    if (!openChosenFilter(findOption(parsed, "filter"), global, &library)) return EXIT_FAILED;
    BitmapDescriptor bitmap;
    bool ok = readPicture(parsed.operands[0], &bitmap);
    if (ok) ok = savePicture(library, &bitmap, parsed.operands[1], choices);
    hostFreeBitmap(&bitmap);
    closeFilterLibrary(&library);
    return ok ? EXIT_OK : EXIT_FAILED;
}

}  // namespace clp
