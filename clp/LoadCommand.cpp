// clp load: the first image of a clipboard file to a PNG or BMP file, loaded as the toolkit
// loads it: fltInfo describes it, the tool prepares a kernel bitmap of that size and depth,
// and fltLoad delivers the rows into it through the host's row sink.
#include <cstdio>
#include <cstring>

#include "clp/BmpFiles.h"
#include "clp/ClipboardEntries.h"
#include "clp/CommandLine.h"
#include "clp/Commands.h"
#include "clp/Console.h"
#include "clp/EntryChoice.h"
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
    "Usage: clp load [--filter PATH] [--entry N] FILE.clp OUT.png|OUT.bmp\n"
    "       clp load [--filter PATH] --all -o DIR FILE.clp\n"
    "\n"
    "Loads the first image of a clipboard file (its first bitmap or text entry, the one\n"
    "'clp info' describes) and writes it the right way up as PNG or BMP, chosen by the\n"
    "output's extension. Pictures of 1, 4 and 8 bits keep their palette and depth\n"
    "(a paletted PNG or BMP); 16, 24 and 32 bits become 24-bit colour, bit-field entries\n"
    "by the colour masks they store, alpha composited over white. The filter does not\n"
    "load 32-bit entries (nor alpha bit fields): those the tool decodes itself, with its\n"
    "BMP reader, and says so on stderr. A text entry comes out as its drawn text, black\n"
    "on white.\n"
    "\n"
    "  --entry N      load entry N instead (counted from 0, as 'clp list' numbers them),\n"
    "                 a CF_DIB or CF_TEXT entry, handed to the filter on its own\n"
    "  --all -o DIR   write every entry clp loads as a picture as DIR/FORMAT-N.png,\n"
    "                 e.g. DIR/CF_DIB-1.png\n"
    "  --filter PATH  use this filter library (default: $CLP_FILTER, else the one\n"
    "                 installed beside clp)\n"
    "\n"
    "The filter reads only 0xC350 files. From a 0xC351 or 0xC352 file (Windows NT, 2000,\n"
    "XP) the tool decodes the CF_DIB entry itself and says so on stderr; for a file of\n"
    "text alone use 'clp text'.\n"
    "\n"
    "Each output appears only when it is complete. Exit status: 0 on success, 1 when the\n"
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
    return kind == OutputKind::Png ? writePng(file, raster, problem) : writeBmp(file, raster, problem);
}

bool writePicture(const std::string& path, const Raster& raster, OutputKind kind) {
    return writeOutputFile(path, [&](std::FILE* file, std::string* problem) {
        return writeOutput(file, raster, kind, problem);
    });
}

// The file the filter reads, and the name the user knows it by.
struct Source {
    std::string path;
    std::string shown;
};

// Describes the file and checks that its first image is one a bitmap can hold.
bool describeFirstImage(const FilterLibrary& library, const Source& file, ImageInfo* info) {
    std::string detail;
    const int32_t result = describeFile(library, file.path, info, &detail);
    if (result != RC_OK) {
        reportResult(file.shown, "cannot load", result, detail);
        return false;
    }
    if (info->width <= 0 || info->height <= 0) {
        reportProblem(file.shown, "the first image is " + std::to_string(info->width) + " x " +
                                std::to_string(info->height) + ": there are no pixels to load");
        return false;
    }
    const uint32_t pixelBytes = info->bitsPerPixel <= 8 ? 1 : 3;
    if (!rasterSizeIsAllowed(uint32_t(info->width), uint32_t(info->height), pixelBytes)) {
        reportProblem(file.shown, "the first image is too large for this tool");
        return false;
    }
    return true;
}

// fltLoad into `bitmap`, already made to the description: RC_OK once the first image is in.
int32_t loadRows(const FilterLibrary& library, const Source& file, BitmapDescriptor* bitmap) {
    RowSink sink;
    sink.stopAtCall = bitmap->height - 1;
    sink.stopValue = kFirstImageComplete;
    LoadRequest request;
    const std::string kernelName = kernelPath(file.path);
    prepareLoadRequest(&request, kernelName.c_str(), bitmap, &sink);
    const int32_t result = library.load(&request);
    return result == kFirstImageComplete ? RC_OK : result;
}

// The first entry's header as the tool reads it itself, for what the filter leaves to the
// host: the masks of a bit-field entry, and the entries it refuses by design.
bool readEntryFacts(const Source& file, FirstEntry* entry, DibFacts* facts) {
    std::string problem;
    return readFirstEntry(file.path, entry, &problem) && entry->kind == EntryKind::Bitmap &&
           readDibFacts(entry->payload, facts);
}

// The filter refuses 32-bit host bitmaps, and alpha bit fields, as it was made to.
bool filterRefusesByDesign(int32_t result, const DibFacts& facts) {
    return (result == RC_UNSUPPORTED_DEPTH && facts.bitCount == 32) ||
           (result == RC_BAD_COMPRESSION && facts.compression == 6);
}

