// Little-endian fields of file bytes, for the host side, the tool, the page and their tests:
// BMP and clipboard headers read and written without pointer casts.
#pragma once

#include <cstdint>
#include <vector>

namespace hostside {

constexpr uint16_t le16(const uint8_t* bytes) { return uint16_t(bytes[0] | (bytes[1] << 8)); }

constexpr uint32_t le32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) |
           (uint32_t(bytes[3]) << 24);
}

inline void putLe16(uint8_t* bytes, uint32_t value) {
    bytes[0] = uint8_t(value);
    bytes[1] = uint8_t(value >> 8);
}

inline void putLe32(uint8_t* bytes, uint32_t value) {
    putLe16(bytes, value & 0xFFFF);
    putLe16(bytes + 2, value >> 16);
}

inline void appendLe16(std::vector<uint8_t>& out, uint32_t value) {
    out.resize(out.size() + 2);
    putLe16(out.data() + out.size() - 2, value);
}

inline void appendLe32(std::vector<uint8_t>& out, uint32_t value) {
    out.resize(out.size() + 4);
    putLe32(out.data() + out.size() - 4, value);
}

}  // namespace hostside
