// A file in the temporary directory that lives as long as the object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace clptest {

class TempFile {
public:
    explicit TempFile(const std::vector<uint8_t>& bytes, const std::string& stem = "clp");
    // A name in the temporary directory that does not exist yet; removed at the end if made.
    static TempFile unused(const std::string& stem = "clp");
    ~TempFile();
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&&) = delete;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return path_; }
    const char* name() const { return path_.c_str(); }
    std::vector<uint8_t> contents() const;

private:
    TempFile() = default;
    std::string path_;
};

std::string uniqueTempPath(const std::string& stem);

// The bytes of the file at `path`; empty when it cannot be read.
std::vector<uint8_t> fileBytes(const std::string& path);

}  // namespace clptest
