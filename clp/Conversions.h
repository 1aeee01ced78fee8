// Converting one input file into one output file: what the single-file forms of load and
// save do, and what a batch does for each of its files. The command lines are parsed
// elsewhere; these take the choices already made.
#pragma once

#include <cstdint>
#include <string>

#include "clp/ClipboardEntries.h"
#include "clp/Raster.h"
#include "hostside/FilterLibrary.h"

namespace clp {

// Svg, Wmf and Emf are written of metafile entries alone.
enum class PictureFormat { Png, Bmp, Svg, Wmf, Emf, Unknown };

// The format an output's extension names (any case), or Unknown.
PictureFormat pictureFormatOf(const std::string& path);
// "png", "bmp", "svg", "wmf", "emf".
const char* pictureFormatName(PictureFormat format);

struct LoadChoices {
    bool entryChosen = false;  // --entry given
    uint32_t entryIndex = 0;
    PictureFormat format = PictureFormat::Png;
    bool force = false;  // an existing output may be replaced
};

// The format --format names: "png", "bmp", "svg", "wmf" or "emf" for load.
PictureFormat pictureFormatNamed(const std::string& name);

// The file's first image, or the chosen entry, written as a picture; '-' is standard
// input or output. Every failure is
// reported on stderr, naming the file.
bool loadOneFile(const FilterLibrary& library, const std::string& input, const std::string& output,
                 const LoadChoices& choices);

// One entry that clp loads as a picture (a CF_DIB, or a 0xC350 file's CF_TEXT drawn by the
// filter) into `raster`, handed to the filter on its own or, for an NT file's bitmap,
// decoded by the tool's reader. Every failure is reported on stderr as `shown`.
bool loadOneEntry(const FilterLibrary& library, const ClipboardFile& file, const DirectoryEntry& entry,
                  const std::string& shown, Raster* raster);

struct SaveChoices {
    int32_t depth = 0;  // 0: by the input
    bool rle = false;
    bool dither = false;
    bool force = false;     // an existing output may be replaced
    bool progress = false;  // a long quantization draws a progress bar
};

// The picture written as a clipboard file of one bitmap entry; '-' is standard input or
// output. Every failure is reported
// on stderr, naming the file.
bool saveOneFile(const FilterLibrary& library, const std::string& input, const std::string& output,
                 const SaveChoices& choices);

}  // namespace clp
