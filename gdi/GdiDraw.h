// Drawing a run of Windows-1252 characters into a device context's surface.
#pragma once

#include <cstdint>

#include "gdi/GdiFont.h"
#include "gdi/LinuxGdi.h"

namespace gdi {

// True when every pixel of `surface` can be addressed: pixels present, a depth GDI knows
// and rows long enough for the width.
bool surfaceUsable(const GdiSurface& surface);

// Draws `count` characters in black from (x, y), y the top of the character cell, the pen
// moving on by each advance. Pixels off the surface are skipped; nothing else is touched.
void drawText(const GdiSurface& surface, const GdiFont& font, int32_t x, int32_t y,
              const uint8_t* text, int32_t count);

}  // namespace gdi
