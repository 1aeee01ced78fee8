// Metafile entries as the tool reads them: CF_METAFILEPICT (a METAFILEPICT, then a Windows
// metafile) and CF_ENHMETAFILE (an enhanced metafile as stored), and their display forms.
// Every size, offset and record length is checked against the entry before any byte of it
// reaches a drawing library, which parses what it is given without such checks of its own.
// Nothing here draws: these are the checks, the sizes and the files other programs open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace clp {

enum : uint32_t {
    FORMAT_METAFILEPICT = 3,
    FORMAT_ENHMETAFILE = 14,
    FORMAT_DSPMETAFILEPICT = 0x83,
    FORMAT_DSPENHMETAFILE = 0x8E,
};

enum class MetafileKind { None, Windows, Enhanced };

// Which kind of metafile an entry of this format holds.
MetafileKind metafileKindOf(uint32_t formatId);

// The METAFILEPICT in front of a Windows metafile: 8 bytes of 16-bit fields in a 0xC350
// file, 16 bytes of 32-bit fields in an NT one.
constexpr size_t kMetafilePictSize16 = 8;
constexpr size_t kMetafilePictSize32 = 16;

struct MetafilePict {
    int32_t mapMode = 0;
    int32_t xExt = 0;  // the picture's size in the map mode's units (0.01 mm for the
    int32_t yExt = 0;  // scalable modes); 0 or negative: no size stated
    size_t metafileOffset = 0;  // where the metafile starts in the payload
};

// A Windows metafile's facts, from its header and a walk of its records.
struct WindowsMetafile {
    size_t length = 0;            // its stated size in bytes (bytes past it are not its own)
    uint32_t largestRecord = 0;   // in 16-bit words, as its header states
    int32_t mapMode = 1;          // its first SetMapMode's, else MM_TEXT
    bool setsMapMode = false;     // whether it has a SetMapMode, or leaves the mode to its player
    bool hasWindow = false;       // its first SetWindowExt, of a non-zero size
    int32_t windowLeft = 0, windowTop = 0, windowWidth = 0, windowHeight = 0;  // and SetWindowOrg
    bool hasViewport = false;     // its first SetViewportExt, of a non-zero size
    int32_t viewportLeft = 0, viewportTop = 0, viewportWidth = 0, viewportHeight = 0;
};

// An enhanced metafile's facts, from its header and a walk of its records.
struct EnhancedMetafile {
    size_t length = 0;  // nBytes
    int32_t bounds[4] = {};  // the picture's bounds in device pixels, inclusive
    int32_t frame[4] = {};   // the picture's frame in 0.01 mm, inclusive
};

// The bounds and resolution a placeable header gives a Windows metafile, which other
// programs need to open it at its size.
struct PlaceableBounds {
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    uint16_t unitsPerInch = 0;  // logical units in an inch
};

// A picture's size in pixels at 96 dots an inch.
struct PixelSize {
    int32_t width = 0;
    int32_t height = 0;
};

// Each reader below returns false with `problem` saying what does not fit, as "damaged
// metafile: ..."; `size` is the whole of the bytes it may look at.
bool readMetafilePict(const uint8_t* payload, size_t size, bool ntLayout, MetafilePict* pict,
                      std::string* problem);
bool readWindowsMetafile(const uint8_t* bytes, size_t size, WindowsMetafile* metafile, std::string* problem);
bool readEnhancedMetafile(const uint8_t* bytes, size_t size, EnhancedMetafile* metafile, std::string* problem);

// The bounds from the metafile's window origin and extent, else from the METAFILEPICT's
// extents in its map mode's units. False when neither states a size a placeable header holds.
bool placeableBounds(const MetafilePict& pict, const WindowsMetafile& metafile, PlaceableBounds* bounds,
                     std::string* problem);

// A metafile entry checked and ready to be written or drawn: the file other programs open
// (a placeable .wmf, or the .emf as stored) and the size it states.
struct MetafileEntry {
    MetafileKind kind = MetafileKind::None;
    MetafilePict pict;           // of a Windows metafile
    WindowsMetafile windows;     // of a Windows metafile
    PlaceableBounds bounds;      // of a Windows metafile
    EnhancedMetafile enhanced;   // of an enhanced metafile
    std::vector<uint8_t> file;
    PixelSize size;
};

// Reads a CF_METAFILEPICT or CF_ENHMETAFILE payload (or its display form) of `size` bytes,
// the METAFILEPICT laid out as `ntLayout` says. False, with `problem` set, when any part of
// it does not fit the entry.
bool readMetafileEntry(const uint8_t* payload, size_t size, uint32_t formatId, bool ntLayout, MetafileEntry* entry,
                       std::string* problem);

// "wmf" or "emf".
const char* metafileExtension(MetafileKind kind);

// The 22-byte placeable header, checksum included, then the metafile's `length` bytes.
std::vector<uint8_t> placeableMetafile(const PlaceableBounds& bounds, const uint8_t* metafile, size_t length);

// The size a Windows metafile states: the METAFILEPICT's extents, else the bounds in their
// units an inch.
PixelSize windowsMetafilePixels(const MetafilePict& pict, const PlaceableBounds& bounds);
// The size an enhanced metafile states: its frame, else its bounds.
PixelSize enhancedMetafilePixels(const EnhancedMetafile& metafile);

}  // namespace clp
