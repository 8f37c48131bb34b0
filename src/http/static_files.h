#pragma once
// The handler for every path outside the API: serves the embedded client files, folders as
// listings, and the client's index.html for any path that names no file (deep links of the
// single-page client). Read-only after construction; safe for concurrent requests.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "http/client_files.h"
#include "http/types.h"

namespace kelvra::http {

class StaticFiles {
  public:
    // `files` (paths relative to the root, like "assets/app.js") must outlive this object.
    explicit StaticFiles(std::span<const ClientFile> files);

    void serve(Request& req, Response& res) const;

  private:
    const ClientFile* findFile(std::string_view name) const;
    bool isFolder(std::string_view name) const;
    std::vector<std::string> folderEntries(std::string_view folder) const;
    // Serves the file or folder `name` (relative, already valid) for the request.
    void serveName(const Request& req, Response& res, std::string_view name,
                   bool canonicalize) const;
    void listFolder(Response& res, std::string_view folder) const;

    std::vector<ClientFile> files_;  // sorted by path
};

}  // namespace kelvra::http
