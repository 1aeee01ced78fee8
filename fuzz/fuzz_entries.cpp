// The tool's own reader of clipboard files (clp/ClipboardEntries), as `clp list`, `text`,
// `info` and `load` use it, on any file of any of the three kinds. Input: the file.
//
// The file is a clipboard file exactly when it has a header and begins with 0xC350, 0xC351
// or 0xC352. Each entry read is the directory's bytes at its place (format id, length,
// offset; 16-bit ids in a 0xC350 file), numbered in order, no more than the file declares,
// its payload beginning behind the directory read so far and within the file; fewer
// entries than the file holds whole, or a payload past the end, is named as damage. A
// payload reads as the file's bytes at the entry's offset, and only when it lies in the
// file; its head as their first bytes. An entry made a one-entry 0xC350 file reads back,
// by the same reader, as that entry with that payload. The first image entry is the first
// CF_DIB (or, in a 0xC350 file, CF_TEXT). A bitmap entry's facts hold its stored rows and
// read the same from its head; its BMP file is the payload behind a header pointing past
// the colour table. Names and text are UTF-8.
#include <algorithm>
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

size_t entrySize(const clp::ClipboardFile& file) { return file.kind == clp::FileKind::Windows3 ? 89 : 172; }

void checkAgainstDirectory(const uint8_t* data, size_t size, const clp::ClipboardFile& file,
                           const clp::DirectoryEntry& entry, size_t i) {
    const bool nt = file.kind != clp::FileKind::Windows3;
    const size_t at = 4 + entrySize(file) * i;
    require(at + entrySize(file) <= size, "an entry the file does not hold whole");
    require(entry.index == i, "entries out of order");
    require(entry.formatId == (nt ? le32(data + at) : le16(data + at)), "format id not the directory's");
    require(entry.length == le32(data + at + (nt ? 4 : 2)), "length not the directory's");
    require(entry.offset == le32(data + at + (nt ? 8 : 6)), "offset not the directory's");
    require(entry.offset >= at + entrySize(file) && entry.offset <= size, "an entry whose payload is no payload");
    require(entry.payloadInFile == (uint64_t(entry.offset) + entry.length <= size), "payloadInFile is wrong");
    require(clp::entryDamage(file, entry).empty() == entry.payloadInFile, "damage of the wrong entries");
    require(entry.payloadInFile || !file.damage.empty(), "a payload past the file, no damage named");
    require(isUtf8(entry.name), "a name that is no UTF-8");
    require(!clp::formatName(entry).empty(), "no format name");
    const clp::EntryUse use = clp::entryUse(file, entry);
    require(use.picture || use.text || !use.reason.empty(), "an entry of no use and no reason");
    if (!entry.payloadInFile) require(!use.picture && !use.text, "a use for a payload past the file");
}

// The payload, whole and by its head, as the file holds it.
bool readAndCheckPayload(const uint8_t* data, const clp::ClipboardFile& file, const clp::DirectoryEntry& entry,
                         std::vector<uint8_t>* payload) {
    std::string problem;
    const bool read = clp::readPayload(file, entry, payload, &problem, 3);
    require(read == entry.payloadInFile, "a payload read past the file, or one in it refused");
    if (!read) {
        require(!problem.empty(), "a payload refused without a reason");
        return false;
    }
    require(payload->size() == 3 + size_t(entry.length) && std::all_of(payload->begin(), payload->begin() + 3,
                                                                     [](uint8_t b) { return b == 0; }),
            "a payload without the room asked for");
    payload->erase(payload->begin(), payload->begin() + 3);
    require(std::equal(payload->begin(), payload->end(), data + entry.offset), "a payload that is not the file's bytes");
    std::vector<uint8_t> head;
    require(clp::readPayloadHead(file, entry, 20, &head, &problem) && head.size() == std::min<size_t>(20, payload->size()) &&
                std::equal(head.begin(), head.end(), payload->begin()),
            "a payload's head that is not its first bytes");
    if (clp::isTextFormat(entry.formatId))
        require(isUtf8(clp::textAsUtf8(payload->data(), payload->size(), entry.formatId, false)), "text that is no UTF-8");
    return true;
}

