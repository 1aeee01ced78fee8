/*
 * Loads a shared library through the platform's own loader, looks up three exports by name and
 * keeps them as typed function pointers next to the loader's handle. The Windows and POSIX
 * branches define the same set of helpers, so the public functions below them are written once. A
 * caller takes a path, its own or the one found by probing near the executable, opens it, calls
 * through the pointers and closes last, because the pointers dangle once the library is unloaded.
 */
#include "hostside/FilterLibrary.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

namespace {

// Function pointers from the loader's untyped addresses, without a cast between
// unrelated function types.
template <typename Function, typename Address>
Function asFunction(Address address) {
    static_assert(sizeof(Function) == sizeof(Address), "code and data addresses share a size");
    Function function;
    // Copying the bytes keeps a null address null on these platforms, so a failed lookup can still
    // be tested after the conversion.
    std::memcpy(&function, &address, sizeof function);
    return function;
}

#if defined(_WIN32)

const char kFilterFileName[] = "clpfilter.dll";

std::string lastSystemError() {
    // Read before any other system call, which could overwrite the thread's last error.
    const DWORD code = GetLastError();
    char text[512] = {};
    // No arguments are passed, so inserts such as %1 in a system message must be ignored. A
    // failure returns length 0, which leaves only the number, as in "error 126".
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    return "error " + std::to_string(code) + (message.empty() ? "" : ": " + message);
}

void* openLibrary(const std::string& path, std::string* error) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) *error = path + ": " + lastSystemError();
    return reinterpret_cast<void*>(module);
}

template <typename Function>
Function findExport(void* handle, const char* name) {
    return asFunction<Function>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void closeLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

std::string programFolder() {
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string program(path, length);
    const size_t slash = program.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : program.substr(0, slash);
}

#else

const char kFilterFileName[] = "libclpfilter.so";

void* openLibrary(const std::string& path, std::string* error) {
    // RTLD_NOW makes an unresolved function fail here, not at its first call; RTLD_LOCAL keeps the
    // library's symbols from resolving those of libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // Called once and kept, since dlerror clears its message when read.
        const char* text = dlerror();
        *error = text != nullptr ? text : path + ": cannot be loaded";
    }
    return handle;
}

template <typename Function>
Function findExport(void* handle, const char* name) {
    return asFunction<Function>(dlsym(handle, name));
}

void closeLibrary(void* handle) { dlclose(handle); }

std::string programFolder() {
    char path[PATH_MAX + 1] = {};
    const ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0) return ".";
    // readlink writes no terminator, so the length it returns bounds the string.
    std::string program(path, size_t(length));
    const size_t slash = program.rfind('/');
    // A program directly in the root gives an empty folder, and the caller's added "/" makes the
    // path absolute again.
    return slash == std::string::npos ? std::string(".") : program.substr(0, slash);
}

#endif

bool fileExists(const std::string& path) {
#if defined(_WIN32)
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    return access(path.c_str(), F_OK) == 0;
#endif
}

}  // namespace

int32_t openFilterLibrary(const std::string& path, FilterLibrary* library) {
    *library = FilterLibrary{};
    void* handle = openLibrary(path, &library->error);
    if (handle == nullptr) return FILTER_LIBRARY_NOT_LOADED;
    const auto info = findExport<FltInfoFunction>(handle, "fltInfo");
    const auto load = findExport<FltLoadFunction>(handle, "fltLoad");
    const auto save = findExport<FltSaveFunction>(handle, "fltSave");
    if (info == nullptr || load == nullptr || save == nullptr) {
        // Only the first absent export is named, in the order info, load, save.
        library->error = path + ": lacks " +
                         (info == nullptr ? "fltInfo" : load == nullptr ? "fltLoad" : "fltSave");
        closeLibrary(handle);
        return FILTER_LIBRARY_MISSING_EXPORT;
    }
    // The fields are filled only after all three lookups succeed, so a non-null handle implies
    // usable pointers.
    library->handle = handle;
    library->info = info;
    library->load = load;
    library->save = save;
    return FILTER_LIBRARY_OK;
}

void closeFilterLibrary(FilterLibrary* library) {
    // Clearing the handle afterwards makes a second close do nothing; the error text is kept.
    if (library->handle != nullptr) closeLibrary(library->handle);
    library->handle = nullptr;
    library->info = nullptr;
    library->load = nullptr;
    library->save = nullptr;
}

std::string defaultFilterPath() {
    const std::string folder = programFolder();
#if defined(_WIN32)
    const std::string candidates[] = {folder + "\\" + kFilterFileName};
#else
    const std::string candidates[] = {folder + "/" + kFilterFileName,
                                      folder + "/../lib/" + kFilterFileName};
#endif
    for (const std::string& candidate : candidates)
        if (fileExists(candidate)) return candidate;
    return candidates[0];
}
