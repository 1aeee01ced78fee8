/*
 * Serves bytes held in memory through the ByteSource interface, with readBytesAt as the range
 * check in front of a source's read. HeldBytes itself checks nothing.
 */
#include "clp/ByteSource.h"

#include <cstring>

namespace clp {
namespace {

class HeldBytes : public ByteSource {
public:
    explicit HeldBytes(std::shared_ptr<const std::vector<uint8_t>> bytes) : bytes_(std::move(bytes)) {}
    bool read(uint64_t offset, size_t count, uint8_t* into, std::string*) const override {
        if (count != 0) std::memcpy(into, bytes_->data() + offset, count);
        return true;
    }

private:
    std::shared_ptr<const std::vector<uint8_t>> bytes_;
};

}  // namespace

ReadableFile readableBytes(const std::string& path, std::shared_ptr<const std::vector<uint8_t>> bytes) {
    ReadableFile file;
    file.path = path;
    // The size is taken before the pointer is moved into the source; afterwards `bytes` is null.
    file.size = bytes->size();
    file.bytes = std::make_shared<HeldBytes>(std::move(bytes));
    return file;
}

bool readBytesAt(const ReadableFile& file, uint64_t offset, size_t count, uint8_t* into, std::string* problem) {
    // Subtracting, once the offset is known to fit, avoids a sum of offset and count that could
    // wrap.
    if (offset > file.size || count > file.size - offset) {
        *problem = "ends at byte " + std::to_string(file.size) + ", before the " + std::to_string(count) +
                   " bytes at " + std::to_string(offset);
        return false;
    }
    return file.bytes->read(offset, count, into, problem);
}

}  // namespace clp
