// The built library exports exactly fltInfo, fltLoad and fltSave, undecorated.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "hostside/FilterLibrary.h"
#include "tests/filter/FilterTestSupport.h"

namespace {

// Each platform's test gathers the library's exported names into a set and compares it with this
// one, so a missing name fails as surely as an extra one. Windows walks the headers of the loaded
// module in memory; elsewhere the text output of nm is parsed.
const std::set<std::string> kExports = {"fltInfo", "fltLoad", "fltSave"};

#if defined(_WIN32)
// Names in the export directory of the loaded clpfilter.dll; false if it has none.
bool exportedNames(std::set<std::string>* names, DWORD* functionCount) {
    // A module handle is the address the image is mapped at, so the directory's relative addresses
    // become pointers by adding them to base, with no section lookup.
    const auto* base = static_cast<const uint8_t*>(clptest::filterBesideProgram().handle);
    if (base == nullptr) return false;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (entry.VirtualAddress == 0) return false;
    const auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    const auto* nameOffsets = reinterpret_cast<const DWORD*>(base + directory->AddressOfNames);
    for (DWORD i = 0; i < directory->NumberOfNames; ++i)
        names->insert(reinterpret_cast<const char*>(base + nameOffsets[i]));
    *functionCount = directory->NumberOfFunctions;
    return true;
}

TEST(Exports, DllExportDirectoryHoldsExactlyTheThree) {
    std::set<std::string> names;
    DWORD functions = 0;
    ASSERT_TRUE(exportedNames(&names, &functions));
    EXPECT_EQ(names, kExports);
    // An export by ordinal alone has no name and would slip past the set comparison; the function
    // count includes it.
    EXPECT_EQ(functions, 3u);
}
#else
// Global symbols the shared object defines, as nm lists them.
std::set<std::string> definedDynamicSymbols() {
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only '" + defaultFilterPath() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    // The empty set returned here cannot equal kExports, so a failed start of nm fails the test.
    if (pipe == nullptr) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        char address[64], type[8], name[400];
        // Each width is one below its buffer's size, leaving room for the terminating null.
        if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3) names.insert(name);
    }
    pclose(pipe);
    return names;
}

TEST(Exports, SharedObjectDefinesExactlyTheThree) {
    EXPECT_EQ(definedDynamicSymbols(), kExports);
}
#endif

}  // namespace
