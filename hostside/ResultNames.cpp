/*
 * Turns a numeric result into its constant's name and a sentence for the user. Each module has a
 * constant table of codes, sorted from its highest value down, and kRanges lists those tables in
 * the same falling order with the first and last code each must hold. A static_assert checks that
 * order while compiling, so the lookups do no checking of their own. At run time findResultName
 * searches the tables and describeResult turns the row it finds, or the lack of one, into text.
 * All the data is constant, so no call depends on an earlier one.
 */
#include "hostside/ResultNames.h"

#include <cstddef>
#include <iterator>

#include "host/ResultCodes.h"
#include "hostside/Conversion.h"
#include "hostside/Decoder.h"
#include "hostside/DibLayout.h"
#include "hostside/FilterLibrary.h"
#include "hostside/Quantize.h"
#include "hostside/RowSink.h"
#include "quorvel/Quorvel.h"

namespace {

// One module's codes. Its values lie from `first` down to `last`; the kernel's and the
// host side's are consecutive, the filter's are not.
struct ResultRange {
    // Both ends belong to the range, and `first` is the larger number: the row sink's run from
    // -221 to -224.
    int32_t first;
    int32_t last;
    const ResultName* names;  // from `first` down
    // Rows in `names`. In a consecutive range this equals first - last + 1: -251 - (-253) + 1 = 3
    // for the quantizer.
    size_t count;
};

// A code and its constant's name, spelled once: no name can differ from the constant it
// names.
#define NAMED(code) code, #code

// Each module's codes, from its first value down: the filter's, the kernel stand-in's, then
// the host side's (BMP decoder, row sink, filter-library loader, save conversion, palette
// quantizer, bitmap header layout).
constexpr ResultName kFilter[] = {
    {NAMED(RC_OK), "the operation completed"},
    {NAMED(RC_FAILURE),
     "a text entry could not be drawn: the kernel gave no drawing context"},
    {NAMED(RC_OUT_OF_MEMORY), "no memory could be had for a working buffer"},
    {NAMED(RC_WRITE_FAILED), "writing the file stored fewer bytes than asked"},
    {NAMED(RC_READ_FAILED),
     "the file is cut short or damaged: a read returned fewer bytes than asked, or a decoded "
     "row had the wrong size"},
    {NAMED(RC_NO_FILE_NAME), "no file name was given"},
    {NAMED(RC_NOT_THIS_FORMAT),
     "not a clipboard file, or it holds no bitmap or text entry"},
    {NAMED(RC_OPEN_FAILED), "the file cannot be opened for reading"},
    {NAMED(RC_CREATE_FAILED),
     "the file cannot be created, or its header cannot be written"},
    {NAMED(RC_BAD_COMPRESSION), "a bitmap entry uses an unknown compression"},
    {NAMED(RC_UNSUPPORTED_DEPTH),
     "the depth is not supported: loading takes 1, 4, 8, 16 or 24 bits per pixel, saving 1, 4,"
     " 8 or 24, and run-length (RLE8) output only 8"},
};

// QV_OUT_OF_MEMORY also answers a bitmap whose pixels would exceed the kernel's largest block, and
// QV_BAD_ARGUMENT a record that still holds an image or a release without an open access.
constexpr ResultName kKernel[] = {
    {NAMED(QV_BAD_ARGUMENT),
     "the kernel refused a bitmap size, depth or index it cannot take"},
    {NAMED(QV_OUT_OF_MEMORY), "the kernel has no memory for the image's pixels"},
    {NAMED(QV_NO_IMAGE), "the kernel holds no image for this bitmap"},
};

// Rows stand by falling value, not by topic, so a new code goes where its number puts it.
constexpr ResultName kDecoder[] = {
    {NAMED(DECODE_BAD_RECORD), "the decoder was given no bitmap record to fill"},
    {NAMED(DECODE_FILE_TOO_SMALL), "the bitmap is shorter than its headers"},
    {NAMED(DECODE_NOT_BMP), "the decoder was given no BMP file"},
    {NAMED(DECODE_BAD_HEADER),
     "the bitmap header has a size of no known layout (12, 16 to 64 at a field's end, 108 or 124 bytes)"},
    {NAMED(DECODE_BAD_DIMENSIONS),
     "the bitmap's width is not positive, or it has more pixels than the decoder holds"},
    {NAMED(DECODE_BAD_BIT_COUNT),
     "the bitmap's bits per pixel do not fit its compression"},
    {NAMED(DECODE_BAD_COMPRESSION),
     "the bitmap is none of uncompressed, RLE8, RLE4, bit fields, alpha bit fields (or its "
     "header holds no masks for them)"},
    {NAMED(DECODE_BAD_OFFSET), "the bitmap's pixel data lies outside the file"},
    {NAMED(DECODE_TRUNCATED), "the bitmap's pixel data is cut short"},
    {NAMED(DECODE_RUN_OUTSIDE), "a run-length code runs past its row or the image"},
    {NAMED(DECODE_DELTA_OUTSIDE), "a run-length delta moves beyond the image"},
    {NAMED(DECODE_TOP_DOWN_RUN_LENGTH),
     "the bitmap is run-length compressed and top-down (negative height), which the BMP format"
     " does not allow"},
    {NAMED(DECODE_CREATE_FAILED), "the kernel made no bitmap of the decoded size"},
};

// A load can also be stopped with RowSink's stopValue, which the caller chooses freely; it has no
// row here and is described by whatever its number happens to match.
constexpr ResultName kRowSink[] = {
    {NAMED(ROWSINK_NO_SINK), "a row arrived without the tool's row sink"},
    {NAMED(ROWSINK_NO_BITMAP), "a row arrived for a bitmap that holds no image"},
    {NAMED(ROWSINK_ROW_OUTSIDE),
     "the filter delivered a row outside the image it described"},
    {NAMED(ROWSINK_BAD_ROW_COUNT),
     "the filter delivered other than one row a call"},
};

// These texts are fixed; the system's own reason for a refused file is in FilterLibrary::error.
constexpr ResultName kFilterLibrary[] = {
    {NAMED(FILTER_LIBRARY_NOT_LOADED),
     "the system loader refused the file as a library"},
    {NAMED(FILTER_LIBRARY_MISSING_EXPORT),
     "the library loads, but lacks fltInfo, fltLoad or fltSave"},
};

constexpr ResultName kConversion[] = {
    {NAMED(CONVERSION_NO_IMAGE),
     "the picture holds no image of a depth the conversion reads"},
    {NAMED(CONVERSION_BAD_DEPTH),
     "the conversion makes 1, 4, 8 or 24 bits per pixel only"},
    {NAMED(CONVERSION_NOT_PREPARED),
     "a row was asked for before the conversion was prepared"},
    {NAMED(CONVERSION_ROW_OUTSIDE), "a row was asked for outside the picture"},
    {NAMED(CONVERSION_HOOK_FAILED),
     "the palette quantizer gave a palette or index out of range"},
    {NAMED(CONVERSION_OUT_OF_MEMORY), "no memory for the converted picture"},
};

// Both quantizer hooks answer with these codes, so the texts name both libraries. QUANTIZE_FAILED
// is also where each hook puts library errors it does not sort otherwise, such as a WIC factory
// that cannot be created.
constexpr ResultName kQuantizer[] = {
    {NAMED(QUANTIZE_BAD_INPUT),
     "the palette builder (libimagequant, or WIC on Windows) refused the picture or the colour count"},
    {NAMED(QUANTIZE_FAILED), "the palette builder (libimagequant, or WIC on Windows) found no palette for the picture"},
    {NAMED(QUANTIZE_OUT_OF_MEMORY), "the palette builder (libimagequant, or WIC on Windows) had no memory"},
};

constexpr ResultName kDibLayout[] = {
    {NAMED(DIB_LAYOUT_NO_HEADER), "the bitmap holds fewer than the 4 bytes of its header's size"},
    {NAMED(DIB_LAYOUT_UNKNOWN_HEADER), "the bitmap header's size is no layout of the format"},
    {NAMED(DIB_LAYOUT_HEADER_CUT), "the bitmap ends inside its header"},
    {NAMED(DIB_LAYOUT_TOO_MANY_COLOURS),
     "a 1- to 8-bit header's colour count (biClrUsed) is above what its depth indexes"},
    {NAMED(DIB_LAYOUT_NO_MASKS), "bit fields in a bitmap header that holds no colour masks"},
    {NAMED(DIB_LAYOUT_MASKS_CUT), "the bitmap ends inside its colour masks"},
};

#undef NAMED

// The ends are written out apart from the tables so that the two can be compared. A new code at
// either end of a module needs its row above and the new end here, or the build stops.
constexpr ResultRange kRanges[] = {
    {RC_OK, RC_UNSUPPORTED_DEPTH, kFilter, std::size(kFilter)},
    {QV_BAD_ARGUMENT, QV_NO_IMAGE, kKernel, std::size(kKernel)},
    {DECODE_BAD_RECORD, DECODE_CREATE_FAILED, kDecoder, std::size(kDecoder)},
    {ROWSINK_NO_SINK, ROWSINK_BAD_ROW_COUNT, kRowSink, std::size(kRowSink)},
    {FILTER_LIBRARY_NOT_LOADED, FILTER_LIBRARY_MISSING_EXPORT, kFilterLibrary,
     std::size(kFilterLibrary)},
    {CONVERSION_NO_IMAGE, CONVERSION_OUT_OF_MEMORY, kConversion, std::size(kConversion)},
    {QUANTIZE_BAD_INPUT, QUANTIZE_OUT_OF_MEMORY, kQuantizer, std::size(kQuantizer)},
    {DIB_LAYOUT_NO_HEADER, DIB_LAYOUT_MASKS_CUT, kDibLayout, std::size(kDibLayout)},
};

// A range's names run strictly down from `first` to `last`, every value between them named
// when the range is consecutive: a module's code left out or out of order fails the build.
constexpr bool namesFillRange(const ResultRange& range, bool consecutive) {
    // The empty table is ruled out first, since names[0] and names[count - 1] would otherwise read
    // outside it.
    if (range.count == 0 || range.names[0].value != range.first ||
        range.names[range.count - 1].value != range.last)
        return false;
    for (size_t i = 1; i < range.count; ++i) {
        // Positive when the values fall: -251 followed by -252 gives 1.
        const int32_t step = range.names[i - 1].value - range.names[i].value;
        // A step of 0 is a duplicate and a negative one a rising value; both fail in every range.
        // A step of 2 or more is a gap, which passes only when `consecutive` is false.
        if (step < 1 || (consecutive && step != 1)) return false;
    }
    return true;
}

// Adds to the check of each table that the ranges do not overlap, so a value has at most one row
// in the whole of kRanges.
constexpr bool rangesAreSound() {
    for (size_t i = 0; i < std::size(kRanges); ++i) {
        // The filter's own codes have gaps; every other module numbers its codes in a row.
        if (!namesFillRange(kRanges[i], i != 0)) return false;
        // The previous range must end above the start of this one: the row sink's -224 lies above
        // the library loader's -231. Equality fails too, as two modules would then share a code.
        if (i > 0 && kRanges[i - 1].last <= kRanges[i].first) return false;
    }
    return true;
}

// Evaluated by the compiler, which is why the tables and both checks are constexpr.
static_assert(rangesAreSound(), "every module's codes named, in its own range, in order");

}  // namespace

// The returned row lies in a constant table, so it stays valid for the whole run and the caller
// must not free it.
const ResultName* findResultName(int32_t value) {
    // A plain search through every row; since values are unique across the tables, the first match
    // is the only one.
    for (const ResultRange& range : kRanges)
        for (size_t i = 0; i < range.count; ++i)
            if (range.names[i].value == value) return &range.names[i];
    return nullptr;
}

// Gives text for every value: -232 begins "FILTER_LIBRARY_MISSING_EXPORT (-232): ", while -230,
// which falls between two ranges, begins "code -230: ".
std::string describeResult(int32_t value) {
    const ResultName* entry = findResultName(value);
    if (entry == nullptr)
        return "code " + std::to_string(value) +
               ": a result passed through unchanged from a host function or the kernel";
    // The name is made a std::string first because two C strings cannot be joined with +.
    return std::string(entry->name) + " (" + std::to_string(value) + "): " + entry->meaning;
}

