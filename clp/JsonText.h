// Text as JSON for the verbs' --json output and the batch manifest: every JSON text the
// tool writes is made here, and is valid UTF-8 whatever bytes a name holds.
#pragma once

#include <string>

namespace clp {

// A JSON string literal of `text`; each byte that is not part of well-formed UTF-8
// becomes U+FFFD, so that the literal is valid whatever `text` holds.
std::string jsonString(const std::string& text);

// A path as members of an object: `"KEY": "..."` as jsonString writes it, and, for a path
// that is not UTF-8 (Linux names are bytes), `"KEYBytes": "<hex>"` beside it, every byte
// of the path as two lowercase hex digits, so that it can be found again exactly.
std::string jsonPathMembers(const std::string& key, const std::string& path);

// The bytes of a `KEYBytes` member's hex; false for text that is not whole hex digits.
bool bytesOfHex(const std::string& hex, std::string* bytes);

}  // namespace clp
