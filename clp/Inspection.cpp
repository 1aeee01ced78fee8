#include "clp/Inspection.h"

#include <cstring>

#include "clp/ClipboardEntries.h"
#include "clp/Files.h"
#include "clp/Report.h"
#include "host/Kernel.h"
#include "host/ResultCodes.h"

namespace clp {

int32_t describeFile(const FilterLibrary& library, const std::string& path, ImageInfo* info,
                     std::string* detail) {
    std::memset(info, 0, sizeof *info);
    clearSystemProblem();
    const int32_t handle = hostFileOpen(kernelPath(path).c_str(), FILE_OPEN_READ_ONLY, FILE_MODE_READABLE);
    if (handle == INVALID_FILE_HANDLE) {
        *detail = systemProblemIfAny();
        return RC_OPEN_FAILED;
    }
    InfoRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileHandle = handle;
    request.imageInfo = info;
    const int32_t result = library.info(&request);
    hostFileClose(handle);
    return result;
}

std::string noImageProblem(const std::string& path) {
    ClipboardFile file;
    std::string problem;
    if (!readClipboardFile(path, &file, &problem) || file.kind != FileKind::Windows3) return "";
    return std::string("holds no bitmap or text entry") + kSeeList;
}

std::string descriptionProblem(const ImageInfo& info, bool uncompressed, const uint64_t* storedLength) {
    if (!isBitmapDepth(info.bitsPerPixel))
        return "damaged entry: it claims " + std::to_string(info.bitsPerPixel) +
               " bits per pixel, a depth no bitmap has (1, 4, 8, 16, 24 or 32)";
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
