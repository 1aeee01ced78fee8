#include "clp/Inspection.h"

#include <cerrno>
#include <cstring>

#include "host/Kernel.h"
#include "host/ResultCodes.h"

namespace clp {

int32_t describeFile(const FilterLibrary& library, const std::string& path, ImageInfo* info,
                     std::string* detail) {
    std::memset(info, 0, sizeof *info);
    errno = 0;
    const int32_t handle = hostFileOpen(path.c_str(), FILE_OPEN_READ_ONLY, FILE_MODE_READABLE);
    if (handle == INVALID_FILE_HANDLE) {
        if (errno != 0) *detail = std::strerror(errno);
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
    for (char16_t unit : info.compressionName) {
        if (unit == 0) break;
        text += unit < 0x80 ? char(unit) : '?';
    }
    return text;
}

}  // namespace clp
