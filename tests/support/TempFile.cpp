/*
 * Makes temporary file names that differ by a counter within one process and by process id between
 * running ones, and ties a file's removal to the object that holds its name. An empty path marks
 * an object that owns nothing.
 */
#include "tests/support/TempFile.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#if defined(_WIN32)
#include <process.h>
#define CLPTEST_PID _getpid()
#else
#include <unistd.h>
#define CLPTEST_PID getpid()
#endif

namespace clptest {

std::string uniqueTempPath(const std::string& stem) {
    // Atomic, so that threads asking at once still get different names, such as clp-4242-0.clp and
    // clp-4242-1.clp.
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string file = stem + "-" + std::to_string(CLPTEST_PID) + "-" +
                             std::to_string(counter.fetch_add(1)) + ".clp";
    return (dir / file).string();
}

TempFile::TempFile(const std::vector<uint8_t>& bytes, const std::string& stem)
    : path_(uniqueTempPath(stem)) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TempFile TempFile::unused(const std::string& stem) {
    TempFile file;
    file.path_ = uniqueTempPath(stem);
    return file;
}

// A moved-from string may keep its text; without the clear, both destructors would remove the same
// file.
TempFile::TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

TempFile::~TempFile() {
    if (!path_.empty()) std::remove(path_.c_str());
}

std::vector<uint8_t> TempFile::contents() const { return fileBytes(path_); }

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace clptest
