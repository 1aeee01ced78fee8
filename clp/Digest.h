// SHA-256 of whole files, by each platform's own library (Nettle on Linux, the system's
// CNG on Windows), for the records a batch keeps of what it read and wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace clp {

// A running SHA-256, whose state the platform's body keeps.
struct Sha256;
Sha256* beginSha256();
void addToSha256(Sha256* sum, const uint8_t* bytes, size_t count);
// The digest as 64 lower-case hex digits; frees `sum`.
std::string finishSha256(Sha256* sum);

// The size and SHA-256 of the regular file at `path`; false, with `problem` set, when it
// cannot be read or is a pipe or a device.
bool hashFile(const std::string& path, uint64_t* size, std::string* sha256, std::string* problem);

}  // namespace clp
