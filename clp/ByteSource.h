// Bytes read where they lie: a file opened once and read at offsets, or bytes already in
// memory (a stream read whole, or what a page was handed). The readers of clipboard files
// take one of these and never learn which it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace clp {

// Where the bytes come from. readBytesAt has checked the range before `read` is called.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Exactly `count` bytes at `offset`; false, with `problem` set, when they cannot be had.
    virtual bool read(uint64_t offset, size_t count, uint8_t* into, std::string* problem) const = 0;
};

// An input read where its parts lie. Copies share the source, released with the last.
struct ReadableFile {
    std::string path;
    std::shared_ptr<const ByteSource> bytes;
    uint64_t size = 0;
};

// Bytes held in memory as the source of `path` (a name for messages only).
ReadableFile readableBytes(const std::string& path, std::shared_ptr<const std::vector<uint8_t>> bytes);

// Exactly `count` bytes at `offset`; false, with `problem` set, for fewer.
bool readBytesAt(const ReadableFile& file, uint64_t offset, size_t count, uint8_t* into, std::string* problem);

}  // namespace clp
