#include "clp/Files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "clp/Report.h"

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

bool readWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* problem) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *problem = "cannot be opened: " + systemProblem();
        return false;
    }
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    ok = size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
    if (!ok) *problem = "cannot be read: " + systemProblem();
    if (ok && uint64_t(size) > kLargestInputFile) {
        *problem = "is larger than this tool reads (" + std::to_string(kLargestInputFile) + " bytes)";
        ok = false;
    }
    if (ok) {
        bytes->resize(size_t(size));
        ok = std::fread(bytes->data(), 1, bytes->size(), file) == bytes->size();
        if (!ok) *problem = "cannot be read: " + systemProblem();
    }
    std::fclose(file);
    return ok;
}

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

bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* problem) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    bool ok = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (!ok) *problem = systemProblem();
    if (file != nullptr && std::fclose(file) != 0 && ok) {
        *problem = systemProblem();
        ok = false;
    }
    return ok;
}

void abandonOutput(const PendingOutput& output) { std::remove(output.temporaryPath.c_str()); }

bool writeOutputFile(const std::string& path,
                     const std::function<bool(std::FILE*, std::string*)>& write) {
    PendingOutput output;
    std::string problem;
    if (!beginOutput(path, &output, &problem)) {
        reportProblem(path, problem);
        return false;
    }
    std::FILE* file = std::fopen(output.temporaryPath.c_str(), "wb");
    bool ok = file != nullptr && write(file, &problem);
    if (file == nullptr) problem = systemProblem();
    if (file != nullptr && std::fclose(file) != 0 && ok) {
        problem = systemProblem();
        ok = false;
    }
    if (ok) ok = commitOutput(output, &problem);
    if (!ok) {
        abandonOutput(output);
        reportProblem(path, "cannot be written: " + problem);
    }
    return ok;
}

}  // namespace clp
