// The clipboard file's header and directory, and positioned reads.
#include "Common/Directory.h"

#include "host/Kernel.h"

// Reads a clipboard file's little-endian header and directory, and gives the entry readers their
// positioned reads. checkFileHeader must run first: it leaves the file just behind the header,
// where readFormatDirectory reads on without seeking. Its raw table is decoded later, entry by
// entry.
ClpFormatEntry decodeFormatEntry(const uint8_t* entryBytes) {
    return ClpFormatEntry{readLe16(entryBytes, CLP_ENTRY_FORMAT_ID),
                          readLe32(entryBytes, CLP_ENTRY_DATA_LENGTH),
                          readLe32(entryBytes, CLP_ENTRY_DATA_OFFSET)};
}

// Offsets are unsigned 32-bit: the high half of the seek is always 0.
bool seekFromStart(int32_t file, uint64_t position) {
    if (position > UINT32_MAX) return false;
    // An offset from 2^31 up passes as a negative low half: 0x80000000 goes in as -2^31.
    hostFileSeek(file, static_cast<int32_t>(static_cast<uint32_t>(position)), 0,
                 FILE_SEEK_FROM_START);
    return true;
}

bool readExact(int32_t file, void* buffer, uint32_t count) {
    const int32_t got = hostFileRead(file, buffer, count);
    // The sign is tested first, since a result of -1 would cast to 4294967295 and match a count of
    // that size.
    return got >= 0 && static_cast<uint32_t>(got) == count;
}

int32_t readAt(int32_t file, uint64_t position, void* buffer, uint32_t count) {
    if (!seekFromStart(file, position) || !readExact(file, buffer, count)) return RC_READ_FAILED;
    return RC_OK;
}

int32_t checkFileHeader(int32_t file, ClpFileHeader* header) {
    uint8_t bytes[CLP_FILE_HEADER_SIZE];
    if (readAt(file, 0, bytes, CLP_FILE_HEADER_SIZE) != RC_OK) return RC_READ_FAILED;
    if (readLe16(bytes, CLP_HEADER_FILE_ID) != CLP_FILE_ID) return RC_NOT_THIS_FORMAT;
    header->formatCount = readLe16(bytes, CLP_HEADER_FORMAT_COUNT);
    return RC_OK;
}

int32_t readFormatDirectory(uint32_t count, uint8_t* table, int32_t file) {
    // A count of 0 reads nothing and succeeds.
    for (uint32_t i = 0; i < count; ++i) {
        if (!readExact(file, table + CLP_FORMAT_ENTRY_SIZE * i, CLP_FORMAT_ENTRY_SIZE))
            return RC_READ_FAILED;
    }
    return RC_OK;
}

bool addSize(uint32_t size, uint32_t extra, uint32_t* sum) {
    // Widened before adding, so 0xFFFFFFFF + 1 gives 0x100000000 and is refused, with `sum`
    // untouched.
    const uint64_t wide = static_cast<uint64_t>(size) + extra;
    if (wide > UINT32_MAX) return false;
    *sum = static_cast<uint32_t>(wide);
    return true;
}
