// clp load: the first image of a clipboard file to a PNG or BMP file, loaded as the toolkit
// loads it: fltInfo describes it, the tool prepares a kernel bitmap of that size and depth,
// and fltLoad delivers the rows through the host's row callback, which puts them straight
// into the picture the PNG or BMP writer takes.
#include <cstdio>
#include <cstring>

#include "clp/Batch.h"
#include "clp/BmpFiles.h"
#include "clp/BmpInput.h"
#include "clp/ClipboardEntries.h"
#include "clp/CommandLine.h"
#include "clp/Commands.h"
#include "clp/Console.h"
#include "clp/EntryLoader.h"
#include "clp/Conversions.h"
#include "clp/EntryChoice.h"
#include "clp/Extractors.h"
#include "clp/InputFormats.h"
#include "clp/Files.h"
#include "clp/Platform.h"
#include "clp/Inspection.h"
#include "clp/KernelBitmaps.h"
#include "clp/Manifest.h"
#include "clp/MetafileDrawing.h"
#include "clp/MetafileOutput.h"
#include "clp/PngFiles.h"
#include "clp/Process.h"
#include "clp/Report.h"
#include "host/Kernel.h"
#include "host/ResultCodes.h"
#include "hostside/Decoder.h"
#include "hostside/ResultNames.h"
#include "hostside/RowSink.h"

