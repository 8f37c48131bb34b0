#pragma once
// Hash source for the content security policy's script-src: the standard base64 form (44
// characters) of the SHA-256 digest of the inline script of the embedded client's index page,
// fixed when the client is built. The page loads its code from assets/ only, so today this is
// the digest of the empty script. Thread-safe; the text lives for the whole program.
#include <string_view>

namespace kelvra::http {

std::string_view clientScriptHash();

}  // namespace kelvra::http
