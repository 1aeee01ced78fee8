// Little-endian fields of file bytes, for the host side and the tool: BMP and clipboard
// headers read and written without pointer casts.
#pragma once

#include <cstdint>
#include <vector>

namespace hostside {

inline uint16_t le16(const uint8_t* bytes) { return uint16_t(bytes[0] | (bytes[1] << 8)); }

inline uint32_t le32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) |
           (uint32_t(bytes[3]) << 24);
}

inline void appendLe16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

inline void appendLe32(std::vector<uint8_t>& out, uint32_t value) {
    appendLe16(out, value & 0xFFFF);
    appendLe16(out, value >> 16);
}

}  // namespace hostside