namespace clp {
namespace {

const std::string kHelp =
    std::string("Usage: clp load [OPTION]... [--entry N] FILE.clp|- OUT.png|OUT.bmp|-\n"
    "       clp load [OPTION]... --entry N FILE.clp|- OUT.svg|OUT.wmf|OUT.emf|-\n"
    "       clp load [OPTION]... [--jobs N] [--format png|bmp] FILE.clp... -o DIR\n"
    "       clp load [OPTION]... --files-from LIST [-0] -o DIR\n"
    "       clp load [OPTION]... --all -o DIR FILE.clp\n"
    "\n"
    "Loads the first image of a clipboard file (its first bitmap or text entry, the one\n"
    "'clp info' describes) and writes it the right way up as PNG or BMP, chosen by the\n"
    "output's extension or --format. Pictures of 1, 4 and 8 bits keep their palette\n"
    "and depth (a paletted PNG or BMP); 16, 24 and 32 bits become 24-bit colour,\n"
    "bit-field entries by the colour masks they store, alpha composited over white. The\n"
    "filter does not load 32-bit entries (nor alpha bit fields, 2-bit indexes or a PNG or\n"
    "JPEG embedded whole): those the tool decodes itself, with its BMP reader, and says so\n"
    "on stderr. A damaged run-length entry is refused, by the filter or that reader alike.\n"
    "A text entry comes out as its drawn text, black on white. Files are read where their\n"
    "parts lie, at any size; '-' reads standard input (whole, up to 256 MiB) or writes\n"
    "standard output.\n"
    "\n"
    "  --entry N      load entry N instead (counted from 0, as 'clp list' numbers them),\n"
    "                 a CF_DIB or CF_TEXT entry, handed to the filter on its own, or a\n"
    "                 metafile entry, which the tool draws (below)\n"
    "  --all -o DIR   write every picture entry as DIR/FORMAT-N.png, e.g. DIR/CF_DIB-1.png:\n"
    "                 CF_DIB, CF_DIBV5, the device bitmaps CF_BITMAP and CF_DSPBITMAP,\n"
    "                 the registered PNG, JPEG, GIF and BMP pictures, the metafiles drawn\n"
    "                 as --entry N draws them, and a 0xC350 file's text drawn; FORMAT as\n"
    "                 'clp extract' names its files\n"
    "  -o DIR         the batch form: each FILE.clp is written as DIR/NAME.png (or .bmp),\n"
    "                 NAME its file name without its extension; DIR is made if need be (and\n"
    "                 removed again if nothing was written into it)\n"
    "  --format png|bmp  the output format of a batch or of '-' (default: png); of a\n"
    "                 metafile entry also svg, wmf or emf\n"
    "  --jobs N       convert a batch in N worker processes (default: one a processor)\n")
    + batchOptionsHelp(true) +
    "  -q, --quiet    say nothing but errors\n"
    "  -v, --verbose  name each file as it is written\n"
    "  --filter PATH  use this filter library (default: $CLP_FILTER, else the one\n"
    "                 installed beside clp)\n"
    "\n"
    "Metafile entries, of any kind of file: CF_METAFILEPICT and CF_DSPMETAFILEPICT (a\n"
    "METAFILEPICT, then a Windows metafile) and CF_ENHMETAFILE and CF_DSPENHMETAFILE.\n"
    "--entry N of one writes, by the output's extension (or --format):\n"
    "  .png, .bmp     the drawing, over white, at the size the entry states (the\n"
    "                 METAFILEPICT's extents, the enhanced metafile's frame; at 96 dpi),\n"
    "                 else at the metafile's own bounds\n"
    "  .svg           the drawing as an SVG document that stands alone: no DOCTYPE, no\n"
    "                 script, nothing it refers to outside itself\n"
    "  .wmf           a Windows metafile as stored, behind a placeable header with its\n"
    "                 bounds (from its window origin and extent, else the METAFILEPICT's\n"
    "                 extents), so that other programs open it\n"
    "  .emf           an enhanced metafile as stored\n"
    "Every length in the entry (the METAFILEPICT, the metafile's header, each record)\n"
    "is checked against its size first; one that does not fit is skipped with the\n"
    "reason, exit 1. On Linux libwmf and libemf2svg draw the SVG and librsvg its\n"
    "pixels; clp.exe on Windows draws the pixels with GDI and writes no SVG.\n"
    "\n"
    "The filter reads only 0xC350 files. From a 0xC351 or 0xC352 file (Windows NT, 2000,\n"
    "XP) the tool decodes the CF_DIB entry itself and says so on stderr; for a file of\n"
    "text alone use 'clp text'.\n"
    "\n"
    "A damaged file is read as 'clp list --help' says. A damaged entry (its payload past\n"
    "the end of the file, a length that does not hold its header, masks, colour table\n"
    "and rows, biClrUsed above 2^bits) is not loaded, exit 1; --all writes the others\n"
    "and exits 1. With damage elsewhere in the directory, a plain load notes it and\n"
    "hands its entry to the filter on its own.\n"
    "\n"
    "Each output appears only when it is complete; an interrupt (SIGINT, SIGTERM, SIGHUP)\n"
    "leaves no file behind. A batch goes on past a file that fails, shows its progress\n"
    "when stderr is a terminal, and ends with one line: \"N files: K written, M failed\"\n"
    "(interrupted, it says how many were not converted).\n"
    "Exit status: 0 on success, 1 when a file cannot be loaded or written (any of a\n"
    "batch), 2 for a wrong command line, 128 + the signal when interrupted.\n";

// These formats are written from the metafile records of an entry and cannot be made from a
// raster, so the checks below keep them away from the PNG and BMP writers.
bool isMetafileOnly(PictureFormat format) {
    return format == PictureFormat::Svg || format == PictureFormat::Wmf || format == PictureFormat::Emf;
}

bool writeOutput(std::FILE* file, const Raster& raster, PictureFormat kind, std::string* problem) {
    // Whatever is not PNG is written as BMP. A metafile format or Unknown that got this far would
    // give a BMP under the wrong name, so callers rule both out first.
    return kind == PictureFormat::Png ? writePng(file, raster, problem) : writeBmp(file, raster, problem);
}

bool writePicture(const std::string& path, const OutputRules& rules, const Raster& raster, PictureFormat kind) {
    return writeOutputFile(path, rules, [&](std::FILE* file, std::string* problem) {
        return writeOutput(file, raster, kind, problem);
    });
}

// The file the filter reads, the name the user knows it by, and what its messages call
// the image: the file's first, or the entry chosen from it.
struct Source {
    std::string path;
    // This differs from the path when an entry is loaded on its own: the path is then the
    // temporary file, while messages keep naming the input the user gave.
    std::string shown;
    std::string image = "the first image";
};

// What a message about entry `index` calls it: the input and the entry, named once.
std::string namingEntry(const std::string& shown, uint32_t index) {
    const std::string suffix = " (entry " + std::to_string(index) + ")";
    // loadAll passes names that already end in the entry, and a plain --entry load passes the bare
    // input. "a.clp" with 3 becomes "a.clp (entry 3)", and that name given again with 3 comes back
    // unchanged. The length is compared first so that the subtraction cannot wrap for a short
    // name.
    const bool named = shown.size() >= suffix.size() && shown.compare(shown.size() - suffix.size(), suffix.size(), suffix) == 0;
    return named ? shown : shown + suffix;
}

bool readEntry(const ClipboardFile& file, const DirectoryEntry& entry, const std::string& shown,
               EntryReading* reading) {
    std::string problem;
    if (readEntryForLoad(file, entry, reading, &problem)) return true;
    // The failure is reported here, so callers just stop on false and add no message of their own.
    reportProblem(namingEntry(shown, entry.index), "cannot load it: " + problem);
    return false;
}

// Describes the file and checks that its first image is one a bitmap can hold.
bool describeFirstImage(const FilterLibrary& library, const Source& file, ImageInfo* info) {
    std::string detail;
    const int32_t result = describeFile(library, file.path, info, &detail);
    // The directory is looked at again for this one result code alone. When that gives an
    // explanation it replaces the report of the code, so that the user gets one message and not
    // two.
    const std::string noImage = result == RC_NOT_THIS_FORMAT ? noImageProblem(file.path) : std::string();
    if (!noImage.empty()) reportProblem(file.shown, noImage);
    if (result != RC_OK && noImage.empty()) reportResult(file.shown, "cannot load", result, detail);
    if (result != RC_OK) return false;
    // Text without a font is measured as nothing at all.
    const std::string font = info->width <= 0 || info->height <= 0 ? missingFontProblem() : std::string();
    // This comes ahead of the general size check, which would stop the same load but say only that
    // there are no pixels and hide the cause.
    if (!font.empty()) {
        reportProblem(file.shown, font);
        return false;
    }
    // How the rows are stored and how long the entry is are not known from fltInfo's record alone,
    // so this call tests the depth and leaves the comparison of sizes out.
    const std::string damage = descriptionProblem(*info, false, nullptr);
    if (!damage.empty()) {
        reportProblem(file.shown, damage);
        return false;
    }
    // Both sizes must be above zero before they are cast below, where -1 would become 4294967295.
    if (info->width <= 0 || info->height <= 0) {
        reportProblem(file.shown, file.image + " is " + std::to_string(info->width) + " x " +
                                std::to_string(info->height) + ": there are no pixels to load");
        return false;
    }
    // What counts is the raster's size, not the file's: a 1-bit picture takes a byte a pixel once
    // unpacked, and a 32-bit one takes three, its alpha being composited away.
    const uint32_t pixelBytes = info->bitsPerPixel <= 8 ? 1 : 3;
    if (!rasterSizeIsAllowed(uint32_t(info->width), uint32_t(info->height), pixelBytes)) {
        reportProblem(file.shown, file.image + ", " + rasterLimitText(uint32_t(info->width), uint32_t(info->height),
                                                                        pixelBytes));
        return false;
    }
    return true;
}

// The tool's side of the entry loader: the filter it opened, its checks of a description,
// its BMP reader (which reads the embedded pictures and 2-bit indexes the filter leaves to
// it) and its messages.
EntryLoaderHost loaderHost(const FilterLibrary& library, const Source& source) {
    EntryLoaderHost host;
    host.load = library.load;
    // The library is held by reference and must outlive the returned host, while the source is
    // copied. The LoadProblem is left alone because describeFirstImage reports its own failures; a
    // problem with no text is how reportLoadProblem knows that.
    host.describe = [&library, source](ImageInfo* info, LoadProblem*) {
        return describeFirstImage(library, source, info);
    };
    host.leftToHost = [](const DibFacts& facts) {
        return kindLeftToTheTool(facts.headerSize, facts.bitCount, facts.compression);
    };
    // Refused makes a damaged run-length stream fail the load instead of giving a partly filled
    // picture. readBmpFile is given the name to report under, so again no text is put into the
    // LoadProblem.
    host.decodeBmp = [source](const std::vector<uint8_t>& bmp, BitmapDescriptor* bitmap, LoadProblem*) {
        return readBmpFile(bmp, source.shown, "cannot decode the entry", StreamDamage::Refused, bitmap);
    };
    host.note = [source](const std::string& note) { reportNote(source.shown, note); };
    return host;
}

void reportLoadProblem(const std::string& shown, const EntryReading& reading, const LoadProblem& problem) {
    if (problem.text.empty()) return;  // said already
    // The entry is named just when the problem is about it and there is one: a file whose
    // directory the tool could not read is loaded with an empty EntryReading, whose entry is null.
    const std::string named =
        problem.aboutEntry && reading.entry != nullptr ? namingEntry(shown, reading.entry->index) : shown;
    // A coded problem has a result code from the filter or the kernel, which reportResult puts
    // beside the text.
    if (problem.coded)
        reportResult(named, problem.text, problem.result);
    else
        reportProblem(named, problem.text);
}

// The entry's packed DIB through the tool's BMP reader, the filter left out.
bool decodeWithoutFilter(const FilterLibrary& library, const EntryReading& reading, const std::string& shown,
                         Raster* raster) {
    LoadProblem problem;
    if (decodeEntryWithoutFilter(loaderHost(library, Source{"", shown}), reading, raster, &problem)) return true;
    reportLoadProblem(shown, reading, problem);
    return false;
}

// The entry through the filter, which reads it from `source`: the clipboard file itself,
// or a one-entry file of it.
bool loadPicture(const FilterLibrary& library, const Source& source, const EntryReading& reading, Raster* raster) {
    LoadProblem problem;
    // Kept in a named string because the loader gets a bare pointer to its characters, which has
    // to stay valid for the whole load.
    const std::string kernelName = kernelPath(source.path);
    if (loadEntryPicture(loaderHost(library, source), kernelName.c_str(), reading, raster, &problem)) return true;
    reportLoadProblem(source.shown, reading, problem);
    return false;
}

// Payloads are copied to a one-entry file this much at a time.
constexpr size_t kCopyBlock = 1u << 20;

// The one-entry file, its payload copied from the clipboard file a block at a time.
bool writeOneEntryFile(const ClipboardFile& file, const DirectoryEntry& entry, const std::string& path,
                       std::string* problem) {
    // Tested before the output is opened, so an entry whose payload runs past the end of the
    // clipboard file is refused in plain words and not in the middle of the copy.
    const std::string damage = entryDamage(file, entry);
    if (!damage.empty()) {
        *problem = "entry " + std::to_string(entry.index) + "'s " + damage;
        return false;
    }
    std::FILE* out = openFile(path, "wb");
    if (out == nullptr) {
        *problem = systemProblem();
        return false;
    }
    const std::vector<uint8_t> head = oneEntryFileHead(entry);
    bool ok = std::fwrite(head.data(), 1, head.size(), out) == head.size();
    if (!ok) *problem = systemProblem();
    // The block is no larger than the payload: an entry of 300 bytes gets a block of 300. For an
    // empty payload the block is empty too, but then the loop does not run, so its step of zero
    // does no harm.
    std::vector<uint8_t> block(size_t(std::min<uint64_t>(kCopyBlock, entry.length)));
    for (uint64_t done = 0; ok && done < entry.length; done += block.size()) {
        // The last round may be short: an entry of 2.5 MiB is copied as 1, 1 and 0.5 MiB. The
        // counter still moves on by a full block, past the length, which ends the loop.
        const size_t n = size_t(std::min<uint64_t>(block.size(), entry.length - done));
        // The counter is 64 bits wide and makes the sum so as well, so an offset near 4 GiB does
        // not wrap.
        ok = readBytesAt(file.source, entry.offset + done, n, block.data(), problem);
        if (ok && std::fwrite(block.data(), 1, n, out) != n) {
            *problem = systemProblem();
            ok = false;
        }
    }
    // The file is closed whether or not the copy worked. Closing writes out what is still
    // buffered, so a full disk may show only here; a problem found earlier is kept, since it is
    // the first cause.
    if (std::fclose(out) != 0 && ok) {
        *problem = systemProblem();
        ok = false;
    }
    return ok;
}

// Entry `index` of the file through the filter: a one-entry 0xC350 file of the tool's own,
// which is removed again whatever the load gives.
bool loadEntryThroughFilter(const FilterLibrary& library, const EntryReading& reading, const std::string& shown,
                            Raster* raster) {
    TemporaryFile alone;
    std::string problem;
    // The steps run in this order and stop at the first failure, which leaves its reason in the
    // one string reported below.
    bool ok = alone.create(&problem) && writeOneEntryFile(*reading.file, *reading.entry, alone.path(), &problem);
    if (!ok) reportProblem(shown, "cannot be handed to the filter: " + problem);
    // loadPicture reports its own failures, so nothing is added for them. The temporary file has
    // to last until this call returns, because the filter reads the entry from it.
    if (ok) ok = loadPicture(library, Source{alone.path(), shown, "the entry"}, reading, raster);
    return ok;
}

// An NT file's bitmap, read by the tool alone: the filter reads only 0xC350 files.
bool loadNtBitmap(const FilterLibrary& library, const EntryReading& reading, const std::string& shown,
                  Raster* raster) {
    // The note comes before the decoding, so the user learns which reader was at work even when
    // the entry then fails.
    reportNote(shown, std::string("the filter reads only 0xC350 files; this ") + fileKindText(reading.file->kind) +
                             " file's CF_DIB is decoded by the tool's own BMP reader");
    return decodeWithoutFilter(library, reading, shown, raster);
}

// Checks that entry `index` is one clp loads as a picture, and says why not.
const DirectoryEntry* loadableEntry(const ClipboardFile& file, uint32_t index, const std::string& path) {
    // The index comes straight from the command line and may be as high as 65534, so it is tested
    // before it is used to reach into the entries.
    if (index >= file.entries.size()) {
        reportProblem(path, "has no entry " + std::to_string(index) + " (it has " + std::to_string(file.entries.size()) +
                                "; see 'clp list')");
        return nullptr;
    }
    const DirectoryEntry& entry = file.entries[index];
    const EntryUse use = entryUse(file, entry);
    // In a 0xC350 file every entry that entryUse calls a picture can go to the filter. In the
    // other kinds just CF_DIB passes, since that is what the tool's own reader decodes for this
    // verb.
    const bool picture = use.picture && (file.kind == FileKind::Windows3 || entry.formatId == FORMAT_DIB);
    if (picture) return &entry;
    const std::string damage = entryDamage(file, entry);
    // Damage is named first, because the advice to use clp text would fail on the same entry. Text
    // comes next, with the command that does write it, and entryUse's own reason is the last
    // resort.
    std::string why = !damage.empty() ? "its " + damage
                      : use.text      ? "its text is written by 'clp text --entry " + std::to_string(index) + "'"
                                      : use.reason;
    if (use.picture || use.text)
        why = "clp loads no text of this kind as a picture; " + why;
    reportProblem(path, "entry " + std::to_string(index) + " (" + formatName(entry) + ") cannot be loaded: " + why);
    return nullptr;
}

// The entry a plain load takes: the one fltInfo describes in a 0xC350 file, the first
// CF_DIB in an NT one. Damage before it is said rather than left to the filter.
const DirectoryEntry* firstEntry(const ClipboardFile& file, const std::string& path) {
    const DirectoryEntry* entry = firstImageEntry(file);
    // The automatic choice passes the same check as --entry, so a first picture that is damaged is
    // refused in the same words and no later entry is taken in its place.
    if (entry != nullptr) return loadableEntry(file, entry->index, path);
    // The directory's damage is named before it is said that there is no bitmap, since the listing
    // stops at the damage and a picture may have been meant to follow it.
    if (!file.damage.empty()) {
        reportProblem(path, "holds no picture before its directory's damage: " + file.damage);
        return nullptr;
    }
    bool hasText = false;
    // Text does not make this load succeed; it only decides whether the message points to clp text
    // or to the listing.
    for (const DirectoryEntry& candidate : file.entries) hasText = hasText || isTextFormat(candidate.formatId);
    reportProblem(path, std::string("this ") + fileKindText(file.kind) + " file holds no bitmap entry" +
                            (hasText ? "; its text is written by 'clp text'" : kSeeList));
    return nullptr;
}

}  // namespace

bool loadOneEntry(const FilterLibrary& library, const ClipboardFile& file, const DirectoryEntry& entry,
                  const std::string& shown, Raster* raster) {
    EntryReading reading;
    // The entry is read and checked before the way is chosen, so a damaged one is refused before a
    // temporary file is made. The reading refers to the file and the entry, which both have to
    // outlast it.
    if (!readEntry(file, entry, shown, &reading)) return false;
    if (file.kind != FileKind::Windows3) return loadNtBitmap(library, reading, shown, raster);
    return loadEntryThroughFilter(library, reading, shown, raster);
}

namespace {

// The picture `load --all` writes of an entry: its kind's row in extract's table, or for a
// 0xC350 file's text the filter's drawing of it. False when the entry is no picture.
bool isAllPicture(const ClipboardFile& file, const DirectoryEntry& entry, const Extractor** row) {
    *row = findExtractor(entry);
    // A row with no picture step, such as one that only writes text, is treated as no row at all.
    // The null left in *row is what sends loadAllPicture to loadOneEntry for text drawn by the
    // filter.
    if (*row != nullptr && (*row)->picture != nullptr) return true;
    *row = nullptr;
    return entry.formatId == FORMAT_TEXT && file.kind == FileKind::Windows3;
}

bool loadAllPicture(const FilterLibrary& library, const ExtractSource& shared, const Extractor* row,
                    const DirectoryEntry& entry, Raster* raster) {
    if (row == nullptr) return loadOneEntry(library, *shared.file, entry, shared.shown, raster);
    // A copy for each entry, so that the entry and the callbacks set here, which refer to this
    // call's arguments, do not stay behind in the shared source.
    ExtractSource source = shared;
    source.entry = &entry;
    // A bitmap entry met by the extractor goes back through loadOneEntry, so --all gives the same
    // picture as --entry with that entry's index.
    source.loadBitmap = [&](const DirectoryEntry& bitmap, Raster* out) {
        return loadOneEntry(library, *shared.file, bitmap, shared.shown, out);
    };
    source.drawPicture = drawMetafilePicture;
    source.decodePicture = [&](const std::vector<uint8_t>& stored, Raster* out, std::string* problem) {
        return decodeStoredPicture(stored, shared.shown, out, problem);
    };
    Extracted extracted;
    std::string problem;
    const bool ok = runExtractor(*row, row->picture, source, &extracted, &problem);
    // An empty problem means that a callback has reported the failure already, as loadOneEntry
    // does; a second message would only repeat it.
    if (!ok && !problem.empty()) reportProblem(shared.shown, "cannot be loaded: " + problem);
    if (ok && !extracted.note.empty()) reportNote(shared.shown, extracted.note);
    if (ok) *raster = std::move(extracted.picture);
    return ok;
}

// --all: every picture entry, as DIR/FORMAT-INDEX.png.
bool loadAll(const FilterLibrary& library, const ClipboardFile& file, const std::string& path,
             const std::string& folder, const OutputRules& rules) {
    OutputFolder made;
    // Opened once, ahead of the loop, so a folder that cannot be made gives one message and not
    // one for each entry.
    if (!openOutputFolder(folder, &made)) return false;
    ExtractSource shared;
    shared.file = &file;
    shared.kind = file.kind;
    std::vector<uint8_t> palette;
    // The palette belongs to the file and not to one entry, so it is read once and shared. The
    // source points to the vector above, which lives until the loop is over.
    if (readFilePalette(file, &palette)) shared.palette = &palette;
    bool allWritten = true;
    uint32_t written = 0;
    for (const DirectoryEntry& entry : file.entries) {
        const Extractor* row = nullptr;
        const bool picture = isAllPicture(file, entry, &row);
        // The entry is put into the name at this point, and namingEntry recognises it later and
        // does not add it again.
        shared.shown = path + " (entry " + std::to_string(entry.index) + ")";
        const std::string damage = entryDamage(file, entry);
        // A picture or text entry that cannot be read is a failure of the whole, as 'clp list' counts it.
        if (!damage.empty() && (picture || entry.formatId == FORMAT_TEXT)) {
            reportProblem(shared.shown, "cannot be loaded: its " + damage);
            allWritten = false;
        }
        // Entries that are no pictures are passed over in silence and do not count as failures;
        // damaged ones have been reported just above.
        if (!picture || !damage.empty()) continue;
        // The index keeps two entries of one format apart: CF_DIB entries 1 and 4 become
        // CF_DIB-1.png and CF_DIB-4.png.
        const std::string out = folder + "/" + extractedName(entry) + "-" + std::to_string(entry.index) + ".png";
        Raster raster;
        const bool ok = loadAllPicture(library, shared, row, entry, &raster) &&
                        writePicture(out, rules, raster, PictureFormat::Png);
        if (ok) ++written;
        // One failed entry makes the whole result false, but the loop goes on to write the rest.
        allWritten = ok && allWritten;
    }
    return endEveryEntry(path, file.damage, written, !allWritten, "holds no entry that clp loads as a picture");
}

}  // namespace

PictureFormat pictureFormatOf(const std::string& path) {
    // A name with no dot has an empty extension. A dot in a folder's name does no harm: v1.2/out
    // gives "2/out", which matches no format. Capitals are lowered by hand for A to Z, whatever
    // the locale, so OUT.PNG is taken as PNG.
    const size_t dot = path.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    for (char& c : extension) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return pictureFormatNamed(extension);
}

const char* pictureFormatName(PictureFormat format) {
    // The same words serve as file extension, as --format value and in messages;
    // pictureFormatNamed compares against them, so a new format needs its case here and its place
    // in that list.
    switch (format) {
        case PictureFormat::Png: return "png";
        case PictureFormat::Bmp: return "bmp";
        case PictureFormat::Svg: return "svg";
        case PictureFormat::Wmf: return "wmf";
        case PictureFormat::Emf: return "emf";
        default: return "";
    }
}

PictureFormat pictureFormatNamed(const std::string& name) {
    for (PictureFormat format : {PictureFormat::Png, PictureFormat::Bmp, PictureFormat::Svg, PictureFormat::Wmf,
                                 PictureFormat::Emf})
        if (name == pictureFormatName(format)) return format;
    return PictureFormat::Unknown;
}

// Without --entry a 0xC350 file is loaded as the toolkit loads it, straight from the file,
// its entry read by the tool's reader as well; everything else goes through that reader.
bool loadOneFile(const FilterLibrary& library, const std::string& operand, const std::string& output,
                 const LoadChoices& choices) {
    InputFile input;
    if (!openInput(operand, &input)) return false;
    const OutputRules rules{choices.force, input.path};
    const Source source{input.path, input.shown};
    ClipboardFile file;
    std::string problem;
    // The output is checked before anything is decoded, so a refusal comes at once. The same rules
    // go to the writer at the end.
    bool ok = checkOutput(output, rules, &problem);
    if (!ok) reportProblem(output, problem);
    // A file the tool cannot read is left to the filter, whose result code says why.
    const bool readable = ok && readClipboardFile(source.path, &file, &problem);
    // Entry N cannot be found without a directory, so a file the tool cannot read ends the load
    // here when an entry was chosen. A plain load goes on to the filter.
    if (ok && choices.entryChosen && !readable) {
        reportProblem(source.shown, problem);
        ok = false;
    }
    // A metafile entry is drawn by the tool, in whichever form the output names.
    const DirectoryEntry* metafile = ok && readable && choices.entryChosen && choices.entryIndex < file.entries.size() &&
                                             isMetafileEntry(file.entries[choices.entryIndex])
                                         ? &file.entries[choices.entryIndex]
                                         : nullptr;
    // The pointer is set only when every check so far has passed, so ok needs no second test.
    // writeMetafileEntry writes the output itself, and the raster steps below are skipped.
    if (metafile != nullptr) {
        return writeMetafileEntry(file, *metafile, source.shown, output, rules, choices.format);
    }
    // The command line could show that an entry was chosen, but what kind it is comes out only
    // after the directory has been read. Without this test an .svg output would reach the BMP
    // writer.
    if (ok && readable && choices.entryChosen && isMetafileOnly(choices.format)) {
        reportProblem(source.shown, std::string("entry ") + std::to_string(choices.entryIndex) +
                                        " is no metafile entry; ." + pictureFormatName(choices.format) +
                                        " is written of CF_METAFILEPICT and CF_ENHMETAFILE entries");
        ok = false;
    }
    Raster raster;
    if (ok && readable) {
        // Both functions report why they return null, so ok simply turns false below.
        const DirectoryEntry* entry = choices.entryChosen ? loadableEntry(file, choices.entryIndex, source.shown)
                                                          : firstEntry(file, source.shown);
        EntryReading reading;
        ok = entry != nullptr;
        // The filter would read a damaged directory its own way: the entry goes to it alone.
        const bool onItsOwn = choices.entryChosen || file.kind != FileKind::Windows3 || !file.damage.empty();
        if (ok && !choices.entryChosen && !file.damage.empty())
            reportNote(source.shown, file.damage + "; entry " + std::to_string(entry->index) + " is read on its own");
        // An undamaged 0xC350 file loaded without --entry takes the other branch, which lets the
        // filter open the original and needs no temporary copy. The entry is still read there
        // first, so that damage is caught before the filter sees the file.
        if (ok && onItsOwn)
            ok = loadOneEntry(library, file, *entry, source.shown, &raster);
        else if (ok)
            ok = readEntry(file, *entry, source.shown, &reading) && loadPicture(library, source, reading, &raster);
    } else if (ok) {
        // There is no directory to take an entry from, so the loader gets an empty reading and
        // problems are reported under the file's name alone.
        ok = loadPicture(library, source, EntryReading(), &raster);
    }
    file = ClipboardFile();  // closes the input before the output is written
    // A colour raster has indexBits 0 and is recorded as 24 bits.
    if (ok) recordPicture(raster.width, raster.height, raster.indexBits != 0 ? raster.indexBits : 24);
    if (ok) ok = writePicture(output, rules, raster, choices.format);
    return ok;
}

namespace {

// What the load command line asks for.
struct LoadLine {
    BatchForm form;
    bool all = false;  // --all -o DIR
    LoadChoices choices;
};

// The flag says whether the option takes a value. Others that this verb looks up, such as o, jobs
// and force, are not in this list: they come with kBatchOptions.
const std::vector<KnownOption> kLoadOptions = {
    {"filter", true}, {"help", false}, {"entry", true}, {"all", false}, {"format", true}};

// SVG, WMF and EMF are forms of one metafile entry.
std::string metafileFormatProblem(const LoadLine& line, PictureFormat format) {
    // Besides the batch, this refuses a single load without --entry: "clp load a.clp out.svg"
    // names no entry to take the drawing from.
    if (!isMetafileOnly(format) || (line.choices.entryChosen && !line.form.batch)) return "";
    return std::string(".") + pictureFormatName(format) + " is written of one metafile entry: give --entry N and one output";
}

// The output format: --format, else the single output's extension; '-' is PNG by default.
std::string readFormat(const ParsedWords& parsed, const LoadLine& line, PictureFormat* format) {
    const std::string* named = findOption(parsed, "format");
    if (named != nullptr) {
        *format = pictureFormatNamed(*named);
        if (*format == PictureFormat::Unknown) return "--format is png or bmp (or svg, wmf, emf), not '" + *named + "'";
        if (line.all && *format != PictureFormat::Png) return "load --all writes PNG only";
        return metafileFormatProblem(line, *format);
    }
    // With no --format, a batch and --all leave the format at the default in LoadChoices, since
    // they have no single output name to read it from.
    if (line.all || line.form.batch) return "";
    // There is a second operand here, because readLoadLine has already refused a single load that
    // does not have exactly two.
    const std::string& output = parsed.operands[1];
    *format = isStandardStream(output) ? PictureFormat::Png : pictureFormatOf(output);
    if (*format != PictureFormat::Unknown) return metafileFormatProblem(line, *format);
    return "the output '" + output + "' must end in .png or .bmp (or give --format)";
}

// A single output named for another format than it gets, or a picture for a terminal.
std::string checkSingleOutput(const ParsedWords& parsed, const LoadLine& line) {
    if (line.all || line.form.batch) return "";
    const std::string& output = parsed.operands[1];
    const std::string written = pictureFormatName(line.choices.format);
    const std::string named = outputNameProblem(output, written, {"png", "bmp", "svg", "wmf", "emf"});
    // The terminal is looked at only when the name fits the format, so the user gets one complaint
    // at a time.
    return named.empty() ? terminalOutputProblem(output, written) : named;
}

// Returns the usage problem, or empty.
std::string readLoadLine(const ParsedWords& parsed, LoadLine* line) {
    line->all = hasOption(parsed, "all");
    const std::string* entry = findOption(parsed, "entry");
    // --all takes -o DIR as the batch does but is no batch, so it is read apart from readBatchForm
    // and form.batch stays false. The later code tells the three forms apart by these two flags.
    if (line->all) {
        if (entry != nullptr || findOption(parsed, "o") == nullptr || parsed.operands.size() != 1 ||
            hasOption(parsed, "jobs"))
            return "load --all takes FILE.clp and -o DIR, and no --entry or --jobs";
        // These options are known to the parser because the batch form has them, so they have to
        // be turned down by name; otherwise they would be accepted and do nothing.
        for (const char* option : {"files-from", "manifest", "resume"})
            if (hasOption(parsed, option)) return std::string("--") + option + " is for the batch form, not --all";
        line->form.force = hasOption(parsed, "force") || hasOption(parsed, "f");
        line->form.folder = *findOption(parsed, "o");
        if (!chooseVerbosity(parsed)) return "-q and -v cannot both be given";
        const std::string folder = folderOptionProblem(line->form.folder);
        if (!folder.empty()) return folder;
    } else {
        const std::string problem = readBatchForm(parsed, &line->form);
        if (!problem.empty()) return problem;
        if (!line->form.batch && parsed.operands.size() != 2)
            return "load needs FILE.clp and OUT.png or OUT.bmp, or FILE.clp... -o DIR";
    }
    // Copied because loadOneFile is handed the choices and not the whole line.
    line->choices.force = line->form.force;
    line->choices.entryChosen = entry != nullptr;
    if (entry != nullptr && !parseEntryIndex(*entry, &line->choices.entryIndex))
        return "--entry needs an index from 0 to 65534, not '" + *entry + "'";
    // The format is read last: its checks use the all and batch flags and whether an entry was
    // chosen, which must be set by now.
    const std::string format = readFormat(parsed, *line, &line->choices.format);
    return format.empty() ? checkSingleOutput(parsed, *line) : format;
}

// The batch form, FILE... -o DIR, each file as DIR/NAME.png or .bmp.
int loadBatch(const FilterLibrary& library, const std::vector<std::string>& inputs, const LoadLine& line) {
    // The planned name has to match what loadOneFile writes from the same format. The metafile
    // formats cannot occur here, as metafileFormatProblem refuses them for a batch.
    const char* extension = line.choices.format == PictureFormat::Bmp ? "bmp" : "png";
    return runBatch(planBatch(inputs, line.form.folder, extension), line.form.folder, line.form.jobs,
                    [&](const BatchItem& item) {
                        return loadOneFile(library, item.input, item.output, line.choices);
                    });
}

int loadAllEntries(const FilterLibrary& library, const std::string& input, const LoadLine& line) {
    ClipboardFile file;
    std::string problem;
    // A file the tool cannot read ends --all at once. The filter is no help here as it is in
    // loadOneFile, since it gives one image and no list of entries.
    if (!readClipboardFile(input, &file, &problem)) {
        reportProblem(shownInput(input), problem);
        return EXIT_FAILED;
    }
    // Standard input has no path that an output could overwrite, so the rules name none for it.
    const OutputRules rules{line.form.force, isStandardStream(input) ? "" : input};
    return loadAll(library, file, shownInput(input), line.form.folder, rules) ? EXIT_OK : EXIT_FAILED;
}

}  // namespace

int runLoad(const std::vector<std::string>& words, const GlobalOptions& global) {
    ParsedWords parsed;
    int status = EXIT_OK;
    if (!readVerbWords("load", words, kLoadOptions, kBatchOptions, kHelp, &parsed, &status)) return status;
    LoadLine line;
    const std::string problem = readLoadLine(parsed, &line);
    if (!problem.empty()) return reportUsage("load", problem);
    FilterLibrary library;
    // Opened only after the whole command line has been checked, so a usage error gives its own
    // exit status even where no filter can be found.
    if (!openChosenFilter(findOption(parsed, "filter"), global, &library)) return EXIT_FAILED;
    const std::vector<std::string>& operands = parsed.operands;
    status = line.form.batch ? loadBatch(library, operands, line)
             : line.all      ? loadAllEntries(library, operands[0], line)
                             : convertSingle(operands[0], operands[1], [&] {
                                   return loadOneFile(library, operands[0], operands[1], line.choices);
                               });
    // The loader's callbacks refer to the library and call into it, so it is closed only once the
    // conversion has returned, whichever form it took.
    closeFilterLibrary(&library);
    return status;
}

}  // namespace clp
