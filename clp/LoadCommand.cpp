// clp load: the first image of a clipboard file to a PNG or BMP file, loaded as the toolkit
// loads it: fltInfo describes it, the tool prepares a kernel bitmap of that size and depth,
// and fltLoad delivers the rows into it through the host's row sink.
#include <cstdio>
#include <cstring>

#include "clp/BmpFiles.h"
#include "clp/ClipboardEntries.h"
#include "clp/CommandLine.h"
#include "clp/Commands.h"
#include "clp/Files.h"
#include "clp/Inspection.h"
#include "clp/KernelBitmaps.h"
#include "clp/PngFiles.h"
#include "clp/Report.h"
#include "clp/ResultNames.h"
#include "host/Kernel.h"
#include "host/ResultCodes.h"
#include "hostside/Decoder.h"
#include "hostside/RowSink.h"

namespace clp {
namespace {

const char kHelp[] =
    "Usage: clp load [--filter PATH] FILE.clp OUT.png|OUT.bmp\n"
    "\n"
    "Loads the first image of a clipboard file (its first bitmap or text entry, the one\n"
    "'clp info' describes) and writes it the right way up as PNG or BMP, chosen by the\n"
    "output's extension. Pictures of 1, 4 and 8 bits keep their palette and depth\n"
    "(a paletted PNG or BMP); 16, 24 and 32 bits become 24-bit colour, bit-field entries\n"
    "by the colour masks they store, alpha composited over white. The filter does not\n"
    "load 32-bit entries (nor alpha bit fields): those the tool decodes itself, with its\n"
    "BMP reader, and says so on stderr. A text entry comes out as its drawn text, black\n"
    "on white. Later entries of the file are not written.\n"
    "\n"
    "  --filter PATH  use this filter library (default: $CLP_FILTER, else the one\n"
    "                 installed beside clp)\n"
    "\n"
    "The output appears only when it is complete. Exit status: 0 on success, 1 when the\n"
    "file cannot be loaded or written, 2 for a wrong command line.\n";

// What the row sink answers after the first image's last row. The filter hands every
// usable entry to the same bitmap, and a later one would repaint its rows and palette, so
// the load is stopped there; any value but 1 stops it and comes back from fltLoad.
constexpr int32_t kFirstImageComplete = 2;

enum class OutputKind { Png, Bmp, Unknown };

OutputKind outputKindOf(const std::string& path) {
    const size_t dot = path.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    for (char& c : extension) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (extension == "png") return OutputKind::Png;
    if (extension == "bmp") return OutputKind::Bmp;
    return OutputKind::Unknown;
}

bool writeOutput(std::FILE* file, const Raster& raster, OutputKind kind, std::string* problem) {
    if (kind == OutputKind::Png) return writePng(file, raster, problem);
    const std::vector<uint8_t> bytes = encodeBmp(raster);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size()) return true;
    *problem = systemProblem();
    return false;
}

bool writePicture(const std::string& path, const Raster& raster, OutputKind kind) {
    PendingOutput output;
    std::string problem;
    if (!beginOutput(path, &output, &problem)) {
        reportProblem(path, problem);
        return false;
    }
    std::FILE* file = std::fopen(output.temporaryPath.c_str(), "wb");
    bool ok = file != nullptr && writeOutput(file, raster, kind, &problem);
    if (file == nullptr) problem = systemProblem();
    if (file != nullptr && std::fclose(file) != 0 && ok) {
        problem = systemProblem();
        ok = false;
    }
    if (ok) ok = commitOutput(output, &problem);
    if (!ok) {
        abandonOutput(output);
        reportProblem(path, "cannot be written: " + problem);
    }
    return ok;
}

// Describes the file and checks that its first image is one a bitmap can hold.
bool describeFirstImage(const FilterLibrary& library, const std::string& file, ImageInfo* info) {
    std::string detail;
    const int32_t result = describeFile(library, file, info, &detail);
    if (result != RC_OK) {
        reportResult(file, "cannot load", result, detail);
        return false;
    }
    if (info->width <= 0 || info->height <= 0) {
        reportProblem(file, "the first image is " + std::to_string(info->width) + " x " +
                                std::to_string(info->height) + ": there are no pixels to load");
        return false;
    }
    const uint32_t pixelBytes = info->bitsPerPixel <= 8 ? 1 : 3;
    if (!rasterSizeIsAllowed(uint32_t(info->width), uint32_t(info->height), pixelBytes)) {
        reportProblem(file, "the first image is too large for this tool");
        return false;
    }
    return true;
}

// fltLoad into `bitmap`, already made to the description: RC_OK once the first image is in.
int32_t loadRows(const FilterLibrary& library, const std::string& file, BitmapDescriptor* bitmap) {
    RowSink sink;
    sink.stopAtCall = bitmap->height - 1;
    sink.stopValue = kFirstImageComplete;
    LoadRequest request;
    prepareLoadRequest(&request, file.c_str(), bitmap, &sink);
    const int32_t result = library.load(&request);
    return result == kFirstImageComplete ? RC_OK : result;
}

// The first entry's header as the tool reads it itself, for what the filter leaves to the
// host: the masks of a bit-field entry, and the entries it refuses by design.
bool readEntryFacts(const std::string& file, FirstEntry* entry, DibFacts* facts) {
    std::string problem;
    return readFirstEntry(file, entry, &problem) && entry->kind == EntryKind::Bitmap &&
           readDibFacts(entry->payload, facts);
}

// The filter refuses 32-bit host bitmaps, and alpha bit fields, as it was made to.
bool filterRefusesByDesign(int32_t result, const DibFacts& facts) {
    return (result == RC_UNSUPPORTED_DEPTH && facts.bitCount == 32) ||
           (result == RC_BAD_COMPRESSION && facts.compression == 6);
}

// The entry's packed DIB as a BMP file through the host's decoder, the filter left out.
bool decodeWithoutFilter(const std::string& file, const FirstEntry& entry, const DibFacts& facts,
                         Raster* raster) {
    const std::vector<uint8_t> bmp = wrapAsBmpFile(entry.payload, facts);
    BitmapDescriptor bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    const int32_t result = bmp.empty() ? DECODE_BAD_OFFSET
                                       : decodeFromMemory(bmp.data(), &bitmap, BITMAP_DESCRIPTOR_SIZE, 0, 1,
                                                          uint32_t(bmp.size()), nullptr, nullptr);
    std::string problem;
    bool ok = result == DECODE_OK && bitmap.height > 0;
    if (result != DECODE_OK) reportResult(file, "cannot decode the entry", result);
    if (result == DECODE_OK && bitmap.height <= 0) reportProblem(file, "the entry has no pixels");
    if (ok && !rasterFromBitmap(&bitmap, raster, &problem)) {
        reportProblem(file, problem);
        ok = false;
    }
    hostFreeBitmap(&bitmap);
    return ok;
}

bool loadPicture(const FilterLibrary& library, const std::string& file, Raster* raster) {
    ImageInfo info;
    if (!describeFirstImage(library, file, &info)) return false;
    FirstEntry entry;
    DibFacts facts;
    const bool haveFacts = info.bitsPerPixel > 8 && readEntryFacts(file, &entry, &facts);
    BitmapDescriptor bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    const int32_t created = hostCreateBitmap(&bitmap, BITMAP_DESCRIPTOR_SIZE, 1, info.width, info.height,
                                             info.bitsPerPixel, COLOUR_ORDER_BGR, nullptr,
                                             ROW_ORDER_BOTTOM_UP, 0, 0);
    if (created != 1) {
        reportResult(file, "cannot prepare a bitmap of " + std::to_string(info.width) + " x " +
                               std::to_string(info.height) + " at " + std::to_string(info.bitsPerPixel) + " bpp",
                     created);
        return false;
    }
    const int32_t result = loadRows(library, file, &bitmap);
    bool ok = result == RC_OK;
    if (!ok && haveFacts && filterRefusesByDesign(result, facts)) {
        reportProblem(file, "note: the filter does not load this " + std::to_string(facts.bitCount) +
                                "-bit entry (" + findResultName(result)->name +
                                "); decoded by the tool's own BMP reader, without the filter");
        hostFreeBitmap(&bitmap);
        return decodeWithoutFilter(file, entry, facts, raster);
    }
    if (!ok) reportResult(file, "cannot load", result);
    std::string problem;
    // The filter hands bit-field rows on as stored; their masks say what they mean.
    const ChannelMasks* masks = haveFacts && facts.bitFields ? &facts.masks : nullptr;
    if (ok && !rasterFromBitmap(&bitmap, raster, &problem, masks)) {
        reportProblem(file, problem);
        ok = false;
    }
    hostFreeBitmap(&bitmap);
    return ok;
}

}  // namespace

int runLoad(const std::vector<std::string>& words, const GlobalOptions& global) {
    const ParsedWords parsed = parseWords(words, {{"filter", true}, {"help", false}});
    if (!parsed.problem.empty()) return reportUsage("load", parsed.problem);
    if (hasOption(parsed, "help")) {
        std::fputs(kHelp, stdout);
        return EXIT_OK;
    }
    if (parsed.operands.size() != 2) return reportUsage("load", "load needs FILE.clp and OUT.png or OUT.bmp");
    const std::string& input = parsed.operands[0];
    const std::string& output = parsed.operands[1];
    const OutputKind kind = outputKindOf(output);
    if (kind == OutputKind::Unknown)
        return reportUsage("load", "the output '" + output + "' must end in .png or .bmp");
    FilterLibrary library;
    if (!openChosenFilter(findOption(parsed, "filter"), global, &library)) return EXIT_FAILED;
    Raster raster;
    const bool ok = loadPicture(library, input, &raster) && writePicture(output, raster, kind);
    closeFilterLibrary(&library);
    return ok ? EXIT_OK : EXIT_FAILED;
}

}  // namespace clp
