// The page's host, exported to JavaScript: opening every entry of a clipboard file that
// `clp list` says can be shown, read by the tool's own reader. Pictures come through the
// tool's entry loader as `load --all` makes them (each entry handed to the filter in a
// one-entry file of its own,
// NT bitmaps and the entries the filter refuses by design decoded by the host's BMP
// decoder), text as `clp text` writes it. Saving a picture is the tool's `save`: its
// default depth, its exact palette for a picture whose colours fit the depth, and
// libimagequant's palette otherwise, with the host's conversion functions. Every other
// kind `clp extract` writes is read by the tool's own row for it: device and V5 bitmaps
// shown (alpha kept), the rest handed over as the file extract writes.
// Each open and save returns one result, which JavaScript reads once from its address and
// hands back to clpwebRelease.
#include <emscripten.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "clp/ClipboardEntries.h"
#include "clp/Console.h"
#include "clp/EntryLoader.h"
#include "clp/Extractors.h"
#include "clp/KernelBitmaps.h"
#include "clp/PictureColours.h"
#include "clp/TextEntries.h"
#include "host/Filter.h"
#include "host/Gdi.h"
#include "host/Kernel.h"
#include "host/ResultCodes.h"
#include "hostside/Conversion.h"
#include "hostside/Decoder.h"
#include "hostside/Quantize.h"
#include "hostside/ResultNames.h"
#include "quorvel/Quorvel.h"
#include "web/kernel/MemoryFiles.h"

