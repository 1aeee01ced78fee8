// What `clp extract` makes of each kind of entry (clp/Extractors), on untrusted payloads.
// Input: a byte choosing the row of the table, a byte of flags (bit 0: an NT file, bit 1:
// the payload is also the file's CF_PALETTE, bit 2: the row's picture for `load --all` is
// read in place of its file), then the payload.
//
// A reader that refuses an entry says why. One that accepts it gives a picture whose
// sizes hold together (an alpha channel only for a 32-bit bitmap whose header has an
// alpha mask), text that is well-formed UTF-8, a palette of one line a colour the
// payload's count states, an HTML document that is a run of the payload, or the payload
// itself for a kind kept as stored; a picture for `load --all` whose sizes hold together. A bitmap's row follows the table's own reading of a
// packed DIB, and the 32-bit ones are decoded here as extract decodes them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "clp/ClipboardEntries.h"
#include "clp/Extractors.h"
#include "clp/InputFormats.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ToolSupport.h"

namespace {

using clpfuzz::require;

void requireUtf8(const std::vector<uint8_t>& bytes, const char* what) {
    std::vector<uint32_t> codePoints;
    require(clpfuzz::decodeUtf8(std::string(bytes.begin(), bytes.end()), &codePoints), what);
}

size_t linesOf(const std::vector<uint8_t>& bytes) {
    size_t lines = 0;
    for (uint8_t b : bytes) lines += b == '\n' ? 1 : 0;
    return lines;
}

// A packed DIB the way the table's bitmap row reads one, without a file: its facts, then
// the 32-bit decoding (the others go to the filter or the tool's BMP reader, which fuzz
// targets of their own cover).
void checkDib(const std::vector<uint8_t>& payload) {
    clp::DibFacts facts;
    std::string problem;
    if (!clp::readDibFacts(payload.data(), payload.size(), payload.size(), &facts, &problem)) {
        require(!problem.empty(), "a refused bitmap header without a reason");
        return;
    }
    if (facts.bitCount != 32 || !(facts.compression == 0 || facts.bitFields)) return;
    clp::Raster raster;
    if (!clp::decodeDib32(payload.data(), payload.size(), facts, &raster, &problem)) {
        require(!problem.empty(), "a refused 32-bit bitmap without a reason");
        return;
    }
    clpfuzz::requireRasterShape(raster, "a 32-bit bitmap's raster");
    require(!raster.alpha || facts.headerSize >= 56 || facts.compression == 6, "alpha without an alpha mask");
}

void checkExtracted(const clp::Extractor& row, const std::vector<uint8_t>& payload, const clp::Extracted& out) {
    if (out.isPicture) {
        clpfuzz::requireRasterShape(out.picture, "an extracted picture");
        require(!out.picture.alpha, "a device bitmap with alpha");
        return;
    }
    const std::string extension = row.extension != nullptr ? row.extension : "";
    if (extension == "txt") requireUtf8(out.bytes, "extracted text that is no UTF-8");
    if (extension == "gpl") {
        requireUtf8(out.bytes, "a palette that is no UTF-8");
        require(linesOf(out.bytes) == 4 + size_t(payload[2] | payload[3] << 8), "a palette of another count");
    }
    if (extension == "html")
        require(out.bytes.empty() || std::search(payload.begin(), payload.end(), out.bytes.begin(),
                                                 out.bytes.end()) != payload.end(),
                "an HTML document that is no run of the payload");
    const bool stored = extension == "png" || extension == "jpg" || extension == "gif" || extension == "bmp" ||
                        extension == "svg";
    if (stored) require(out.bytes == payload, "a picture kept as stored that changed");
    if (extension == "rtf") require(out.bytes.size() <= payload.size(), "rich text longer than stored");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<clp::Extractor>& rows = clp::extractors();
    if (size < 2) return -1;
    const clp::Extractor& row = rows[data[0] % rows.size()];
    const uint8_t flags = data[1];
    const std::vector<uint8_t> payload(data + 2, data + size);
    if (!row.readsPayload) {
        checkDib(payload);
        return 0;
    }
    clp::DirectoryEntry entry;
    entry.formatId = row.registeredName != nullptr ? 0xC000 : row.formatId;
    entry.name = row.registeredName != nullptr ? row.registeredName : "";
    entry.length = uint32_t(payload.size());
    clp::ExtractSource source;
    source.entry = &entry;
    source.kind = flags & 1 ? clp::FileKind::WindowsNT : clp::FileKind::Windows3;
    source.payload = &payload;
    source.palette = flags & 2 ? &payload : nullptr;
    source.decodePicture = [&source](const std::vector<uint8_t>& stored, clp::Raster* out, std::string* problem) {
        return clp::decodeStoredPicture(stored, source.shown, out, problem);
    };
    clp::Extracted out;
    std::string problem;
    if ((flags & 4) != 0 && row.picture != nullptr) {
        // The BMP reader names its own failures on stderr, as a refusal of no reason here.
        if (!row.picture(source, &out, &problem)) return 0;
        require(out.isPicture, "a picture for load --all that is none");
        clpfuzz::requireRasterShape(out.picture, "a picture for load --all");
        return 0;
    }
    if (!row.read(source, &out, &problem)) {
        require(!problem.empty(), "a refused entry without a reason");
        return 0;
    }
    checkExtracted(row, payload, out);
    return 0;
}
