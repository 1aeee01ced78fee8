// Files cut short at every length, and files whose header fields hold boundary values:
// every one ends in a code from the result table or a host's or kernel's pass-through,
// never a crash, with the host's records as they were and the kernel clean (the helpers
// of RobustnessSupport check those on every call).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/ResultCodes.h"
#include "tests/robustness/RobustnessSupport.h"
#include "tests/support/TempFile.h"

namespace {

using namespace clprobust;

std::vector<Fixture> fixturesAndSamples() {
    std::vector<Fixture> all = fixtures();
    all.insert(all.end(), samples().begin(), samples().end());
    return all;
}

std::string fixtureName(const ::testing::TestParamInfo<Fixture>& info) { return info.param.name; }

void expectHandled(const Bytes& file, const Fixture& bitmap) {
    const clptest::TempFile damaged(file, "damaged");
    const int32_t info = inspect(damaged.path()).result;
    EXPECT_TRUE(isInfoResult(info)) << "fltInfo gave " << info;
    const int32_t loaded = load(damaged.path(), bitmap).result;
    EXPECT_TRUE(isLoadResult(loaded)) << "fltLoad gave " << loaded;
    if (file.size() < 4) {
        EXPECT_EQ(info, RC_READ_FAILED);
        EXPECT_EQ(loaded, RC_READ_FAILED);
    }
}

class DamagedFile : public ::testing::TestWithParam<Fixture> {};

TEST_P(DamagedFile, CutAtEveryLength) {
    const Bytes& whole = GetParam().file;
    for (size_t size = 0; size <= whole.size() && !HasFailure(); ++size) {
        SCOPED_TRACE("cut to " + std::to_string(size) + " bytes");
        expectHandled(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)),
                      GetParam());
    }
}

struct Field {
    std::string name;
    size_t offset;
    size_t width;  // 2 or 4 bytes
};

// The file header, every directory entry's fields, and every field of each bitmap
// entry's BITMAPINFOHEADER.
std::vector<Field> headerFields(const Bytes& file) {
    std::vector<Field> fields = {{"fileId", 0, 2}, {"formatCount", 2, 2}};
    const uint32_t count = static_cast<uint32_t>(file[2] | (file[3] << 8));
    static const Field bitmapFields[] = {
        {"biSize", 0, 4},         {"biWidth", 4, 4},          {"biHeight", 8, 4},
        {"biPlanes", 12, 2},      {"biBitCount", 14, 2},      {"biCompression", 16, 4},
        {"biSizeImage", 20, 4},   {"biXPelsPerMeter", 24, 4}, {"biYPelsPerMeter", 28, 4},
        {"biClrUsed", 32, 4},     {"biClrImportant", 36, 4}};
    for (uint32_t i = 0; i < count && 4 + 89 * (i + 1) <= file.size(); ++i) {
        const size_t entry = 4 + 89 * static_cast<size_t>(i);
        const std::string prefix = "entry " + std::to_string(i) + " ";
        fields.push_back({prefix + "formatId", entry, 2});
        fields.push_back({prefix + "dataLength", entry + 2, 4});
        fields.push_back({prefix + "dataOffset", entry + 6, 4});
        const uint32_t offset = clptest::readLe32(file, entry + 6);
        if ((file[entry] | (file[entry + 1] << 8)) != clptest::FORMAT_DIB || offset + 40 > file.size())
            continue;
        for (const Field& field : bitmapFields)
            fields.push_back({prefix + field.name, offset + field.offset, field.width});
    }
    return fields;
}

TEST_P(DamagedFile, HeaderFieldsAtTheirBounds) {
    static const uint32_t bounds32[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    static const uint32_t bounds16[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF};
    for (const Field& field : headerFields(GetParam().file)) {
        for (uint32_t value : field.width == 4 ? bounds32 : bounds16) {
            if (HasFailure()) return;
            SCOPED_TRACE(field.name + " = " + std::to_string(value));
            Bytes file = GetParam().file;
            if (field.width == 4) clptest::writeLe32(file, field.offset, value);
            else clptest::writeLe16(file, field.offset, static_cast<uint16_t>(value));
            expectHandled(file, GetParam());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FixturesAndSamples, DamagedFile, ::testing::ValuesIn(fixturesAndSamples()),
                         fixtureName);

}  // namespace
