// The tool's files on Windows: every call takes UTF-16 names, so that any name the user
// types works; the system's words come from GetLastError, after its number. Symlinks are
// followed by the system itself (there are few on Windows); a replaced file's permissions
// are its folder's, as Windows gives a new file.
#include "clp/Files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "clp/Process.h"
#include "clp/Platform.h"
#include "clp/System.h"

namespace clp {
namespace {

// Six letters that differ from call to call and from process to process.
std::string uniqueSuffix(unsigned attempt) {
    // The counter keeps two calls within the same clock tick apart.
    static unsigned counter = 0;
    // Multiplication binds tighter than ^, and unsigned overflow simply wraps, so the mixed value
    // stays well defined.
    unsigned value = GetCurrentProcessId() * 2654435761u ^ GetTickCount() ^ (++counter * 40503u) ^ (attempt * 7919u);
    std::string suffix;
    // The digits are in base 36, lowest first, and padded with zeros: a value of 37 gives 110000.
    for (int i = 0; i < 6; ++i, value /= 36) suffix += "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36];
    return suffix;
}

// `pattern` with its trailing XXXXXX replaced, for each attempt at a free name.
std::string fromPattern(const std::string& pattern, unsigned attempt) {
    // The last six characters are dropped whatever they are; a shorter pattern is kept whole and
    // the suffix is appended.
    const size_t stem = pattern.size() >= 6 ? pattern.size() - 6 : pattern.size();
    return pattern.substr(0, stem) + uniqueSuffix(attempt);
}

// The system's narrow name: the ANSI one when every character has one.
std::string ansiName(const std::wstring& wide, bool* exact) {
    // The first conversion only measures and the second fills the string. WC_NO_BEST_FIT_CHARS
    // prevents look-alike letters, which could name a different file; a character without an ANSI
    // form sets lost instead. An empty name is never exact.
    BOOL lost = FALSE;
    const int length =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()), nullptr, 0, nullptr, &lost);
    std::string ansi(size_t(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()), &ansi[0], length, nullptr,
                            &lost);
    *exact = length > 0 && !lost;
    return ansi;
}

// Windows has two codes for a taken name: CREATE_NEW reports ERROR_FILE_EXISTS, while
// CreateDirectoryW and MoveFileExW report ERROR_ALREADY_EXISTS.
bool isFileExists(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

}  // namespace

std::string systemProblem() {
    // The code is saved first, because the calls below may set another one.
    const DWORD code = GetLastError();
    wchar_t text[512] = {};
    // Some system messages contain inserts such as %1; with no arguments to fill them, they must
    // be ignored. If no text is found, length is 0 and only the number is reported.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, DWORD(sizeof text / sizeof text[0]), nullptr);
    std::string words = narrow(std::wstring(text, length));
    // System messages end with a full stop and a line break, which would spoil a longer sentence:
    // code 5 ends up as "error 5: Access is denied" on an English system.
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.' ||
                              words.back() == ' '))
        words.pop_back();
    return "error " + std::to_string(code) + (words.empty() ? std::string() : ": " + words);
}

// Successful calls often leave the last error as it was, so it is cleared before work that
// systemProblemIfAny will judge.
void clearSystemProblem() { SetLastError(0); }

std::string systemProblemIfAny() { return GetLastError() != 0 ? systemProblem() : std::string(); }

// Opened so that it may be deleted while open: Ctrl+C's handler removes a temporary file
// the tool is still writing.
std::FILE* openFile(const std::string& path, const char* mode) {
    // Only the first letter counts: w creates or empties the file, and any other mode opens an
    // existing one for reading.
    const bool writing = mode[0] == 'w';
    const HANDLE file = CreateFileW(widen(path).c_str(), writing ? GENERIC_WRITE : GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    // On success the descriptor owns the handle. Before that a failure must close the handle
    // itself; after it, _close on the descriptor closes both, and closing the handle as well would
    // be a double close.
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), writing ? 0 : _O_RDONLY);
    if (descriptor < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, mode);
    if (stream == nullptr) _close(descriptor);
    return stream;
}

