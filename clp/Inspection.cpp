/*
 * Gets a clipboard file's description from the filter library and puts into words what the answer
 * means. describeFile makes the call; noImageProblem can then explain a refusal, and
 * descriptionProblem tests a description against the entry's stored size.
 */
#include "clp/Inspection.h"

#include <cstring>

#include "clp/ClipboardEntries.h"
#include "clp/EntryLoader.h"
#include "clp/Files.h"
#include "clp/Report.h"
#include "host/Kernel.h"
#include "host/ResultCodes.h"

namespace clp {

int32_t describeFile(const FilterLibrary& library, const std::string& path, ImageInfo* info,
                     std::string* detail) {
    // Cleared before the call, so that `detail` cannot pick up a problem left by earlier work.
    clearSystemProblem();
    bool notOpened = false;
    const int32_t result = describeKernelFile(library.info, kernelPath(path).c_str(), info, &notOpened);
    if (notOpened) *detail = systemProblemIfAny();
    return result;
}

std::string noImageProblem(const std::string& path) {
    ClipboardFile file;
    std::string problem;
    // An empty answer means there is nothing better to say, and the caller falls back on the
    // filter's result.
    if (!readClipboardFile(path, &file, &problem) || file.kind != FileKind::Windows3) return "";
    return std::string("holds no bitmap or text entry") + kSeeList;
}

std::string descriptionProblem(const ImageInfo& info, bool uncompressed, const uint64_t* storedLength) {
    if (!isBitmapDepth(info.bitsPerPixel))
        return "damaged entry: it claims " + std::to_string(info.bitsPerPixel) +
               " bits per pixel, a depth no bitmap has (1, 4, 8, 16, 24 or 32)";
    // For example, 40 x 30 at 16 bpp is 2400 bytes: 2412 stored passes, 2000 does not. A null
    // length skips the test.
    if (uncompressed && storedLength != nullptr && info.imageSize > *storedLength)
        return "damaged entry: " + std::to_string(info.width) + " x " + std::to_string(info.height) + " at " +
               std::to_string(info.bitsPerPixel) + " bpp is " + std::to_string(info.imageSize) +
               " bytes of pixels, more than the " + std::to_string(*storedLength) + " bytes the entry stores";
    return "";
}

std::string compressionText(const ImageInfo& info) {
    std::string text;
    for (char16_t unit : info.compressionName) {
        if (unit == 0) break;
        text += unit < 0x80 ? char(unit) : '?';
    }
    return text;
}

}  // namespace clp