// The entry alone, in a file of its own, read back by the same reader.
void checkOneEntryFile(const clp::DirectoryEntry& entry, const std::vector<uint8_t>& payload) {
    if (entry.formatId > 0xFFFF) return;  // a 0xC350 entry has a 16-bit id
    std::vector<uint8_t> alone = clp::oneEntryFileHead(entry);
    alone.insert(alone.end(), payload.begin(), payload.end());
    const std::string& path = clpfuzz::writeScratchFile(alone.data(), alone.size(), 1);
    clp::ClipboardFile back;
    std::string problem;
    require(clp::readClipboardFile(path, &back, &problem), "a one-entry file the reader refuses");
    require(back.kind == clp::FileKind::Windows3 && back.declaredCount == 1 && back.entries.size() == 1 &&
                back.damage.empty(),
            "a one-entry file that is not one sound 0xC350 entry");
    const clp::DirectoryEntry& only = back.entries[0];
    require(only.formatId == entry.formatId && only.length == entry.length && only.payloadInFile,
            "a one-entry file of another entry");
    std::vector<uint8_t> again;
    require(clp::readPayload(back, only, &again, &problem) && again == payload, "a one-entry file of another payload");
}

void checkBitmapFacts(const clp::ClipboardFile& file, const clp::DirectoryEntry& entry,
                      const std::vector<uint8_t>& payload) {
    clp::DibFacts facts;
    std::string problem;
    const bool read = clp::readEntryDibFacts(file, entry, &facts, &problem);
    clp::DibFacts fromHead;
    std::string headProblem;
    const size_t headSize = std::min(payload.size(), clp::kDibFactsBytes);
    require(clp::readDibFacts(payload.data(), headSize, entry.length, &fromHead, &headProblem) == read &&
                headProblem == problem,
            "the entry's facts differ from its head's");
    if (!read) {
        require(!problem.empty(), "facts refused without a reason");
        return;
    }
    require(facts.headerSize >= 12 && facts.pixelOffset >= facts.headerSize, "pixels inside the header");
    const bool stored = facts.compression == 0 || facts.bitFields;
    const int32_t bits = facts.bitCount;
    if (stored && facts.width > 0 && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) {
        const uint64_t rows = facts.height < 0 ? 0 - uint64_t(int64_t(facts.height)) : uint64_t(facts.height);
        require(facts.pixelOffset + clptest::rowStride(uint32_t(bits), uint32_t(facts.width)) * rows <= entry.length,
                "facts of rows the entry does not hold");
    }
    if (facts.bitFields) require(!clp::masksText(facts).empty(), "bit fields without their masks' text");
    std::vector<uint8_t> bmp;
    if (!clp::readEntryAsBmpFile(file, entry, facts, &bmp, &problem)) return;
    require(bmp.size() == 14 + payload.size() && bmp[0] == 'B' && bmp[1] == 'M' && le32(&bmp[2]) == bmp.size() &&
                le32(&bmp[10]) == 14 + facts.pixelOffset && std::equal(payload.begin(), payload.end(), bmp.begin() + 14),
            "a BMP file that is not the payload behind its header");
}

void checkFirstImage(const clp::ClipboardFile& file) {
    const clp::DirectoryEntry* expected = nullptr;
    for (const clp::DirectoryEntry& entry : file.entries)
        if (expected == nullptr &&
            (entry.formatId == clp::FORMAT_DIB ||
             (entry.formatId == clp::FORMAT_TEXT && file.kind == clp::FileKind::Windows3)))
            expected = &entry;
    require(clp::firstImageEntry(file) == expected, "another first image entry");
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
    require(clp::fileKindId(file.kind) == id && file.declaredCount == le16(data + 2), "another header");
    const size_t whole = std::min<size_t>(file.declaredCount, (size - 4) / entrySize(file));
    require(file.entries.size() <= whole, "more entries than the file holds");
    require(file.entries.size() == file.declaredCount || !file.damage.empty(), "entries missing, no damage named");
    for (size_t i = 0; i < file.entries.size() && i < kEntriesChecked; ++i) {
        const clp::DirectoryEntry& entry = file.entries[i];
        checkAgainstDirectory(data, size, file, entry, i);
        std::vector<uint8_t> payload;
        if (!readAndCheckPayload(data, file, entry, &payload)) continue;
        checkOneEntryFile(entry, payload);
        if (entry.formatId == clp::FORMAT_DIB) checkBitmapFacts(file, entry, payload);
    }
    checkFirstImage(file);
    return 0;
}