// A name outside the ANSI code page reaches the kernel as its short 8.3 name.
std::string kernelPath(const std::string& path) {
    const std::wstring wide = widen(path);
    bool exact = false;
    const std::string ansi = ansiName(wide, &exact);
    // A name that survives the ANSI conversion unchanged needs no short form, so the file system
    // is asked only about the others.
    if (exact) return ansi;
    const DWORD length = GetShortPathNameW(wide.c_str(), nullptr, 0);
    std::wstring shortName(length, L'\0');
    // The measuring call counts the terminating null and the filling call does not, so a name of
    // 12 characters gives 13 and then 12. Any other result means failure, and the inexact ANSI
    // name is returned.
    if (length == 0 || GetShortPathNameW(wide.c_str(), &shortName[0], length) + 1 != length) return ansi;
    // Drops the terminating null, which the call wrote inside the string.
    shortName.pop_back();
    return ansiName(shortName, &exact);
}

void removeFile(const std::string& path) { DeleteFileW(widen(path).c_str()); }

// Windows accepts both separators, even mixed in one path, so the later of the two counts.
size_t lastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

bool seekFile(std::FILE* file, uint64_t offset) {
    // _fseeki64 takes a signed offset, so one above INT64_MAX is refused before the cast can make
    // it negative.
    return offset <= uint64_t(INT64_MAX) && _fseeki64(file, int64_t(offset), SEEK_SET) == 0;
}

bool fileSize(std::FILE* file, uint64_t* size) {
    // As on POSIX, the position stays at the end of the file.
    if (_fseeki64(file, 0, SEEK_END) != 0) return false;
    const int64_t end = _ftelli64(file);
    *size = end < 0 ? 0 : uint64_t(end);
    return end >= 0;
}

