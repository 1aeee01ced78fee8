// The tool's reader of metafile entries (clp/Metafiles), as `clp load --entry N` uses it
// before any byte reaches a drawing library. Input: one byte choosing the entry's kind (a
// CF_METAFILEPICT of a 0xC350 file, of an NT file, or a CF_ENHMETAFILE), then its payload.
//
// An entry read is one whose every part lies in the payload: a Windows metafile behind
// its METAFILEPICT, as long as its header states, each record at least three words, no
// longer than the header's largest record, the last one the end record within that size;
// an enhanced metafile of the size its header states, each record a multiple of four bytes
// of at least eight within it, the last the end record (and the parts of its text and
// bitmap records within their records, which the target does not restate). Its file is the placeable header
// (key, bounds, checksum of the ten words before it) and the metafile's bytes, or the
// enhanced metafile's bytes as stored; its size is at least one pixel each way.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "clp/Metafiles.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ToolSupport.h"
#include "tests/support/BytesAndPixels.h"

namespace {

using clptest::le16;
using clptest::le32;

using clpfuzz::require;

void checkRecords(const uint8_t* metafile, const clp::WindowsMetafile& facts) {
    size_t at = 18;
    for (;;) {
        require(at + 6 <= facts.length, "a Windows metafile is read without its end record");
        const uint32_t words = le32(metafile + at);
        require(words >= 3 && words <= facts.largestRecord, "a record's size is read outside its bounds");
        require(2 * uint64_t(words) <= facts.length - at, "a record is read past the metafile's end");
        if (le16(metafile + at + 4) == 0) return;
        at += 2 * size_t(words);
    }
}

void checkWindows(const uint8_t* payload, size_t size, const clp::MetafileEntry& entry) {
    const size_t offset = entry.pict.metafileOffset;
    require(offset <= size && entry.windows.length <= size - offset, "the metafile is read past the entry");
    require(entry.file.size() == 22 + entry.windows.length, "the placeable file is not header and metafile");
    require(le32(entry.file.data()) == 0x9AC6CDD7, "the placeable header has no key");
    uint16_t checksum = 0;
    for (size_t i = 0; i < 20; i += 2) checksum ^= le16(entry.file.data() + i);
    require(le16(entry.file.data() + 20) == checksum, "the placeable header's checksum is wrong");
    require(int16_t(le16(entry.file.data() + 6)) < int16_t(le16(entry.file.data() + 10)) &&
                int16_t(le16(entry.file.data() + 8)) < int16_t(le16(entry.file.data() + 12)),
            "the placeable bounds are empty or reversed");
    require(le16(entry.file.data() + 14) != 0, "the placeable header has no units an inch");
    require(std::memcmp(entry.file.data() + 22, payload + offset, entry.windows.length) == 0,
            "the metafile is not written as stored");
    checkRecords(payload + offset, entry.windows);
}

void checkEnhanced(const uint8_t* payload, size_t size, const clp::MetafileEntry& entry) {
    require(entry.file.size() == entry.enhanced.length && entry.file.size() <= size &&
                std::memcmp(entry.file.data(), payload, entry.file.size()) == 0,
            "the enhanced metafile is not its stated bytes as stored");
    size_t at = 0;
    for (;;) {
        require(at + 8 <= entry.file.size(), "an enhanced metafile is read without its end record");
        const uint32_t recordSize = le32(payload + at + 4);
        require(recordSize >= 8 && recordSize % 4 == 0 && recordSize <= entry.file.size() - at,
                "an enhanced record is read outside the metafile");
        if (le32(payload + at) == 14) return;
        at += recordSize;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return -1;
    const uint8_t* payload = nullptr;
    size_t length = 0;
    clp::MetafileEntry entry;
    std::string problem;
    if (!clpfuzz::readFuzzedMetafileEntry(data, size, &payload, &length, &entry, &problem)) {
        require(!problem.empty(), "an entry is refused without a reason");
        return 0;
    }
    require(entry.size.width >= 1 && entry.size.height >= 1, "a metafile is drawn at no size");
    if (entry.kind == clp::MetafileKind::Windows)
        checkWindows(payload, length, entry);
    else
        checkEnhanced(payload, length, entry);
    return 0;
}
