// What `clp extract` makes of each kind of entry: one row a kind, each with the reader that
// turns the entry's stored bytes into a file a person opens. The readers take untrusted
// bytes: every length, count and offset is held against the entry's size first, and an
// entry that does not fit is refused with the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "clp/ClipboardEntries.h"
#include "clp/Metafiles.h"
#include "clp/Raster.h"

namespace clp {

enum : uint32_t {
    FORMAT_BITMAP = 2,
    FORMAT_PALETTE = 9,
    FORMAT_HDROP = 15,
    FORMAT_LOCALE = 16,
    FORMAT_DIBV5 = 17,
    FORMAT_DSPTEXT = 0x81,
    FORMAT_DSPBITMAP = 0x82,
};

// What one entry becomes: a picture, written as PNG, or bytes written as they are.
struct Extracted {
    bool isPicture = false;
    Raster picture;
    std::vector<uint8_t> bytes;
    std::string note;  // said on stderr beside the file: which palette coloured it, ...
    std::string drawing;  // a metafile's SVG drawing, written beside it as FORMAT-N.svg
};

// What a reader is handed.
struct ExtractSource {
    const ClipboardFile* file = nullptr;
    const DirectoryEntry* entry = nullptr;
    std::string shown;  // how messages name the entry
    FileKind kind = FileKind::Windows3;
    const std::vector<uint8_t>* payload = nullptr;  // the entry's bytes, for a row that reads them
    const std::vector<uint8_t>* palette = nullptr;  // the file's first CF_PALETTE's bytes, or null
    // Loads a bitmap entry, as `load --entry` does, into `raster`; reports its own failures.
    std::function<bool(const DirectoryEntry&, Raster*)> loadBitmap;
    // Draws a metafile as SVG; null where the tool draws none.
    std::function<bool(const MetafileEntry&, std::string* svg, std::string* problem)> drawSvg;
    // Draws a metafile over white into a picture of its stated size, for `load --all`.
    std::function<bool(const MetafileEntry&, Raster* picture, std::string* problem)> drawPicture;
    // Decodes a stored PNG, JPEG, GIF or BMP file as `save` reads it, for `load --all`;
    // null where there is no decoder. A problem left empty was reported already.
    std::function<bool(const std::vector<uint8_t>& file, Raster* picture, std::string* problem)> decodePicture;
};

// False when the entry is skipped; `problem` says why, or is empty when the reason was
// reported already.
using ExtractReader = bool (*)(const ExtractSource& source, Extracted* out, std::string* problem);

struct Extractor {
    uint32_t formatId;           // the standard format read, or 0 for a registered name
    const char* registeredName;  // matched without regard to case; null for a standard format
    const char* extension;       // of the file written; null for an entry that makes none
    const char* becomes;         // what `clp list` says the entry becomes: "picture (png)", "text", ...
    bool readsPayload;           // the entry's bytes are read for the readers
    ExtractReader read;
    // The entry as the picture `clp load --all` writes of it, or null for a kind that is no
    // picture. A metafile's row gives its drawing here.
    ExtractReader picture;
};

// Every kind extract knows, in one table.
const std::vector<Extractor>& extractors();
// What `clp list` says the row's entries become, in a build that draws metafiles as SVG
// or one that does not.
std::string listedWords(const Extractor& row, bool svgDrawn);
// The row for this entry, or null.
const Extractor* findExtractor(const DirectoryEntry& entry);

// The payload of the file's first readable CF_PALETTE, which colours its 8-bit device
// bitmaps; false when it has none.
bool readFilePalette(const ClipboardFile& file, std::vector<uint8_t>* palette);

// Runs `reader` of the row on the entry, its payload read first when the row reads it.
bool runExtractor(const Extractor& row, ExtractReader reader, const ExtractSource& source, Extracted* out,
                  std::string* problem);

// FORMAT of the file names FORMAT-N.EXT: the CF_ name, or the stored name with every
// character outside A-Za-z0-9._+- made '_'.
std::string extractedName(const DirectoryEntry& entry);

// "0x0409 en-US (English, United States)", or the problem of a payload too short.
bool localeText(const uint8_t* payload, size_t size, std::string* text, std::string* problem);

// The readers each row uses, on bytes alone.
// A LOGPALETTE's colours as red, green, blue bytes.
bool readLogPalette(const uint8_t* payload, size_t size, std::vector<uint8_t>* rgb, std::string* problem);
// A GIMP palette of a LOGPALETTE, named `name`.
bool paletteAsGpl(const uint8_t* payload, size_t size, const std::string& name, std::string* gpl,
                  std::string* problem);
// A device-dependent bitmap: its record, then its rows of every plane, top row first.
// 8-bit colours come from `palette` (a LOGPALETTE) when given, else Windows' default
// 256-colour screen palette; `note` says which.
bool readDeviceBitmap(const uint8_t* payload, size_t size, FileKind kind, const std::vector<uint8_t>* palette,
                      Raster* raster, std::string* note, std::string* problem);
// A 32-bit packed DIB whose facts `facts` are, its alpha kept when its header has an
// alpha mask, else its fourth byte ignored.
bool decodeDib32(const uint8_t* payload, size_t size, const DibFacts& facts, Raster* raster, std::string* problem);
// The dropped files' names of a DROPFILES, one a line, as UTF-8.
bool droppedFileNames(const uint8_t* payload, size_t size, std::string* names, std::string* problem);
// The document of an "HTML Format" entry between its StartHTML and EndHTML, else the whole
// payload after its header (`note` then says so).
void htmlDocument(const uint8_t* payload, size_t size, std::vector<uint8_t>* document, std::string* note);

}  // namespace clp