// The entry's packed DIB as a BMP file through the host's decoder, the filter left out.
bool decodeWithoutFilter(const Source& file, const FirstEntry& entry, const DibFacts& facts,
                         Raster* raster) {
    const std::vector<uint8_t> bmp = wrapAsBmpFile(entry.payload, facts);
    BitmapDescriptor bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    const int32_t result = bmp.empty() ? DECODE_BAD_OFFSET
                                       : decodeFromMemory(bmp.data(), &bitmap, BITMAP_DESCRIPTOR_SIZE, 0, 1,
                                                          uint32_t(bmp.size()), nullptr, nullptr);
    std::string problem;
    bool ok = result == DECODE_OK && bitmap.height > 0;
    if (result != DECODE_OK) reportResult(file.shown, "cannot decode the entry", result);
    if (result == DECODE_OK && bitmap.height <= 0) reportProblem(file.shown, "the entry has no pixels");
    if (ok && !rasterFromBitmap(&bitmap, raster, &problem)) {
        reportProblem(file.shown, problem);
        ok = false;
    }
    hostFreeBitmap(&bitmap);
    return ok;
}

bool loadPicture(const FilterLibrary& library, const Source& file, Raster* raster) {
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
        reportResult(file.shown, "cannot prepare a bitmap of " + std::to_string(info.width) + " x " +
                               std::to_string(info.height) + " at " + std::to_string(info.bitsPerPixel) + " bpp",
                     created);
        return false;
    }
    const int32_t result = loadRows(library, file, &bitmap);
    bool ok = result == RC_OK;
    if (!ok && haveFacts && filterRefusesByDesign(result, facts)) {
        reportProblem(file.shown, "note: the filter does not load this " + std::to_string(facts.bitCount) +
                                "-bit entry (" + findResultName(result)->name +
                                "); decoded by the tool's own BMP reader, without the filter");
        hostFreeBitmap(&bitmap);
        return decodeWithoutFilter(file, entry, facts, raster);
    }
    if (!ok) reportResult(file.shown, "cannot load", result);
    std::string problem;
    // The filter hands bit-field rows on as stored; their masks say what they mean.
    const ChannelMasks* masks = haveFacts && facts.bitFields ? &facts.masks : nullptr;
    if (ok && !rasterFromBitmap(&bitmap, raster, &problem, masks)) {
        reportProblem(file.shown, problem);
        ok = false;
    }
    hostFreeBitmap(&bitmap);
    return ok;
}

// Entry `index` of the file through the filter: a one-entry 0xC350 file in a private
// folder, which is removed again whatever the load gives.
bool loadEntryThroughFilter(const FilterLibrary& library, const ClipboardFile& file, const DirectoryEntry& entry,
                            const std::string& shown, Raster* raster) {
    std::string folder;
    std::string problem;
    if (!makePrivateFolder(&folder, &problem)) {
        reportProblem(shown, problem);
        return false;
    }
    const Source source{folder + "/entry.clp", shown};
    bool ok = writeWholeFile(source.path, oneEntryFile(file, entry), &problem);
    if (!ok) reportProblem(shown, "cannot be handed to the filter: " + problem);
    if (ok) ok = loadPicture(library, source, raster);
    removeFile(source.path);
    removeFolder(folder);
    return ok;
}

// An NT file's bitmap, read by the tool alone: the filter reads only 0xC350 files.
bool loadNtBitmap(const ClipboardFile& file, const DirectoryEntry& entry, const std::string& shown, Raster* raster) {
    reportProblem(shown, std::string("note: the filter reads only 0xC350 files; this ") + fileKindText(file.kind) +
                             " file's CF_DIB is decoded by the tool's own BMP reader");
    FirstEntry bitmap;
    bitmap.kind = EntryKind::Bitmap;
    bitmap.payload = payloadCopy(file, entry);
    DibFacts facts;
    if (!readDibFacts(bitmap.payload, &facts)) {
        reportProblem(shown, "the bitmap entry is shorter than its header");
        return false;
    }
    return decodeWithoutFilter(Source{"", shown}, bitmap, facts, raster);
}

// Checks that entry `index` is one clp loads as a picture, and says why not.
const DirectoryEntry* loadableEntry(const ClipboardFile& file, uint32_t index, const std::string& path) {
    if (index >= file.entries.size()) {
        reportProblem(path, "has no entry " + std::to_string(index) + " (it has " + std::to_string(file.entries.size()) +
                                "; see 'clp list')");
        return nullptr;
    }
    const DirectoryEntry& entry = file.entries[index];
    const EntryUse use = entryUse(file, entry);
    const bool picture = use.picture && (file.kind == FileKind::Windows3 || entry.formatId == FORMAT_DIB);
    if (picture) return &entry;
    std::string why = use.text ? "its text is written by 'clp text --entry " + std::to_string(index) + "'"
                               : std::string(use.reason);
    if (use.picture || use.text)
        why = "clp loads no text of this kind as a picture; " + why;
    reportProblem(path, "entry " + std::to_string(index) + " (" + formatName(entry) + ") cannot be loaded: " + why);
    return nullptr;
}