namespace {

using Bytes = std::vector<uint8_t>;
using clp::ClipboardFile;
using clp::DibFacts;
using clp::DirectoryEntry;
using clp::EntryUse;
using clp::LoadProblem;
using clp::overWhite;

const char kOpenedFile[] = "opened.clp";
const char kEntryFile[] = "entry.clp";
const char kSavedFile[] = "saved.clp";

// Pictures beyond this many pixels (8192 x 8192) are refused before their RGBA copy is
// made: the copy, the kernel's bitmap and JavaScript's copy must fit in the 2 GiB the
// module may grow to.
constexpr uint64_t kLargestPicture = uint64_t(1) << 26;
// The pictures of one file held at once, as RGBA: with the next picture's decoding (its
// RGBA and the kernel's bitmap) and the file's two copies, within those 2 GiB.
constexpr uint64_t kPicturesHeld = uint64_t(512) << 20;

enum : int32_t { KIND_BITMAP = 1, KIND_TEXT = 2, KIND_FILE = 3 };

// An entry as the page shows it: a picture, its text, or both.
struct Picture {
    uint32_t index = 0;
    uint32_t formatId = 0;
    int32_t kind = KIND_BITMAP;
    int32_t width = 0;  // 0 with `rgba` empty: no picture
    int32_t height = 0;
    Bytes rgba;        // top row first
    bool alpha = false;  // rgba's alpha is the picture's own, not all opaque
    std::string text;  // a text entry's text as UTF-8, as `clp text` writes it
    std::string format;    // as `clp list` prints it, for the entries extract reads
    Bytes file;            // the file extract writes of a KIND_FILE entry
    std::string fileName;  // FORMAT-N.EXT as extract names it; empty for an entry that makes none
    std::string becomes;   // what `clp list` says the entry becomes
    std::string note;      // what extract says beside it: the palette used, the locale, ...
};

// An entry nothing here reads; its name is the file's, so it comes out by itself rather
// than in a list that any separator could break.
struct Unread {
    uint32_t index = 0;
    std::string format;  // as `clp list --json` names it
    std::string shown;   // as `clp list` prints it: the stored name's controls escaped
};

// What JavaScript reads of a result, at the address an export returns: 32-bit fields (the
// module's pointers are 32 bits), in this order. Each begins with the result that owns it.
struct Result {
    virtual ~Result() = default;
};

struct PictureView {
    uint32_t index;
    int32_t kind;
    const char* format;  // the standard CF_ name, or ""
    int32_t width;
    int32_t height;
    const uint8_t* rgba;  // 4 x width x height bytes; null with no picture
    const char* text;     // a text entry's UTF-8, textSize bytes
    uint32_t textSize;
    int32_t alpha;          // 1 when rgba's alpha is the picture's own
    const uint8_t* file;    // fileSize bytes, for a KIND_FILE entry
    uint32_t fileSize;
    const char* fileName;   // NUL-terminated, "" for none; so are the two below
    const char* becomes;
    const char* note;
};

struct UnreadView {
    uint32_t index;
    const char* format;  // NUL-terminated: a stored name ends at its first NUL
    const char* shown;
};

struct OpenedView {
    Result* owner;
    int32_t shown;  // the entries shown, or -1 for bytes that are no clipboard file
    uint32_t entryCount;
    const char* problems;  // one line per problem, in directory order
    uint32_t pictureCount;
    const PictureView* pictures;
    uint32_t notShownCount;
    const UnreadView* notShown;
};

struct SavedView {
    Result* owner;
    int32_t result;  // fltSave's
    int32_t depth;   // the depth the file was written at, 0 when it was not
    const uint8_t* bytes;
    uint32_t size;
};

static_assert(sizeof(void*) == 4 && sizeof(PictureView) == 56 && sizeof(UnreadView) == 12 &&
                  sizeof(OpenedView) == 32 && sizeof(SavedView) == 20,
              "clp.js reads these fields at fixed offsets");

struct Opened : Result {
    std::vector<Picture> pictures;  // every entry shown, in directory order
    std::string problems;  // one line per problem, in directory order
    uint32_t entryCount = 0;  // the whole entries of the directory, shown or not
    std::vector<Unread> notShown;  // in directory order
    uint64_t heldBytes = 0;  // the pictures' RGBA
    std::vector<PictureView> pictureViews;
    std::vector<UnreadView> unreadViews;
    OpenedView view{};
};

struct Saved : Result {
    Bytes bytes;
    SavedView view{};
};

void noteProblem(Opened* opened, const std::string& problem) { opened->problems += problem + "\n"; }

// The raster as RGBA, top row first: opaque unless it has alpha of its own.
void rgbaFromRaster(const clp::Raster& raster, Picture* picture) {
    picture->width = raster.width;
    picture->height = raster.height;
    picture->alpha = raster.alpha;
    const size_t pixels = size_t(raster.width) * size_t(raster.height);
    if (raster.alpha) {
        picture->rgba.assign(raster.pixels.begin(), raster.pixels.begin() + long(4 * pixels));
        return;
    }
    picture->rgba.assign(4 * pixels, 255);
    uint8_t* out = picture->rgba.data();
    for (size_t i = 0; i < pixels; ++i, out += 4) {
        const uint8_t* colour = clp::isIndexed(raster) ? &raster.palette[3 * size_t(raster.pixels[i])]
                                                       : &raster.pixels[3 * i];
        std::memcpy(out, colour, 3);
    }
}

bool showable(int32_t width, int32_t height) {
    return width > 0 && height > 0 && uint64_t(width) * uint64_t(height) <= kLargestPicture;
}

// The page's side of the entry loader: the filter linked in, reading the entry's memory
// file; the host's decoder for NT bitmaps and those the filter refuses by design; and the
// largest picture the page holds.
clp::EntryLoaderHost pageHost() {
    clp::EntryLoaderHost host;
    host.load = fltLoad;
    host.describe = [](ImageInfo* info, LoadProblem* problem) {
        const int32_t described = clp::describeKernelFile(fltInfo, kEntryFile, info);
        if (described != RC_OK) {
            problem->text = "cannot load";
            problem->coded = true;
            problem->result = described;
            return false;
        }
        if (showable(info->width, info->height)) return true;
        problem->text = "the picture is " + std::to_string(info->width) + " x " + std::to_string(info->height) +
                        ": nothing this page can show";
        return false;
    };
    host.decodeBmp = [](const Bytes& bmp, BitmapDescriptor* bitmap, LoadProblem* problem) {
        const int32_t result =
            decodeFromMemory(bmp.data(), bitmap, BITMAP_DESCRIPTOR_SIZE, 0, 1, uint32_t(bmp.size()), nullptr, nullptr);
        if (result != DECODE_OK) {
            problem->text = "cannot decode the bitmap";
            problem->coded = true;
            problem->result = result;
        } else if (bitmap->height <= 0) {
            problem->text = "the bitmap has no pixels";
        } else if (!clp::isBitmapDepth(bitmap->bitsPerPixel)) {
            problem->text = "a picture of " + std::to_string(bitmap->bitsPerPixel) + " bits per pixel cannot be shown";
        } else if (!showable(bitmap->width, bitmap->height)) {
            problem->text = "the picture is too large to show";
        } else {
            return true;
        }
        return false;
    };
    return host;
}

std::string problemText(const LoadProblem& problem) {
    return problem.coded ? problem.text + ": " + describeResult(problem.result) : problem.text;
}

// The entry's picture: through the filter in a one-entry 0xC350 file, by the host's
// decoder in an NT one.
bool loadEntryRaster(const ClipboardFile& file, const DirectoryEntry& entry, clp::Raster* raster, std::string* problem) {
    clp::EntryReading reading;
    if (!clp::readEntryForLoad(file, entry, &reading, problem)) return false;
    const clp::EntryLoaderHost host = pageHost();
    LoadProblem failed;
    bool ok = true;
    if (file.kind != clp::FileKind::Windows3) {
        ok = clp::decodeEntryWithoutFilter(host, reading, raster, &failed);
    } else {
        Bytes single = clp::oneEntryFileHead(entry);
        const size_t head = single.size();
        Bytes payload;
        if (!clp::readPayload(file, entry, &payload, problem, head)) return false;
        std::copy(single.begin(), single.end(), payload.begin());
        single = Bytes();
        quorvel::memoryFilePut(kEntryFile, payload.data(), uint32_t(payload.size()));
        payload = Bytes();
        ok = clp::loadEntryPicture(host, kEntryFile, reading, raster, &failed);
        quorvel::memoryFileRemove(kEntryFile);
    }
    if (!ok) *problem = problemText(failed);
    return ok;
}

bool drawEntry(const ClipboardFile& file, const DirectoryEntry& entry, Picture* picture, std::string* problem) {
    clp::Raster raster;
    if (!loadEntryRaster(file, entry, &raster, problem)) return false;
    rgbaFromRaster(raster, picture);
    return true;
}

// An entry nothing above shows, read by the row of `clp extract` for its kind: a picture
// shown as extract writes it, any other file handed over as extract writes it. False, with
// `problem` set, for an entry extract would skip, or a picture too large for the page.
bool extractEntry(const clp::ExtractSource& shared, const clp::Extractor& extractor, const DirectoryEntry& entry,
                  Picture* picture, std::string* problem) {
    clp::ExtractSource source = shared;
    source.entry = &entry;
    Bytes payload;
    if (extractor.readsPayload && !clp::readPayload(*source.file, entry, &payload, problem)) return false;
    source.payload = &payload;
    std::string loadProblem;
    source.loadBitmap = [&](const DirectoryEntry& bitmap, clp::Raster* raster) {
        return loadEntryRaster(*source.file, bitmap, raster, &loadProblem);
    };
    clp::Extracted extracted;
    if (!extractor.read(source, &extracted, problem)) {
        if (problem->empty()) *problem = loadProblem;
        return false;
    }
    payload = Bytes();
    picture->index = entry.index;
    picture->formatId = entry.formatId;
    picture->format = clp::escapeControls(clp::formatName(entry));
    // The page draws no metafile, so it offers no SVG of one.
    const bool metafile = clp::metafileKindOf(entry.formatId) != clp::MetafileKind::None;
    picture->becomes = metafile ? std::string("metafile (") + extractor.extension + ")" : extractor.becomes;
    picture->note = extracted.note;
    if (extractor.extension != nullptr)
        picture->fileName = clp::extractedName(entry) + "-" + std::to_string(entry.index) + "." + extractor.extension;
    if (!extracted.isPicture) {
        picture->kind = KIND_FILE;
        picture->file = std::move(extracted.bytes);
        return true;
    }
    const clp::Raster& raster = extracted.picture;
    if (!showable(raster.width, raster.height)) {
        *problem = "the picture is " + std::to_string(raster.width) + " x " + std::to_string(raster.height) +
                   ": nothing this page can show";
        return false;
    }
    picture->kind = KIND_BITMAP;
    rgbaFromRaster(raster, picture);
    return true;
}

// An entry as `use` says it can be shown. False, with `problem` set, when its picture cannot
// be made; a text entry then keeps its text.
bool showEntry(const ClipboardFile& file, const DirectoryEntry& entry, const EntryUse& use, Picture* picture,
               std::string* problem) {
    picture->index = entry.index;
    picture->formatId = entry.formatId;
    picture->kind = use.text ? KIND_TEXT : KIND_BITMAP;
    if (use.text) {
        Bytes payload;
        if (!clp::readPayload(file, entry, &payload, problem)) return false;
        picture->text = clp::textAsUtf8(payload.data(), payload.size(), entry.formatId, false);
    }
    if (!use.picture || drawEntry(file, entry, picture, problem)) return true;
    picture->width = picture->height = 0;
    picture->rgba = Bytes();
    return false;
}

// Why a picture or text entry cannot be read, as `clp load --all` says it; empty for one
// that can, and for entries of other formats, which nothing here reads anyway.
std::string unreadableEntryDamage(const ClipboardFile& file, const DirectoryEntry& entry) {
    if (entry.formatId != clp::FORMAT_DIB && !clp::isTextFormat(entry.formatId)) return std::string();
    return clp::entryDamage(file, entry);
}

// Whether the directory's damage is this entry's unreadable payload, so said once, for the entry.
bool directoryDamageIsItsPayload(const ClipboardFile& file, const DirectoryEntry& entry) {
    const std::string damage = unreadableEntryDamage(file, entry);
    return !damage.empty() &&
           file.damage.find("entry " + std::to_string(entry.index) + "'s " + damage) != std::string::npos;
}

// A 24-bit kernel bitmap of RGBA pixels (top row first), alpha composited over white.
int32_t bitmapFromRgba(const uint8_t* rgba, int32_t width, int32_t height, BitmapDescriptor* bitmap) {
    std::memset(bitmap, 0, sizeof *bitmap);
    const int32_t created = hostCreateBitmap(bitmap, BITMAP_DESCRIPTOR_SIZE, 1, width, height, 24, COLOUR_ORDER_BGR,
                                             nullptr, ROW_ORDER_BOTTOM_UP, 0, 0);
    if (created != 1) return created;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = qvBitmapRow(bitmap, height - 1 - y);
        const uint8_t* in = rgba + 4 * size_t(width) * size_t(y);
        for (int32_t x = 0; x < width; ++x, in += 4) {
            row[3 * x] = overWhite(in[2], in[3]);
            row[3 * x + 1] = overWhite(in[1], in[3]);
            row[3 * x + 2] = overWhite(in[0], in[3]);
        }
    }
    return 1;
}

