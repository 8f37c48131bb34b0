#pragma once
// Content sniffing of uploads, following the browsers' rules for a resource of unknown type
// (WHATWG MIME Sniffing) over at most the first 512 bytes. Pure and thread-safe.
#include <cstddef>
#include <string_view>

namespace kelvra {

inline constexpr std::size_t kSniffLength = 512;

// The sniffed content type: "application/pdf", "image/jpeg", "image/png", "image/gif",
// "image/webp", a "text/plain; charset=..." type for a Unicode byte-order mark or for text
// without binary control bytes (an empty input included), else "application/octet-stream".
// Other formats the browsers recognise (markup, media, fonts, archives) are not told apart here:
// they come back as plain text or octet-stream, which no receipt check admits either.
std::string_view sniffContentType(std::string_view data);

}  // namespace kelvra
