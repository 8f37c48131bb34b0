/*
 * Finds the content type for a file name by cutting off its extension, lowering it into a small
 * stack buffer and searching a fixed table. Names without a usable or known extension give an
 * empty view. The views returned point at string literals, so they stay valid.
 */
#include "http/content_type.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace kelvra::http {

namespace {

// Keys must be lower case and begin with the dot, because that is the form the lookup compares.
// The search is linear, so nothing depends on their order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes = {{
    {".avif", "image/avif"},
    {".css", "text/css; charset=utf-8"},
    {".gif", "image/gif"},
    {".htm", "text/html; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".ico", "image/vnd.microsoft.icon"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".txt", "text/plain; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".webmanifest", "application/manifest+json"},
    {".webp", "image/webp"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".xml", "text/xml; charset=utf-8"},
}};

}  // namespace

std::string_view contentTypeByExtension(std::string_view fileName) {
    std::size_t slash = fileName.find_last_of('/');
    std::size_t dot = fileName.find_last_of('.');
    // A dot before the last slash belongs to a directory: "v1.2/readme" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return {};
    }
    std::string_view ext = fileName.substr(dot);
    // Keeps the copy below within lower. The longest key, ".webmanifest", has 12 characters, so a
    // longer key than 16 would need both sizes raised.
    if (ext.size() > 16)
        return {};
    char lower[16];
    std::transform(ext.begin(), ext.end(), lower, [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    // The buffer is not null-terminated, so the view needs the explicit length.
    std::string_view key(lower, ext.size());
    auto it =
        std::find_if(kTypes.begin(), kTypes.end(), [&](const auto& e) { return e.first == key; });
    return it == kTypes.end() ? std::string_view() : it->second;
}

}  // namespace kelvra::http