// As `clp save` without --dither: palettes for 4 and 8 bits from libimagequant, mapped to the nearest colour.
int32_t saveBitmap(BitmapDescriptor* bitmap, int32_t depth, bool rle) {
    quorvel::memoryFileRemove(kSavedFile);
    QuantizeSettings quantize{0, nullptr, nullptr};
    const ConversionOptions options{0, quantizeWithImageQuant, &quantize};
    SaveRequest request;
    prepareSaveRequest(&request, kSavedFile, bitmap, depth, rle ? CLP_RLE_FORMAT_CODE : CLP_FORMAT_CODE, &options);
    return fltSave(&request);
}

// Every entry of the file that can be shown, as a picture, as text or as both, and the
// problems of those that cannot. False for bytes that are no clipboard file.
bool openFile(const uint8_t* bytes, uint32_t size, Opened* opened) {
    if (size > clp::kLargestInputFile) {
        noteProblem(opened, "the file is larger than this page reads (" + std::to_string(clp::kLargestInputFile >> 20) +
                                " MiB)");
        return false;
    }
    ClipboardFile file;
    std::string problem;
    auto held = std::make_shared<const Bytes>(bytes, bytes + size);
    if (!clp::readClipboardFile(clp::readableBytes(kOpenedFile, std::move(held)), &file, &problem)) {
        noteProblem(opened, problem);
        return false;
    }
    opened->entryCount = uint32_t(file.entries.size());
    bool directoryDamageSaidForAnEntry = false;
    for (const DirectoryEntry& entry : file.entries)
        directoryDamageSaidForAnEntry = directoryDamageSaidForAnEntry || directoryDamageIsItsPayload(file, entry);
    if (!file.damage.empty() && !directoryDamageSaidForAnEntry) noteProblem(opened, file.damage);
    clp::ExtractSource shared;
    shared.file = &file;
    shared.kind = file.kind;
    Bytes palette;
    if (clp::readFilePalette(file, &palette)) shared.palette = &palette;
    for (const DirectoryEntry& entry : file.entries) {
        const EntryUse use = clp::entryUse(file, entry);
        const std::string damage = unreadableEntryDamage(file, entry);
        if (!damage.empty()) {
            noteProblem(opened, "entry " + std::to_string(entry.index) + ": cannot be shown: its " + damage);
            continue;
        }
        const clp::Extractor* extractor = use.picture || use.text ? nullptr : clp::findExtractor(entry);
        if (!use.picture && !use.text && extractor == nullptr) {
            const std::string format = clp::formatName(entry);
            opened->notShown.push_back(Unread{entry.index, format, clp::escapeControls(format)});
            continue;
        }
        if ((use.picture || extractor != nullptr) && opened->heldBytes >= kPicturesHeld) {
            noteProblem(opened, "entry " + std::to_string(entry.index) + ": cannot be shown: the page holds " +
                                    std::to_string(kPicturesHeld >> 20) +
                                    " MiB of pictures at once, and the entries before it fill them");
            continue;
        }
        Picture picture;
        problem.clear();
        const bool whole = extractor != nullptr ? extractEntry(shared, *extractor, entry, &picture, &problem)
                                                : showEntry(file, entry, use, &picture, &problem);
        if (!whole && extractor != nullptr) {
            noteProblem(opened, "entry " + std::to_string(entry.index) + ": cannot be shown: " + problem);
            continue;
        }
        if (!whole) noteProblem(opened, "entry " + std::to_string(entry.index) + ": " + problem);
        opened->heldBytes += picture.rgba.size() + picture.file.size();
        if (whole || use.text) opened->pictures.push_back(std::move(picture));
    }
    if (opened->pictures.empty() && opened->problems.empty()) noteProblem(opened, "holds no entry that can be shown");
    return true;
}

