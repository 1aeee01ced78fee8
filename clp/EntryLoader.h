// One entry of a clipboard file made a picture, as the tool and the page both load it: the
// filter describes it and delivers its rows into a raster, and the packed DIBs the filter
// makes no bitmap of, or refuses by design, go to the host's BMP decoder instead. What
// differs between hosts (how the filter's description is checked, which BMP decoder, where
// notes go) comes in an EntryLoaderHost; the file the filter reads is made by the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "clp/ClipboardEntries.h"
#include "clp/Raster.h"
#include "host/Filter.h"
#include "host/Records.h"

namespace clp {

// The entry being loaded as the tool's reader reads it, once: where it is, and for a
// bitmap its header's facts, which the filter's description must match and which say
// what the filter leaves to the host (the masks) or refuses by design (32 bits). No entry
// at all: a file the reader cannot read, left to the filter.
struct EntryReading {
    const ClipboardFile* file = nullptr;
    const DirectoryEntry* entry = nullptr;
    bool bitmap = false;
    DibFacts facts;
};

// Reads the facts of a bitmap entry's header. False, with `problem` set, when it is damaged.
bool readEntryForLoad(const ClipboardFile& file, const DirectoryEntry& entry, EntryReading* reading,
                      std::string* problem);

// Why a load made no picture: what failed and, when a result code says why, that code.
// Empty text: the host has said it already.
struct LoadProblem {
    std::string text;
    bool coded = false;
    int32_t result = 0;
    bool aboutEntry = false;  // said of the entry rather than of the file the filter read
};

struct EntryLoaderHost {
    FltLoadFunction load = nullptr;
    // fltInfo of the file the filter reads, and whether this host loads what it describes
    // (a font to measure text with, the largest picture it holds).
    std::function<bool(ImageInfo* info, LoadProblem* problem)> describe;
    // What this host's BMP decoder reads of a packed DIB the filter makes no bitmap of
    // ("an embedded PNG"), or null: left to the filter. May be left empty: none.
    std::function<const char*(const DibFacts& facts)> leftToHost;
    // A BMP file into a kernel bitmap, as decodeFromMemory makes one.
    std::function<bool(const std::vector<uint8_t>& bmp, BitmapDescriptor* bitmap, LoadProblem* problem)> decodeBmp;
    // A remark on an entry that is loaded all the same; may be left empty.
    std::function<void(const std::string& note)> note;
};

// fltInfo through `info` of the file the kernel opens as `kernelName`, handed to it as the
// toolkit hands it: by handle. RC_OPEN_FAILED, with `notOpened` set when given, when the
// kernel cannot open it; `image` is zeroed first.
int32_t describeKernelFile(FltInfoFunction info, const char* kernelName, ImageInfo* image,
                           bool* notOpened = nullptr);

// The picture of the first image of `kernelName` (the clipboard file, or a one-entry file
// of `reading`'s entry), top row first, with its palette.
bool loadEntryPicture(const EntryLoaderHost& host, const char* kernelName, const EntryReading& reading,
                      Raster* raster, LoadProblem* problem);

// The entry's packed DIB by the host's BMP decoder alone: an NT file's, or one the filter
// leaves to the host.
bool decodeEntryWithoutFilter(const EntryLoaderHost& host, const EntryReading& reading, Raster* raster,
                              LoadProblem* problem);

}  // namespace clp
