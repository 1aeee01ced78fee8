// Asking the filter what a clipboard file holds, as the toolkit does before a load: the
// tool opens the file through the kernel and hands fltInfo the handle.
#pragma once

#include <cstdint>
#include <string>

#include "clp/Raster.h"
#include "hostside/FilterLibrary.h"
#include "host/Records.h"

namespace clp {

// fltInfo's result for the file, or RC_OPEN_FAILED when the kernel cannot open it (with
// the system's reason in `detail`). `info` is zeroed first.
int32_t describeFile(const FilterLibrary& library, const std::string& path, ImageInfo* info,
                     std::string* detail);

// The compression name the filter wrote, as plain text.
std::string compressionText(const ImageInfo& info);

// What to say when fltInfo finds no image (RC_NOT_THIS_FORMAT) in a file that the tool
// reads as a clipboard file all the same: that it holds no bitmap or text entry, and where
// to see what it holds. Empty for a file that is no clipboard file.
std::string noImageProblem(const std::string& path);

// Why a description cannot be true of the entry it describes, or empty: a depth no
// bitmap has, or, for rows stored uncompressed (`storedLength` bytes of entry, when
// known), more pixel bytes than the entry stores.
std::string descriptionProblem(const ImageInfo& info, bool uncompressed, const uint64_t* storedLength);

}  // namespace clp
