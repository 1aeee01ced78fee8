#include "clp/Files.h"

#include "clp/Report.h"

namespace clp {

bool readWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* problem) {
    std::FILE* file = openFile(path, "rb");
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

bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* problem) {
    std::FILE* file = openFile(path, "wb");
    bool ok = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (!ok) *problem = systemProblem();
    if (file != nullptr && std::fclose(file) != 0 && ok) {
        *problem = systemProblem();
        ok = false;
    }
    return ok;
}

bool writeOutputFile(const std::string& path,
                     const std::function<bool(std::FILE*, std::string*)>& write) {
    PendingOutput output;
    std::string problem;
    if (!beginOutput(path, &output, &problem)) {
        reportProblem(path, problem);
        return false;
    }
    std::FILE* file = openFile(output.temporaryPath, "wb");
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
