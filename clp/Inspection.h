// Asking the filter what a clipboard file holds, as the toolkit does before a load: the
// tool opens the file through the kernel and hands fltInfo the handle.
#pragma once

#include <cstdint>
#include <string>

#include "hostside/FilterLibrary.h"
#include "host/Records.h"

namespace clp {

// fltInfo's result for the file, or RC_OPEN_FAILED when the kernel cannot open it (with
// the system's reason in `detail`). `info` is zeroed first.
int32_t describeFile(const FilterLibrary& library, const std::string& path, ImageInfo* info,
                     std::string* detail);

// The compression name the filter wrote, as plain text.
std::string compressionText(const ImageInfo& info);

}  // namespace clp
