// A metafile entry written as `clp load --entry N` writes it: drawn as a PNG or BMP picture
// at the size it states, drawn as SVG, or as the .wmf (with a placeable header) or .emf
// file other programs open.
#pragma once

#include <string>

#include "clp/ClipboardEntries.h"
#include "clp/Conversions.h"
#include "clp/Files.h"

namespace clp {

// Whether an entry of this format is a metafile the tool draws.
bool isMetafileEntry(const DirectoryEntry& entry);

// Reads, checks and writes the entry; every failure is reported on stderr, naming `shown`
// and the entry.
bool writeMetafileEntry(const ClipboardFile& file, const DirectoryEntry& entry, const std::string& shown,
                        const std::string& output, const OutputRules& rules, PictureFormat format);

}  // namespace clp