// The view JavaScript reads, once everything it points into is in place.
void makeView(Opened* opened, bool isClipboardFile) {
    for (const Picture& picture : opened->pictures) {
        const char* name = clp::standardFormatName(picture.formatId);
        opened->pictureViews.push_back(PictureView{picture.index, picture.kind,
                                                   !picture.format.empty() ? picture.format.c_str()
                                                   : name != nullptr       ? name
                                                                           : "",
                                                   picture.width, picture.height,
                                                   picture.rgba.empty() ? nullptr : picture.rgba.data(),
                                                   picture.text.data(), uint32_t(picture.text.size()),
                                                   picture.alpha ? 1 : 0, picture.file.data(),
                                                   uint32_t(picture.file.size()), picture.fileName.c_str(),
                                                   picture.becomes.c_str(), picture.note.c_str()});
    }
    for (const Unread& unread : opened->notShown)
        opened->unreadViews.push_back(UnreadView{unread.index, unread.format.c_str(), unread.shown.c_str()});
    opened->view = OpenedView{opened,
                              isClipboardFile ? int32_t(opened->pictures.size()) : -1,
                              opened->entryCount,
                              opened->problems.c_str(),
                              uint32_t(opened->pictureViews.size()),
                              opened->pictureViews.data(),
                              uint32_t(opened->unreadViews.size()),
                              opened->unreadViews.data()};
}

