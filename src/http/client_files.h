#pragma once
// The built browser client, compiled into the program. Paths are relative to the client's root
// ("index.html", "assets/app.js"); the table is sorted by path and never changes.
#include <span>
#include <string_view>

namespace kelvra::http {

struct ClientFile {
    std::string_view path;
    std::string_view data;
};

std::span<const ClientFile> clientFiles();

}  // namespace kelvra::http
