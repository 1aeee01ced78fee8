// What the fuzz targets of the tool's own readers share: strict UTF-8 decoding, rasters
// checked for their own consistency and compared by the colours a viewer shows, and a
// picture written by one of the tool's writers read back as bytes. (ToolFiles.cpp is the
// tool's file reading for them.)
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "clp/Metafiles.h"
#include "clp/Raster.h"

namespace clpfuzz {

// The code points of `text`, false when it is not well-formed UTF-8 (overlong forms,
// surrogates, values past U+10FFFF, cut-off sequences).
bool decodeUtf8(const std::string& text, std::vector<uint32_t>* codePoints);

// abort()s unless the raster's sizes hold together: positive width and height, 1, 4 or 8
// index bits with 2^bits palette entries and every index within them, or none; a pixel
// buffer of exactly width x height pixels.
void requireRasterShape(const clp::Raster& raster, const char* what);

// abort()s unless the two rasters have one size and every pixel one colour (an index read
// through its palette).
void requireSameColours(const clp::Raster& a, const clp::Raster& b, const char* what);

// The pixels the picture file's header states (width x height of PNG, BMP and what it
// embeds, GIF's screen or first image, JPEG's frame, TIFF's first page, WebP's canvas or
// frame), before any reader allocates for them; 0 for a kind it does not know or a header
// cut short. Targets leave out large pictures by it: ASan spends long on their blocks, and
// a small picture takes the same paths.
uint64_t statedPixels(const std::vector<uint8_t>& file);

// The metafile targets' input: one byte choosing the entry's kind (a CF_METAFILEPICT of a
// 0xC350 file, of an NT file, or a CF_ENHMETAFILE), then its payload, read by the tool's
// checks (clp/Metafiles); `size` is at least 1. False for an entry the checks refuse,
// `problem` then saying why; `payload` and `length` are the payload's bytes either way.
bool readFuzzedMetafileEntry(const uint8_t* data, size_t size, const uint8_t** payload, size_t* length,
                             clp::MetafileEntry* entry, std::string* problem);

// The messages the tool's readers reported (clp/Report.h) since the list was last cleared,
// each "SHOWN: text"; ToolFiles.cpp keeps them.
std::vector<std::string>& reportedMessages();

// What `write` puts into a temporary file, as bytes; false when it fails.
bool writtenBytes(const std::function<bool(std::FILE*)>& write, std::vector<uint8_t>* bytes);

}  // namespace clpfuzz
