// The tool's files on Windows: every call takes UTF-16 names, so that any name the user
// types works; the system's words come from GetLastError, after its number.
#include "clp/Files.h"

#include <windows.h>

#include "clp/WideText.h"

namespace clp {
namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
    const bool atRoot = slash == 0 || (slash == 2 && path[1] == ':');
    return path.substr(0, atRoot ? slash + 1 : slash);
}

std::string baseNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t start = slash != std::string::npos ? slash + 1 : path.size() >= 2 && path[1] == ':' ? 2 : 0;
    return path.substr(start);
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder.empty() || isSeparator(folder.back()) || folder.back() == ':' ? folder + name
                                                                                : folder + "\\" + name;
}

// Six letters that differ from call to call and from process to process.
std::string uniqueSuffix(unsigned attempt) {
    static unsigned counter = 0;
    unsigned value = GetCurrentProcessId() * 2654435761u ^ GetTickCount() ^ (++counter * 40503u) ^ attempt;
    std::string suffix;
    for (int i = 0; i < 6; ++i, value /= 36) suffix += "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36];
    return suffix;
}

// The system's narrow name of an existing file: the ANSI one when every character has
// one, else its short 8.3 name.
std::string ansiName(const std::wstring& wide, bool* exact) {
    BOOL lost = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()), nullptr, 0,
                                           nullptr, &lost);
    std::string ansi(size_t(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()), &ansi[0], length, nullptr,
                            &lost);
    *exact = length > 0 && !lost;
    return ansi;
}

}  // namespace

std::string systemProblem() {
    const DWORD code = GetLastError();
    wchar_t text[512] = {};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, DWORD(sizeof text / sizeof text[0]), nullptr);
    std::string words = narrow(std::wstring(text, length));
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.' ||
                              words.back() == ' '))
        words.pop_back();
    return "error " + std::to_string(code) + (words.empty() ? std::string() : ": " + words);
}

void clearSystemProblem() { SetLastError(0); }

std::string systemProblemIfAny() { return GetLastError() != 0 ? systemProblem() : std::string(); }

std::FILE* openFile(const std::string& path, const char* mode) {
    return _wfopen(widen(path).c_str(), widen(mode).c_str());
}

std::string kernelPath(const std::string& path) {
    const std::wstring wide = widen(path);
    bool exact = false;
    const std::string ansi = ansiName(wide, &exact);
    if (exact) return ansi;
    const DWORD length = GetShortPathNameW(wide.c_str(), nullptr, 0);
    std::wstring shortName(length, L'\0');
    if (length == 0 || GetShortPathNameW(wide.c_str(), &shortName[0], length) + 1 != length) return ansi;
    shortName.pop_back();
    return ansiName(shortName, &exact);
}

bool beginOutput(const std::string& path, PendingOutput* output, std::string* problem) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = joined(folderOf(path), "." + baseNameOf(path) + "." + uniqueSuffix(attempt));
        const HANDLE file = CreateFileW(widen(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            output->path = path;
            output->temporaryPath = temporary;
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    *problem = "cannot be created: " + systemProblem();
    return false;
}

bool commitOutput(const PendingOutput& output, std::string* problem) {
    if (MoveFileExW(widen(output.temporaryPath).c_str(), widen(output.path).c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    *problem = "cannot be put in place: " + systemProblem();
    return false;
}

void abandonOutput(const PendingOutput& output) { DeleteFileW(widen(output.temporaryPath).c_str()); }

// A new folder in the user's temporary folder, which only that user can enter.
bool makePrivateFolder(std::string* path, std::string* problem) {
    wchar_t base[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, base);
    if (length == 0 || length > MAX_PATH) {
        *problem = "cannot make a temporary folder: " + systemProblem();
        return false;
    }
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string folder = joined(narrow(std::wstring(base, length)), "clp." + uniqueSuffix(attempt));
        if (CreateDirectoryW(widen(folder).c_str(), nullptr)) {
            *path = folder;
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    *problem = "cannot make a temporary folder: " + systemProblem();
    return false;
}

bool makeFolder(const std::string& path, std::string* problem) {
    if (CreateDirectoryW(widen(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return true;
    *problem = "cannot be made: " + systemProblem();
    return false;
}

void removeFile(const std::string& path) { DeleteFileW(widen(path).c_str()); }

void removeFolder(const std::string& path) { RemoveDirectoryW(widen(path).c_str()); }

}  // namespace clp
