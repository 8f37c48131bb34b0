#pragma once
// Content types of served files, chosen by file name extension. Pure, thread-safe.
#include <string_view>

namespace kelvra::http {

// "text/html; charset=utf-8" for "index.html"; empty when the extension is unknown. The
// extension is matched without regard to letter case.
std::string_view contentTypeByExtension(std::string_view fileName);

}  // namespace kelvra::http
