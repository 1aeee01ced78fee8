// SHA-256 through the system's CNG (bcrypt.dll).
#include <windows.h>

#include <bcrypt.h>

#include <vector>

#include "clp/Digest.h"

namespace clp {

// The handles stay null until CNG has filled them, and a null `hash` marks a sum that could not be
// started.
struct Sha256 {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::vector<UCHAR> state;  // the hash object's memory, which CNG asks the caller for
};

// A CNG failure still returns a sum, with `hash` null; addToSha256 then does nothing and
// finishSha256 returns an empty string after its cleanup.
Sha256* beginSha256() {
    Sha256* sum = new Sha256;
    DWORD stateSize = 0;
    ULONG got = 0;
    if (BCryptOpenAlgorithmProvider(&sum->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return sum;
    if (BCryptGetProperty(sum->algorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&stateSize),
                          sizeof stateSize, &got, 0) != 0)
        return sum;
    // CNG keeps the running hash in this buffer, so it must not be resized or freed before
    // BCryptDestroyHash.
    sum->state.resize(stateSize);
    if (BCryptCreateHash(sum->algorithm, &sum->hash, sum->state.data(), stateSize, nullptr, 0, 0) != 0)
        sum->hash = nullptr;
    return sum;
}

void addToSha256(Sha256* sum, const uint8_t* bytes, size_t count) {
    // hashFile passes at most 64 KiB at a time, well within a ULONG.
    if (sum->hash != nullptr) BCryptHashData(sum->hash, const_cast<PUCHAR>(bytes), ULONG(count), 0);
}

std::string finishSha256(Sha256* sum) {
    UCHAR digest[32];
    std::string hex;
    // Without CNG's SHA-256 the digest stays empty, which matches no recorded file.
    if (sum->hash != nullptr && BCryptFinishHash(sum->hash, digest, sizeof digest, 0) == 0) {
        static const char kHex[] = "0123456789abcdef";
        for (UCHAR byte : digest) {
            hex += kHex[byte >> 4];
            hex += kHex[byte & 15];
        }
    }
    // The hash goes first, while its provider is open and its memory in `state` still exists.
    if (sum->hash != nullptr) BCryptDestroyHash(sum->hash);
    if (sum->algorithm != nullptr) BCryptCloseAlgorithmProvider(sum->algorithm, 0);
    delete sum;
    return hex;
}

}  // namespace clp