// The entry a plain load takes from an NT file: its first CF_DIB.
const DirectoryEntry* firstNtBitmap(const ClipboardFile& file, const std::string& path) {
    bool hasText = false;
    for (const DirectoryEntry& entry : file.entries) {
        if (entry.formatId == FORMAT_DIB) return &entry;
        hasText = hasText || isTextFormat(entry.formatId);
    }
    reportProblem(path, std::string("this ") + fileKindText(file.kind) + " file holds no bitmap" +
                            (hasText ? "; its text is written by 'clp text'" : ""));
    return nullptr;
}

bool loadOneEntry(const FilterLibrary& library, const ClipboardFile& file, const DirectoryEntry& entry,
                  const std::string& shown, Raster* raster) {
    if (file.kind != FileKind::Windows3) return loadNtBitmap(file, entry, shown, raster);
    return loadEntryThroughFilter(library, file, entry, shown, raster);
}

// --all: every entry clp loads as a picture, as DIR/FORMAT-INDEX.png.
bool loadAll(const FilterLibrary& library, const ClipboardFile& file, const std::string& path,
             const std::string& folder) {
    std::string problem;
    if (!makeFolder(folder, &problem)) {
        reportProblem(folder, problem);
        return false;
    }
    bool allWritten = true;
    uint32_t written = 0;
    for (const DirectoryEntry& entry : file.entries) {
        const EntryUse use = entryUse(file, entry);
        if (!use.picture || (file.kind != FileKind::Windows3 && entry.formatId != FORMAT_DIB)) continue;
        const std::string shown = path + " (entry " + std::to_string(entry.index) + ")";
        const std::string out = folder + "/" + formatName(entry) + "-" + std::to_string(entry.index) + ".png";
        Raster raster;
        const bool ok = loadOneEntry(library, file, entry, shown, &raster) && writePicture(out, raster, OutputKind::Png);
        if (ok) ++written;
        allWritten = ok && allWritten;
    }
    if (written == 0 && allWritten) reportProblem(path, "holds no entry that clp loads as a picture");
    return allWritten && written > 0;
}

}  // namespace

// Without --entry or --all a 0xC350 file is loaded as the toolkit loads it, straight from
// the file; everything else goes through the tool's reader of directories.
int runLoad(const std::vector<std::string>& words, const GlobalOptions& global) {
    const ParsedWords parsed =
        parseWords(words, {{"filter", true}, {"help", false}, {"entry", true}, {"all", false}, {"o", true}});
    if (!parsed.problem.empty()) return reportUsage("load", parsed.problem);
    if (hasOption(parsed, "help")) {
        writeStream(stdout, kHelp);
        return EXIT_OK;
    }
    const bool all = hasOption(parsed, "all");
    const std::string* entryOption = findOption(parsed, "entry");
    const std::string* folder = findOption(parsed, "o");
    uint32_t index = 0;
    if (all && (entryOption != nullptr || folder == nullptr || parsed.operands.size() != 1))
        return reportUsage("load", "load --all takes FILE.clp and -o DIR, and no --entry");
    if (!all && (folder != nullptr || parsed.operands.size() != 2))
        return reportUsage("load", "load needs FILE.clp and OUT.png or OUT.bmp");
    if (entryOption != nullptr && !parseEntryIndex(*entryOption, &index))
        return reportUsage("load", "--entry needs an index from 0 to 65534, not '" + *entryOption + "'");
    const std::string& input = parsed.operands[0];
    const std::string output = all ? std::string() : parsed.operands[1];
    const OutputKind kind = all ? OutputKind::Png : outputKindOf(output);
    if (kind == OutputKind::Unknown)
        return reportUsage("load", "the output '" + output + "' must end in .png or .bmp");
    ClipboardFile file;
    std::string problem;
    const bool throughDirectory = all || entryOption != nullptr;
    // A file the tool cannot read is left to the filter, whose result code says why.
    const bool readable = readClipboardFile(input, &file, &problem);
    if (throughDirectory && !readable) {
        reportProblem(input, problem);
        return EXIT_FAILED;
    }
    FilterLibrary library;
    if (!openChosenFilter(findOption(parsed, "filter"), global, &library)) return EXIT_FAILED;
    bool ok = false;
    Raster raster;
    if (all) {
        ok = loadAll(library, file, input, *folder);
    } else if (entryOption != nullptr) {
        const DirectoryEntry* entry = loadableEntry(file, index, input);
        ok = entry != nullptr && loadOneEntry(library, file, *entry, input, &raster) &&
             writePicture(output, raster, kind);
    } else if (readable && file.kind != FileKind::Windows3) {
        const DirectoryEntry* entry = firstNtBitmap(file, input);
        ok = entry != nullptr && loadNtBitmap(file, *entry, input, &raster) && writePicture(output, raster, kind);
    } else {
        ok = loadPicture(library, Source{input, input}, &raster) && writePicture(output, raster, kind);
    }
    closeFilterLibrary(&library);
    return ok ? EXIT_OK : EXIT_FAILED;
}

}  // namespace clp
