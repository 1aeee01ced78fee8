// The tool's own reader of clipboard files (clp/ClipboardEntries), as `clp list`, `text`,
// `info` and `load --entry` use it, on any file of any of the three kinds. Input: the file.
//
// The file is a clipboard file exactly when it has a header and begins with 0xC350, 0xC351
// or 0xC352. Each entry read is the directory's bytes at its place (format id, length,
// offset; 16-bit ids in a 0xC350 file), numbered in order, no more than the file declares;
// fewer, or a payload past the end, is named as damage. A payload is the file's bytes at
// the entry's offset, its length or as far as the file holds them. A text or bitmap entry
// made into a one-entry 0xC350 file reads back, by the same reader, as that entry with
// that payload; the first text or bitmap entry is the one readFirstEntry takes. A bitmap
// entry's header facts and its BMP wrapping hold together; names and text are UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "clp/ClipboardEntries.h"
#include "clp/TextEntries.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ToolSupport.h"
#include "tests/support/BytesAndPixels.h"

namespace {

using clptest::le16;
using clptest::le32;

using clpfuzz::require;

// Entries looked at one by one; the rest of a long directory teaches nothing new.
constexpr size_t kEntriesChecked = 64;

bool isUtf8(const std::string& text) {
    std::vector<uint32_t> codePoints;
    return clpfuzz::decodeUtf8(text, &codePoints);
}

void checkAgainstDirectory(const uint8_t* data, size_t size, const clp::ClipboardFile& file,
                           const clp::DirectoryEntry& entry, size_t i) {
    const bool nt = file.kind != clp::FileKind::Windows3;
    const size_t at = 4 + (nt ? 172 : 89) * i;
    require(at + (nt ? 172 : 89) <= size, "an entry the file does not hold whole");
    require(entry.index == i, "entries out of order");
    require(entry.formatId == (nt ? le32(data + at) : le16(data + at)), "format id not the directory's");
    require(entry.length == le32(data + at + (nt ? 4 : 2)), "length not the directory's");
    require(entry.offset == le32(data + at + (nt ? 8 : 6)), "offset not the directory's");
    require(!entry.payloadInFile || uint64_t(entry.offset) + entry.length <= size, "a payload past the file in it");
    require(entry.payloadInFile || !file.damage.empty(), "a payload past the file, no damage named");
    require(isUtf8(entry.name), "a name that is no UTF-8");
    require(!clp::formatName(entry).empty(), "no format name");
}

void checkPayload(const uint8_t* data, size_t size, const clp::ClipboardFile& file, const clp::DirectoryEntry& entry,
                  const std::vector<uint8_t>& payload) {
    require(payload.size() <= entry.length, "a payload longer than its entry");
    if (entry.payloadInFile)
        require(payload == std::vector<uint8_t>(data + entry.offset, data + entry.offset + entry.length),
                "a payload that is not the file's bytes");
    else if (!payload.empty())
        require(uint64_t(entry.offset) + payload.size() == size &&
                    std::equal(payload.begin(), payload.end(), data + entry.offset),
                "a cut-off payload that is not the rest of the file");
    const clp::EntryUse use = clp::entryUse(file, entry);
    require(use.picture || use.text || use.reason[0] != '\0', "an entry of no use and no reason");
    if (!entry.payloadInFile) require(!use.picture && !use.text, "a use for a payload past the file");
    if (clp::isTextFormat(entry.formatId))
        require(isUtf8(clp::textAsUtf8(payload.data(), payload.size(), entry.formatId, false)), "text that is no UTF-8");
}

// The entry alone, in a file of its own, read back by the same reader.
void checkOneEntryFile(const clp::ClipboardFile& file, const clp::DirectoryEntry& entry,
                       const std::vector<uint8_t>& payload) {
    const std::vector<uint8_t> alone = clp::oneEntryFile(file, entry);
    const bool wanted = entry.formatId == clp::FORMAT_TEXT || entry.formatId == clp::FORMAT_DIB;
    require(alone.empty() != wanted, "a one-entry file of the wrong entries");
    if (!wanted) return;
    const std::string& path = clpfuzz::writeScratchFile(alone.data(), alone.size(), 1);
    clp::ClipboardFile back;
    std::string problem;
    require(clp::readClipboardFile(path, &back, &problem), "a one-entry file the reader refuses");
    require(back.kind == clp::FileKind::Windows3 && back.declaredCount == 1 && back.entries.size() == 1 &&
                back.damage.empty(),
            "a one-entry file that is not one sound 0xC350 entry");
    const clp::DirectoryEntry& only = back.entries[0];
    require(only.formatId == entry.formatId && only.payloadInFile, "a one-entry file of another entry");
    require(clp::payloadCopy(back, only) == payload, "a one-entry file of another payload");
}

void checkBitmapFacts(const std::vector<uint8_t>& payload) {
    clp::DibFacts facts;
    if (!clp::readDibFacts(payload, &facts)) return;
    require(facts.headerSize >= 12 && facts.pixelOffset >= facts.headerSize, "pixels inside the header");
    if (facts.bitFields) require(!clp::masksText(facts).empty(), "bit fields without their masks' text");
    const std::vector<uint8_t> bmp = clp::wrapAsBmpFile(payload, facts);
    if (bmp.empty()) return;
    require(bmp.size() == 14 + payload.size() && bmp[0] == 'B' && bmp[1] == 'M' && le32(&bmp[2]) == bmp.size() &&
                le32(&bmp[10]) == 14 + facts.pixelOffset && std::equal(payload.begin(), payload.end(), bmp.begin() + 14),
            "a BMP file that is not the payload behind its header");
}

// readFirstEntry's choice: the first text or bitmap entry of a 0xC350 file.
void checkFirstEntry(const std::string& path, const clp::ClipboardFile& file) {
    clp::FirstEntry first;
    std::string problem;
    if (!clp::readFirstEntry(path, &first, &problem) || file.kind != clp::FileKind::Windows3) return;
    const clp::DirectoryEntry* expected = nullptr;
    for (const clp::DirectoryEntry& entry : file.entries)
        if (expected == nullptr && (entry.formatId == clp::FORMAT_TEXT || entry.formatId == clp::FORMAT_DIB))
            expected = &entry;
    require((first.kind == clp::EntryKind::None) == (expected == nullptr), "the first entry found where there is none");
    if (expected == nullptr) return;
    require(first.index == expected->index && first.storedLength == expected->length &&
                first.kind == (expected->formatId == clp::FORMAT_TEXT ? clp::EntryKind::Text : clp::EntryKind::Bitmap),
            "another first entry");
    require(first.payload == clp::payloadCopy(file, *expected), "the first entry's payload differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = clpfuzz::writeScratchFile(data, size);
    clp::ClipboardFile file;
    std::string problem;
    const bool read = clp::readClipboardFile(path, &file, &problem);
    const uint32_t id = size >= 4 ? le16(data) : 0;
    require(read == (id == 0xC350 || id == 0xC351 || id == 0xC352), "a clipboard file refused, or another taken");
    if (!read) {
        require(!problem.empty(), "refused without a reason");
        return 0;
    }
    require(uint32_t(file.kind) == id - 0xC350 && file.declaredCount == le16(data + 2), "another header");
    require(file.entries.size() <= file.declaredCount, "more entries than declared");
    require(file.entries.size() == file.declaredCount || !file.damage.empty(), "entries missing, no damage named");
    for (size_t i = 0; i < file.entries.size() && i < kEntriesChecked; ++i) {
        const clp::DirectoryEntry& entry = file.entries[i];
        checkAgainstDirectory(data, size, file, entry, i);
        const std::vector<uint8_t> payload = clp::payloadCopy(file, entry);
        checkPayload(data, size, file, entry, payload);
        checkOneEntryFile(file, entry, payload);
        if (entry.formatId == clp::FORMAT_DIB) checkBitmapFacts(payload);
    }
    checkFirstEntry(path, file);
    return 0;
}