// As `clp save`: its default depth, and the picture's own palette when its colours fit.
int32_t saveRgba(const uint8_t* rgba, int32_t width, int32_t height, int32_t depth, bool rle, Saved* saved) {
    BitmapDescriptor bitmap;
    BitmapDescriptor exact;
    std::memset(&exact, 0, sizeof exact);
    int32_t result = bitmapFromRgba(rgba, width, height, &bitmap);
    if (result != 1) return result;
    const clp::PictureColours colours = clp::countColours(&bitmap);
    const int32_t written = clp::saveDepth(depth, rle, colours);
    BitmapDescriptor* source = &bitmap;
    if (clp::keepsColoursExactly(colours, written)) {
        result = clp::exactIndexedBitmap(&bitmap, colours, written, &exact);
        source = &exact;
    }
    if (result == 1) result = saveBitmap(source, written, rle);
    if (result == RC_OK) saved->view.depth = written;
    hostFreeBitmap(&exact);
    hostFreeBitmap(&bitmap);
    saved->bytes = quorvel::memoryFileContents(kSavedFile);
    quorvel::memoryFileRemove(kSavedFile);
    return result;
}

}  // namespace

extern "C" {

// Reads every entry of the file that can be shown; the result says how many there are (-1
// for bytes that are no clipboard file) and names what could not be shown and why.
EMSCRIPTEN_KEEPALIVE const OpenedView* clpwebOpen(const uint8_t* bytes, uint32_t size) {
    auto* opened = new Opened;
    makeView(opened, openFile(bytes, size, opened));
    return &opened->view;
}

// The largest file clpwebOpen reads, the tool's limit for what it reads whole: the module
// holds the file twice (JavaScript's copy and the reader's) beside the pictures it makes,
// and an allocation it cannot make ends the module (it has no exceptions).
EMSCRIPTEN_KEEPALIVE uint32_t clpwebLargestFile(void) { return uint32_t(clp::kLargestInputFile); }

// Saves RGBA pixels (top row first) as a clipboard file at 1, 4, 8 or 24 bits, or at 0:
// the depth `clp save` picks (8 with RLE8, else the smallest that keeps every colour); RLE8
// at 8 when asked. The result holds fltSave's result, the file and its depth.
EMSCRIPTEN_KEEPALIVE const SavedView* clpwebSave(const uint8_t* rgba, int32_t width, int32_t height, int32_t depth,
                                                int32_t rle) {
    auto* saved = new Saved;
    saved->view.owner = saved;
    saved->view.result = saveRgba(rgba, width, height, depth, rle != 0, saved);
    saved->view.bytes = saved->bytes.data();
    saved->view.size = uint32_t(saved->bytes.size());
    return &saved->view;
}

// Frees a result of clpwebOpen or clpwebSave, given the address it returned.
EMSCRIPTEN_KEEPALIVE void clpwebRelease(const void* view) {
    if (view != nullptr) delete *static_cast<Result* const*>(view);
}

// Kernel objects alive between calls, which should be none: blocks, open files, images,
// their contexts and row accesses.
EMSCRIPTEN_KEEPALIVE int32_t clpwebLiveKernelObjects(void) {
    return qvLiveBlockCount() + qvOpenHandleCount() + qvLiveBitmapCount() + qvLiveBitmapDcCount() +
           qvOpenRowAccessCount();
}

// The character cell text is measured and drawn with: out[0] width, out[1] height.
EMSCRIPTEN_KEEPALIVE int32_t clpwebTextCell(int32_t* out) {
    TEXTMETRICA metrics;
    std::memset(&metrics, 0, sizeof metrics);
    const int32_t result = GetTextMetricsA(hostGetScreenDC(PRIMARY_SCREEN, __LINE__, u"web\\ClpCore"), &metrics);
    out[0] = metrics.tmAveCharWidth;
    out[1] = metrics.tmHeight;
    return result;
}

}  // extern "C"
