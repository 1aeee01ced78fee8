// Metafiles drawn on Linux: Windows metafiles to SVG through libwmf's SVG device, enhanced
// ones through libemf2svg, both made to stand alone and checked, and the SVG rendered into
// pixels by librsvg over cairo.
#include "clp/MetafileDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <cairo.h>
#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>
#include <librsvg/rsvg.h>

#include "clp/StandaloneSvg.h"
#include "clp/TextEntries.h"

namespace clp {
namespace {

// libwmf's viewport when a metafile of a scalable map mode sets none.
constexpr float kLibwmfDefaultViewport = 1024;
// cairo's largest image side.
constexpr int32_t kLargestCairoSide = 32767;

// What libwmf's SVG device writes, taken a piece at a time. It writes the text of a text
// record, and the font's name, as they are stored: those pieces are escaped here, the text
// read as Windows-1252, so that the document is XML whatever the metafile holds.
struct SvgPieces {
    std::string svg;
    bool inTextTag = false;
    bool inText = false;
};

void appendEscaped(std::string* out, const std::string& text) {
    for (char c : text) {
        switch (c) {
            case '<': *out += "&lt;"; break;
            case '>': *out += "&gt;"; break;
            case '&': *out += "&amp;"; break;
            case '"': *out += "&quot;"; break;
            case '\'': *out += "&apos;"; break;
            default: *out += c;
        }
    }
}

bool endsWith(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

std::string asUtf8(const char* piece) {
    return textAsUtf8(reinterpret_cast<const uint8_t*>(piece), std::strlen(piece), 1, true);
}

int putSvgPiece(char* text, void* context) {
    auto* pieces = static_cast<SvgPieces*>(context);
    const std::string piece(text);
    if (pieces->inText && piece != "</text>\n") {
        appendEscaped(&pieces->svg, asUtf8(text));
        return 0;
    }
    pieces->inText = false;
    if (piece == "<text ") pieces->inTextTag = true;
    if (piece.compare(0, 12, "font-family:") == 0) {
        pieces->svg += "font-family:";
        appendEscaped(&pieces->svg, asUtf8(text + 12));
        return 0;
    }
    pieces->svg += piece;
    if (pieces->inTextTag && endsWith(piece, ">")) {
        pieces->inTextTag = false;
        pieces->inText = true;
    }
    return 0;
}

int resetSvgPieces(void* context) {
    static_cast<SvgPieces*>(context)->svg.clear();
    return 0;
}

constexpr int32_t kMmText = 1, kMmIsotropic = 7, kMmAnisotropic = 8;
// libwmf's points: a metafile that sets no map mode is drawn at 72 device units an inch.
constexpr float kLibwmfUnitsPerInch = 72;

struct Span {
    float start, length;
};

// The window in logical units: the metafile's, else the bounds the entry states.
void windowOf(const MetafileEntry& entry, Span* x, Span* y) {
    const WindowsMetafile& metafile = entry.windows;
    if (metafile.hasWindow) {
        *x = {float(metafile.windowLeft), float(metafile.windowWidth)};
        *y = {float(metafile.windowTop), float(metafile.windowHeight)};
    } else {
        *x = {float(entry.bounds.left), float(entry.bounds.right - entry.bounds.left)};
        *y = {float(entry.bounds.top), float(entry.bounds.bottom - entry.bounds.top)};
    }
}

// Where the window lies in the picture, in pixels, as GDI plays a metafile onto the size
// the entry states: in the metafile's map mode, else MM_ANISOTROPIC with the picture as
// viewport; a viewport the metafile sets is in pixels; MM_ISOTROPIC keeps the window's
// aspect from the viewport's corner; MM_TEXT is a pixel a unit.
void windowInPicture(const MetafileEntry& entry, const Span& windowX, const Span& windowY, Span* x, Span* y) {
    const WindowsMetafile& metafile = entry.windows;
    const int32_t mode = metafile.setsMapMode ? metafile.mapMode : kMmAnisotropic;
    const float width = std::abs(windowX.length), height = std::abs(windowY.length);
    if (mode == kMmText || !metafile.hasWindow) {
        *x = {0, mode == kMmText ? width : float(entry.size.width)};
        *y = {0, mode == kMmText ? height : float(entry.size.height)};
        return;
    }
    const bool viewport = metafile.hasViewport;
    float viewportWidth = viewport ? std::abs(float(metafile.viewportWidth)) : float(entry.size.width);
    float viewportHeight = viewport ? std::abs(float(metafile.viewportHeight)) : float(entry.size.height);
    if (mode == kMmIsotropic) {
        const float scale = std::min(viewportWidth / width, viewportHeight / height);
        viewportWidth = width * scale, viewportHeight = height * scale;
    }
    *x = {0, viewportWidth};
    *y = {0, viewportHeight};
}

// Where libwmf puts the window in its own device units: a viewport the metafile sets, or
// its own 1024 units a side, in the scalable modes that set a window; else so many units a
// logical unit as its mode says (a unit in MM_TEXT, points when no mode is set).
void windowInLibwmf(const MetafileEntry& entry, const Span& windowX, const Span& windowY, Span* x, Span* y) {
    const WindowsMetafile& metafile = entry.windows;
    const bool scalable = metafile.mapMode == kMmIsotropic || metafile.mapMode == kMmAnisotropic;
    const float width = std::abs(windowX.length), height = std::abs(windowY.length);
    if (metafile.setsMapMode && scalable && metafile.hasWindow) {
        *x = {0, metafile.hasViewport ? std::abs(float(metafile.viewportWidth)) : kLibwmfDefaultViewport};
        *y = {0, metafile.hasViewport ? std::abs(float(metafile.viewportHeight)) : kLibwmfDefaultViewport};
        return;
    }
    const float perUnit = metafile.setsMapMode ? 1 : kLibwmfUnitsPerInch / float(entry.bounds.unitsPerInch);
    const float left = metafile.hasWindow ? 0 : windowX.start, top = metafile.hasWindow ? 0 : windowY.start;
    *x = {left * perUnit, width * perUnit};
    *y = {top * perUnit, height * perUnit};
}

// libwmf's SVG device maps the rectangle it is given onto the whole picture: the one whose
// span `device` takes up `picture` of the picture's `size` pixels.
void mapSpan(const Span& device, const Span& picture, float size, float* low, float* high) {
    const float unitsPerPixel = device.length / picture.length;
    *low = device.start - picture.start * unitsPerPixel;
    *high = *low + size * unitsPerPixel;
}

// The device rectangle libwmf draws onto the picture, so that the window lands where GDI
// puts it; a metafile of another map mode is drawn over what the scan found drawn.
wmfD_Rect drawingArea(const MetafileEntry& entry, const wmfD_Rect& scanned) {
    const WindowsMetafile& metafile = entry.windows;
    const bool mapped = !metafile.setsMapMode || metafile.mapMode == kMmText ||
                        metafile.mapMode == kMmIsotropic || metafile.mapMode == kMmAnisotropic;
    Span windowX, windowY;
    windowOf(entry, &windowX, &windowY);
    if (!mapped || windowX.length == 0 || windowY.length == 0) return scanned;
    Span pictureX, pictureY, deviceX, deviceY;
    windowInPicture(entry, windowX, windowY, &pictureX, &pictureY);
    windowInLibwmf(entry, windowX, windowY, &deviceX, &deviceY);
    wmfD_Rect area;
    mapSpan(deviceX, pictureX, float(entry.size.width), &area.TL.x, &area.BR.x);
    mapSpan(deviceY, pictureY, float(entry.size.height), &area.TL.y, &area.BR.y);
    return area;
}

// A call may return its error without leaving it in api->err (wmf_scan does): either one fails.
bool wmfFailed(wmfAPI* api, wmf_error_t result, std::string* problem, const char* step) {
    const wmf_error_t error = result != wmf_E_None ? result : api->err;
    if (error == wmf_E_None) return false;
    *problem = std::string("libwmf cannot ") + step + " the metafile (error " + std::to_string(int(error)) + ")";
    return true;
}

bool drawWindowsSvg(const MetafileEntry& entry, std::string* svg, std::string* problem) {
    wmfAPI* api = nullptr;
    wmfAPI_Options options;
    std::memset(&options, 0, sizeof options);
    options.function = wmf_svg_function;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
        *problem = "libwmf cannot start";
        if (api != nullptr) wmf_api_destroy(api);
        return false;
    }
    SvgPieces pieces;
    wmfStream stream{&pieces, putSvgPiece, resetSvgPieces};
    // libwmf reads from the buffer it is handed and does not keep it past destroy.
    std::vector<uint8_t> file = entry.file;
    wmfD_Rect scanned{};
    bool ok = !wmfFailed(api, wmf_mem_open(api, file.data(), long(file.size())), problem, "open");
    if (ok) ok = !wmfFailed(api, wmf_scan(api, 0, &scanned), problem, "read");
    if (ok) {
        wmf_svg_t* device = WMF_SVG_GetData(api);
        device->out = &stream;
        const wmfD_Rect area = drawingArea(entry, scanned);
        device->bbox = area;
        device->width = unsigned(entry.size.width);
        device->height = unsigned(entry.size.height);
        device->Description = const_cast<char*>("clp");
        device->image.context = nullptr;  // pictures inside the metafile are left out, never written as files
        device->image.name = nullptr;
        device->flags = 0;
        // wmf_play writes the extent it draws into the rectangle it is given.
        wmfD_Rect played = area;
        ok = !wmfFailed(api, wmf_play(api, 0, &played), problem, "draw");
        device->out = nullptr;
    }
    wmf_api_destroy(api);
    if (ok) *svg = pieces.svg;
    return ok;
}

bool drawEnhancedSvg(const MetafileEntry& entry, std::string* svg, std::string* problem) {
    generatorOptions options;
    std::memset(&options, 0, sizeof options);
    options.nameSpace = const_cast<char*>("");
    options.svgDelimiter = true;
    options.imgWidth = entry.size.width;
    options.imgHeight = entry.size.height;
    std::vector<uint8_t> file = entry.file;
    char* out = nullptr;
    size_t outLength = 0;
    const int result = emf2svg(reinterpret_cast<char*>(file.data()), file.size(), &out, &outLength, &options);
    if (out != nullptr) svg->assign(out, outLength);
    std::free(out);
    if (result == 0 || svg->empty()) {
        *problem = "libemf2svg cannot draw the enhanced metafile";
        return false;
    }
    return true;
}

bool checkPictureSize(const MetafileEntry& entry, std::string* problem) {
    const PixelSize size = entry.size;
    if (size.width > kLargestCairoSide || size.height > kLargestCairoSide) {
        *problem = "the metafile states " + std::to_string(size.width) + " x " + std::to_string(size.height) +
                   " pixels, more than " + std::to_string(kLargestCairoSide) + " a side, which cairo draws";
        return false;
    }
    if (!rasterSizeIsAllowed(uint32_t(size.width), uint32_t(size.height), 3)) {
        *problem = "the metafile, " + rasterLimitText(uint32_t(size.width), uint32_t(size.height), 3);
        return false;
    }
    return true;
}

void copySurface(cairo_surface_t* surface, Raster* raster) {
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int32_t y = 0; y < raster->height; ++y) {
        const auto* in = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        uint8_t* out = raster->pixels.data() + size_t(y) * size_t(raster->width) * 3;
        for (int32_t x = 0; x < raster->width; ++x) {
            out[3 * x] = uint8_t(in[x] >> 16);
            out[3 * x + 1] = uint8_t(in[x] >> 8);
            out[3 * x + 2] = uint8_t(in[x]);
        }
    }
}

bool renderSvg(const std::string& svg, Raster* raster, std::string* problem) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, raster->width, raster->height);
    cairo_t* cr = cairo_create(surface);
    bool ok = handle != nullptr && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    if (ok) {
        rsvg_handle_set_dpi(handle, 96);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        const RsvgRectangle viewport{0, 0, double(raster->width), double(raster->height)};
        ok = rsvg_handle_render_document(handle, cr, &viewport, &error) != FALSE;
        cairo_surface_flush(surface);
    }
    if (ok) copySurface(surface, raster);
    if (!ok) *problem = std::string("librsvg cannot draw the SVG") + (error != nullptr ? ": " + std::string(error->message) : "");
    if (error != nullptr) g_error_free(error);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    if (handle != nullptr) g_object_unref(handle);
    return ok;
}

}  // namespace

bool metafileSvgIsWritten() { return true; }

bool drawMetafileSvg(const MetafileEntry& entry, std::string* svg, std::string* problem) {
    const bool drawn = entry.kind == MetafileKind::Enhanced ? drawEnhancedSvg(entry, svg, problem)
                                                            : drawWindowsSvg(entry, svg, problem);
    if (!drawn) return false;
    makeSvgStandalone(svg);
    return checkStandaloneSvg(*svg, problem);
}

bool drawMetafilePicture(const MetafileEntry& entry, Raster* raster, std::string* problem) {
    std::string svg;
    if (!checkPictureSize(entry, problem) || !drawMetafileSvg(entry, &svg, problem)) return false;
    shapeRaster(*raster, entry.size.width, entry.size.height, 0);
    return renderSvg(svg, raster, problem);
}

}  // namespace clp
