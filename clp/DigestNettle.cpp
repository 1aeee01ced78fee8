// SHA-256 through Debian's Nettle.
#include <nettle/sha2.h>

#include "clp/Digest.h"

namespace clp {

struct Sha256 {
    sha256_ctx context;
};

Sha256* beginSha256() {
    Sha256* sum = new Sha256;
    sha256_init(&sum->context);
    return sum;
}

// Nettle takes the length before the bytes, the reverse of the order here.
void addToSha256(Sha256* sum, const uint8_t* bytes, size_t count) { sha256_update(&sum->context, count, bytes); }

std::string finishSha256(Sha256* sum) {
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&sum->context, sizeof digest, digest);
    // Ends the ownership that beginSha256 gave the caller; `sum` must not be used again.
    delete sum;
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : digest) {
        // High half first: 0x3f becomes "3f".
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    return hex;
}

}  // namespace clp
