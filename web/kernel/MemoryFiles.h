// Files of the page's kernel: named byte buffers in the module's memory, since a page has
// no file system. The host side puts a file in before a load and takes a saved one out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel {

// Makes `name` hold exactly these bytes, replacing what it held.
void memoryFilePut(const char* name, const uint8_t* bytes, uint32_t size);
// The bytes `name` holds; empty when there is no such file.
std::vector<uint8_t> memoryFileContents(const char* name);
void memoryFileRemove(const char* name);
// Reads `count` bytes at `offset` of `name`, where they lie; false when the file is not
// there or ends before them.
bool memoryFileRead(const char* name, uint64_t offset, size_t count, uint8_t* into);
// The size of `name`; false when there is no such file.
bool memoryFileSize(const char* name, uint64_t* size);

}  // namespace quorvel
