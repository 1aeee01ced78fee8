// Device contexts and the two GDI text functions over FreeType.
//
// Settings, read whenever a device context is made:
//   CLP_GDI_FONT       path of the font file to draw with; when it cannot be loaded the
//                      default font is used instead
//   CLP_GDI_FONT_SIZE  pixels per em, 4 to 256 (default kDefaultPixelSize)
// The default font is the file fontconfig picks for "DejaVu Sans Mono".
#include "gdi/LinuxGdi.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "gdi/GdiDraw.h"
#include "gdi/GdiFont.h"

namespace {

struct GdiDc {
    const gdi::GdiFont* font;    // owned by the font cache, which outlives every context
    const GdiSurface* surface;   // the maker's record, read afresh at every draw; null: measures only
};

// Fonts are loaded once per file and size and kept for the life of the process; contexts
// are known by their address, so an unknown handle is refused instead of followed.
struct GdiState {
    std::mutex lock;
    std::vector<std::unique_ptr<gdi::GdiFont>> fonts;
    bool defaultLocated = false;
    std::string defaultPath;
    std::unordered_map<const void*, std::unique_ptr<GdiDc>> contexts;
};

// Never destroyed, so contexts deleted from other libraries' exit code still find it.
GdiState& state() {
    static GdiState& instance = *new GdiState;
    return instance;
}

int32_t pixelSizeSetting() {
    const char* text = std::getenv("CLP_GDI_FONT_SIZE");
    if (text == nullptr || *text == '\0') return gdi::kDefaultPixelSize;
    char* end = nullptr;
    const long size = std::strtol(text, &end, 10);
    if (*end != '\0' || size < gdi::kMinPixelSize || size > gdi::kMaxPixelSize)
        return gdi::kDefaultPixelSize;
    return static_cast<int32_t>(size);
}

// Caller holds the lock. A file that failed once stays failed.
const gdi::GdiFont* cachedFont(GdiState& s, const std::string& path, int32_t pixelSize) {
    if (path.empty()) return nullptr;
    for (const auto& font : s.fonts)
        if (font->path == path && font->pixelSize == pixelSize)
            return font->loaded ? font.get() : nullptr;
    s.fonts.push_back(std::make_unique<gdi::GdiFont>());
    gdi::GdiFont& font = *s.fonts.back();
    return gdi::loadGdiFont(path, pixelSize, font) ? &font : nullptr;
}

const gdi::GdiFont* fontForNewContext() {
    const char* setting = std::getenv("CLP_GDI_FONT");
    const std::string chosen = setting != nullptr ? setting : "";
    const int32_t pixelSize = pixelSizeSetting();
    GdiState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (const gdi::GdiFont* font = cachedFont(s, chosen, pixelSize)) return font;
    if (!s.defaultLocated) {
        s.defaultPath = gdi::locateDefaultFont();
        s.defaultLocated = true;
    }
    return cachedFont(s, s.defaultPath, pixelSize);
}

HDC registerContext(const gdi::GdiFont* font, const GdiSurface* surface) {
    if (font == nullptr) return nullptr;
    auto dc = std::make_unique<GdiDc>(GdiDc{font, surface});
    const HDC handle = reinterpret_cast<HDC>(dc.get());
    GdiState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.contexts.emplace(dc.get(), std::move(dc));
    return handle;
}

// A copy of the context, so a deletion on another thread cannot pull it away mid-call.
bool findContext(HDC handle, GdiDc& dc) {
    if (handle == nullptr) return false;
    GdiState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    const auto found = s.contexts.find(handle);
    if (found == s.contexts.end()) return false;
    dc = *found->second;
    return true;
}

}  // namespace

extern "C" {

GDI_API HDC gdiCreateSurfaceDC(const GdiSurface* surface) {
    if (surface == nullptr || !gdi::surfaceUsable(*surface)) return nullptr;
    return registerContext(fontForNewContext(), surface);
}

GDI_API HDC gdiCreateReferenceDC(void) {
    return registerContext(fontForNewContext(), nullptr);
}

GDI_API int gdiDeleteDC(HDC dc) {
    GdiState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.contexts.erase(dc) != 0 ? 1 : 0;
}

GDI_API int GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
    GdiDc found{};
    if (metrics == nullptr || !findContext(dc, found)) return 0;
    *metrics = found.font->metrics;
    return 1;
}

GDI_API int TextOutA(HDC dc, int x, int y, const char* text, int count) {
    GdiDc found{};
    if (!findContext(dc, found) || count < 0 || (count > 0 && text == nullptr)) return 0;
    if (found.surface == nullptr) return 1;
    // The maker may have changed its palette or count since; what holds now is drawn with.
    const GdiSurface surface = *found.surface;
    if (!gdi::surfaceUsable(surface)) return 0;
    gdi::drawText(surface, *found.font, x, y, reinterpret_cast<const uint8_t*>(text), count);
    return 1;
}

}  // extern "C"
