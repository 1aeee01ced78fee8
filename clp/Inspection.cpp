/*
 * Opens a file through the kernel and lets the filter fill an ImageInfo from the handle, which is
 * closed whatever the filter answers.
 */
#include "clp/Inspection.h"

#include <cstring>

#include "clp/Files.h"
#include "host/Kernel.h"
#include "host/ResultCodes.h"

namespace clp {

int32_t describeFile(const FilterLibrary& library, const std::string& path, ImageInfo* info,
                     std::string* detail) {
    std::memset(info, 0, sizeof *info);
    // Cleared so that the detail comes from this open.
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

std::string compressionText(const ImageInfo& info) {
    std::string text;
    // Stops at a zero or the array's end; each unit beyond ASCII becomes one '?'.
    for (char16_t unit : info.compressionName) {
        if (unit == 0) break;
        text += unit < 0x80 ? char(unit) : '?';
    }
    return text;
}

}  // namespace clp