PathKind pathKind(const std::string& path) {
    const std::wstring wide = widen(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Directory : PathKind::File;
    // A device such as NUL has no attributes but opens.
    const HANDLE device = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    // The device was opened with access 0, which is enough to ask for its type without reading or
    // writing it.
    if (device == INVALID_HANDLE_VALUE) return PathKind::Missing;
    const DWORD type = GetFileType(device);
    CloseHandle(device);
    return type == FILE_TYPE_DISK ? PathKind::File : PathKind::Other;
}

// The attributes are those of the name itself, so a symlink whose target is gone still exists
// here.
bool nameExists(const std::string& path) { return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool sameFile(const std::string& first, const std::string& second) {
    BY_HANDLE_FILE_INFORMATION facts[2] = {};
    bool known = true;
    const std::string* paths[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder. Access 0 and full
        // sharing let the query work on files that others have open.
        const HANDLE file = CreateFileW(widen(*paths[i]).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        // Once one path fails, known stays false, and the zeroed facts are never compared as if
        // they were real.
        known = known && file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &facts[i]);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    // A file index is unique only within its volume, so the serial number is compared along with
    // both halves of the index.
    return known && facts[0].dwVolumeSerialNumber == facts[1].dwVolumeSerialNumber &&
           facts[0].nFileIndexHigh == facts[1].nFileIndexHigh && facts[0].nFileIndexLow == facts[1].nFileIndexLow;
}

// The file an existing name finally reaches, links followed by the system.
bool followSymlinks(const std::string& path, std::string* target, std::string*) {
    *target = path;
    const HANDLE file = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A name that cannot be opened, such as an output not created yet, is its own target; this
    // version never fails and so needs no problem text.
    if (file == INVALID_HANDLE_VALUE) return true;
    wchar_t finalPath[4096] = {};
    const DWORD length = GetFinalPathNameByHandleW(file, finalPath, 4096, FILE_NAME_NORMALIZED);
    CloseHandle(file);
    // A result of 4096 or more is the size that would be needed, not a length written, so the
    // given path is kept.
    if (length == 0 || length >= 4096) return true;
    std::wstring found(finalPath, length);
    // The longer prefix is tested first because it also begins with the shorter one.
    // \\?\UNC\server\share\a becomes \\server\share\a, and \\?\C:\a becomes C:\a.
    if (found.rfind(L"\\\\?\\UNC\\", 0) == 0) found = L"\\\\" + found.substr(8);
    else if (found.rfind(L"\\\\?\\", 0) == 0) found = found.substr(4);
    *target = narrow(found);
    return true;
}

bool createUniqueFile(std::string* pattern, int* guard, std::string* problem) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        // *pattern keeps its placeholder until an attempt succeeds, so each try starts from the
        // same stem.
        const std::string name = fromPattern(*pattern, attempt);
        const HANDLE file =
            CreateFileW(widen(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // CREATE_NEW tests and creates in one step, so success means this call made the file. It
        // is guarded before the handle is closed.
        if (file != INVALID_HANDLE_VALUE) {
            *guard = guardTemporary(name, false);
            CloseHandle(file);
            *pattern = name;
            return true;
        }
        // Only a taken name is worth another try; a missing folder or a refused access would fail
        // the same way each time.
        if (!isFileExists(GetLastError())) break;
    }
    *problem = "cannot be created: " + systemProblem();
    return false;
}

long processId() { return long(GetCurrentProcessId()); }

// Always false, with handle and path untouched, as when the POSIX version cannot open such a file.
bool createUnnamedFile(const std::string&, int*, std::string*) { return false; }

// Windows has no unnamed files: a hidden name beside the target, as the process's own.
bool createOutputTemporary(const std::string& target, std::string* path, int* guard, std::string* problem) {
    // A target without a separator lies in the current folder: a.png gives ./.a.png.XXXXXX, while
    // out\a.png gives out/.a.png.XXXXXX.
    const size_t slash = lastSeparator(target);
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
    *path = folder + "/." + target.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
    return createUniqueFile(path, guard, problem);
}

bool nameUnnamedFile(int, const std::string&, const std::string&, bool, std::string* problem) {
    *problem = "cannot be put in place: the system has no unnamed files";
    return false;
}

void closeUnnamedFile(int) {}

// A folder in the user's temporary folder, which only that user can enter.
bool createPrivateFolder(std::string* pattern, int* guard, std::string* problem) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string name = fromPattern(*pattern, attempt);
        // With no security attributes given, the new folder inherits its access rights from the
        // folder around it.
        if (CreateDirectoryW(widen(name).c_str(), nullptr)) {
            *guard = guardTemporary(name, true);
            *pattern = name;
            return true;
        }
        if (!isFileExists(GetLastError())) break;
    }
    *problem = "cannot make a temporary folder: " + systemProblem();
    return false;
}

void copyPermissions(const std::string&, const std::string&) {}

bool replaceFile(const std::string& from, const std::string& to, std::string* problem) {
    // MOVEFILE_COPY_ALLOWED is not given, so a move to another volume fails instead of becoming a
    // copy; both names must be on the same volume.
    if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    *problem = "cannot be put in place: " + systemProblem();
    return false;
}

bool placeNewFile(const std::string& from, const std::string& to, std::string* problem) {
    // Without MOVEFILE_REPLACE_EXISTING the move refuses a name that exists.
    if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), 0)) return true;
    *problem = isFileExists(GetLastError()) ? "already exists; --force replaces it"
                                            : "cannot be put in place: " + systemProblem();
    return false;
}

// RemoveDirectoryW removes only an empty folder, so one that still has files in it gives false.
bool removeFolder(const std::string& path) { return RemoveDirectoryW(widen(path).c_str()) != 0; }

bool makeFolder(const std::string& path, bool* made, std::string* problem) {
    *made = CreateDirectoryW(widen(path).c_str(), nullptr) != 0;
    if (*made) return true;
    // The error is read before pathKind, whose own system calls may replace it. When the cause is
    // something else, pathKind is not called and systemProblem below still finds the original
    // code.
    const bool exists = isFileExists(GetLastError());
    if (exists && pathKind(path) == PathKind::Directory) return true;
    *problem = exists ? "is not a folder" : "cannot be made: " + systemProblem();
    return false;
}

std::string temporaryFolder() {
    wchar_t base[MAX_PATH + 1] = {};
    DWORD length = GetTempPathW(MAX_PATH + 1, base);
    // On success the length excludes the null; above MAX_PATH it is the size needed, so the buffer
    // holds no path and the current folder serves instead.
    if (length == 0 || length > MAX_PATH) return ".";
    while (length > 1 && (base[length - 1] == L'\\' || base[length - 1] == L'/') && base[length - 2] != L':') --length;
    return narrow(std::wstring(base, length));
}

}  // namespace clp
