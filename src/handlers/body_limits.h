#pragma once
// How many body bytes the endpoints take, in one place. The route table gives each route its
// limit and the endpoints read their bodies under it; small JSON bodies are in addition decoded
// from a prefix only.
#include <cstddef>

#include "http/types.h"

namespace kelvra::handlers {

// Every route not named below.
inline constexpr std::size_t kDefaultBodyLimit = http::kDefaultBodyLimit;
// 10 MiB of receipt file plus room for the form's own framing.
inline constexpr std::size_t kReceiptUploadBodyLimit = (std::size_t{10} << 20) + 1024;
// 1 MiB of CSV file plus room for the form's own framing.
inline constexpr std::size_t kImportBodyLimit = (std::size_t{1} << 20) + 1024;
// Sign-in, password and settings bodies are decoded from their first this many bytes: an object
// that ends within them is read whatever follows it, one that runs past them cannot be decoded.
inline constexpr std::size_t kDecodedPrefixBytes = 4096;

}  // namespace kelvra::handlers
