// Loading the filter library by path at run time and finding its three exports by name,
// as a host toolkit does.
#pragma once

#include <cstdint>
#include <string>

#include "host/Filter.h"

enum : int32_t {
    FILTER_LIBRARY_OK = 1,
    FILTER_LIBRARY_NOT_LOADED = -231,      // the system loader refused the file
    FILTER_LIBRARY_MISSING_EXPORT = -232,  // loaded, but fltInfo, fltLoad or fltSave is absent
};

struct FilterLibrary {
    void* handle = nullptr;  // dlopen's handle, or the HMODULE
    FltInfoFunction info = nullptr;
    FltLoadFunction load = nullptr;
    FltSaveFunction save = nullptr;
    std::string error;  // the system's own words when opening failed
};

// Loads the library at `path` into `library` (which must not hold one). On failure
// `library` holds nothing but the error text.
int32_t openFilterLibrary(const std::string& path, FilterLibrary* library);
// Unloads it; safe on a library that holds nothing.
void closeFilterLibrary(FilterLibrary* library);

// The filter beside the running program: its folder, then (Linux) ../lib. When neither
// holds it, the first of those paths, so that an error names where it was looked for.
std::string defaultFilterPath();
