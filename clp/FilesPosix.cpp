// The tool's files on POSIX: temporary outputs by mkstemp, folders by mkdir, errno's words.
#include "clp/Files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace clp {
namespace {

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// mkstemp makes the file readable by its owner alone; give it what a plain create would.
void applyUsualPermissions(int descriptor) {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
}

}  // namespace

std::string systemProblem() { return std::strerror(errno); }

void clearSystemProblem() { errno = 0; }

std::string systemProblemIfAny() { return errno != 0 ? systemProblem() : std::string(); }

std::FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::string kernelPath(const std::string& path) { return path; }

bool beginOutput(const std::string& path, PendingOutput* output, std::string* problem) {
    std::string pattern = folderOf(path) + "/." + baseNameOf(path) + ".XXXXXX";
    const int descriptor = mkstemp(&pattern[0]);
    if (descriptor < 0) {
        *problem = "cannot be created: " + systemProblem();
        return false;
    }
    applyUsualPermissions(descriptor);
    close(descriptor);
    output->path = path;
    output->temporaryPath = pattern;
    return true;
}

bool commitOutput(const PendingOutput& output, std::string* problem) {
    if (std::rename(output.temporaryPath.c_str(), output.path.c_str()) == 0) return true;
    *problem = "cannot be put in place: " + systemProblem();
    return false;
}

void abandonOutput(const PendingOutput& output) { std::remove(output.temporaryPath.c_str()); }

bool makePrivateFolder(std::string* path, std::string* problem) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/clp.XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
        *problem = "cannot make a temporary folder: " + systemProblem();
        return false;
    }
    *path = pattern;
    return true;
}

bool makeFolder(const std::string& path, std::string* problem) {
    if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return true;
    *problem = "cannot be made: " + systemProblem();
    return false;
}

void removeFile(const std::string& path) { std::remove(path.c_str()); }

void removeFolder(const std::string& path) { rmdir(path.c_str()); }

}  // namespace clp
