// A plain main for a fuzz target: feeds it every file of its seed folders, once each, in
// name order, so that the seeds run as a test under any compiler, sanitizer, valgrind or
// Wine, where libFuzzer is not at hand. A broken promise abort()s inside the target, so
// the test fails on the input named last.
//
//   fuzz_<target>_replay [FOLDER_OR_FILE...]     default: the target's checked-in seeds
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <stdlib.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

// The inputs named on the command line: files as they are, folders by their files.
bool collectInputs(const std::vector<std::string>& places, std::vector<fs::path>* inputs) {
    for (const std::string& place : places) {
        std::error_code error;
        if (fs::is_regular_file(place, error)) {
            inputs->emplace_back(place);
            continue;
        }
        if (!fs::is_directory(place, error)) {
            std::fprintf(stderr, "replay: %s is neither a file nor a folder\n", place.c_str());
            return false;
        }
        std::vector<fs::path> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(place, error))
            if (entry.is_regular_file()) found.push_back(entry.path());
        if (error) {
            std::fprintf(stderr, "replay: cannot list %s: %s\n", place.c_str(), error.message().c_str());
            return false;
        }
        if (found.empty()) {
            std::fprintf(stderr, "replay: %s holds no input\n", place.c_str());
            return false;
        }
        std::sort(found.begin(), found.end());
        inputs->insert(inputs->end(), found.begin(), found.end());
    }
    return true;
}

// The checked-in seeds of the target this program is named for: fuzz_load_replay(.exe)
// replays corpus/fuzz_load/.
std::string defaultSeeds(const char* program) {
    const std::string stem = fs::path(program).stem().string();
    const std::string suffix = "_replay";
    const bool named = stem.size() > suffix.size() &&
                       stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0;
    return std::string(CLP_FUZZ_CORPUS) + "/" + (named ? stem.substr(0, stem.size() - suffix.size()) : stem);
}

bool readInput(const fs::path& path, std::vector<uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    // The targets write their scratch files with open(); without this, in text mode.
    _fmode = _O_BINARY;
#endif
    std::vector<std::string> places(argv + 1, argv + argc);
    if (places.empty()) places.push_back(defaultSeeds(argv[0]));
    std::vector<fs::path> inputs;
    if (!collectInputs(places, &inputs)) return 2;

    size_t refused = 0;
    for (const fs::path& input : inputs) {
        std::vector<uint8_t> bytes;
        if (!readInput(input, &bytes)) {
            std::fprintf(stderr, "replay: cannot read %s\n", input.string().c_str());
            return 2;
        }
        // Named before the run, so that an abort or a sanitizer's report follows its input.
        std::printf("%s\n", input.filename().string().c_str());
        std::fflush(stdout);
        // A block of exactly the input's size, so that a read past its end leaves the block;
        // never a null pointer, as libFuzzer never passes one.
        const std::unique_ptr<uint8_t[]> exact(new uint8_t[std::max<size_t>(bytes.size(), 1)]);
        std::copy(bytes.begin(), bytes.end(), exact.get());
        if (LLVMFuzzerTestOneInput(exact.get(), bytes.size()) != 0) ++refused;
    }
    std::printf("replayed %zu inputs (%zu kept out of a corpus by the target)\n", inputs.size(), refused);
    return 0;
}
