// Metafile entries drawn: as an SVG document that stands alone (the SVG namespace declared,
// no DOCTYPE, nothing it refers to outside itself, no script) and as a picture at the size
// the entry states. Linux draws through libwmf and libemf2svg and renders the SVG with
// librsvg; Windows plays the metafile with GDI, and writes no SVG.
#pragma once

#include <string>

#include "clp/Metafiles.h"
#include "clp/Raster.h"

namespace clp {

// Whether this build writes SVG documents of metafiles.
bool metafileSvgIsWritten();

// The metafile as an SVG document of its stated size in pixels. False, with `problem` set,
// when it cannot be drawn or the drawing is not one that stands alone.
bool drawMetafileSvg(const MetafileEntry& entry, std::string* svg, std::string* problem);

// The metafile drawn over white into a 24-bit picture of its stated size.
bool drawMetafilePicture(const MetafileEntry& entry, Raster* raster, std::string* problem);

}  // namespace clp
