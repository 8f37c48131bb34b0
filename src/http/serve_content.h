#pragma once
// Answers a request with one in-memory file: content type by extension (sniffed when unknown,
// unless the caller set one), Last-Modified and conditional requests when a modification time is
// given, and byte ranges. A request with several ranges gets the whole content (200).
#include <ctime>
#include <optional>
#include <string_view>

#include "http/types.h"

namespace kelvra::http {

// `name` is used only for its extension. Safe to call concurrently on different responses.
void serveContent(const Request& req, Response& res, std::string_view name,
                  std::optional<std::time_t> modTime, std::string_view content);

}  // namespace kelvra::http
