// The clipboard file's header and directory, and the reads from the file's start that every
// reader of its entries makes. Nothing here allocates or frees: the tables read into are
// the caller's, and stay the caller's to release.
#pragma once

#include <cstdint>

#include "Common/Layout.h"
#include "host/ResultCodes.h"

// The file header as the readers use it: the id is checked on reading, not kept.
struct ClpFileHeader {
    uint16_t formatCount;
};

// A directory entry as the readers use it; the format name is never looked at.
struct ClpFormatEntry {
    uint16_t formatId;
    uint32_t dataLength;
    uint32_t dataOffset;
};

ClpFormatEntry decodeFormatEntry(const uint8_t* entryBytes);

// File access from the start of the file. A position past the 32-bit offset range is not
// sought, and the read meant for it fails as a short read.
bool seekFromStart(int32_t file, uint64_t position);
bool readExact(int32_t file, void* buffer, uint32_t count);
int32_t readAt(int32_t file, uint64_t position, void* buffer, uint32_t count);

// The 4-byte header, read from offset 0: RC_READ_FAILED when it is short,
// RC_NOT_THIS_FORMAT when its first word is not 0xC350.
int32_t checkFileHeader(int32_t file, ClpFileHeader* header);

// `count` entries of 89 bytes each into the caller's `table`, from where the file stands.
int32_t readFormatDirectory(uint32_t count, uint8_t* table, int32_t file);

// A length from the directory with a little overhead added, for the size of a buffer:
// false when the sum does not fit 32 bits, which the callers answer with RC_OUT_OF_MEMORY.
bool addSize(uint32_t size, uint32_t extra, uint32_t* sum);
