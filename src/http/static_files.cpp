/*
 * Answers requests from a fixed set of in-memory files, kept sorted by path so that lookups can
 * use binary search. Folders are not stored: one exists when some file's path starts with its name
 * and a slash. serve() cleans the request path and decides between a known name, the index page
 * for an unknown one, and an error; serveName() then redirects to the canonical URL or sends the
 * file, the folder's index or a listing.
 */
#include "http/static_files.h"

#include <algorithm>
#include <cctype>

#include "http/path_clean.h"
#include "http/plain_error.h"
#include "http/serve_content.h"

namespace kelvra::http {

namespace {

constexpr std::string_view kIndex = "index.html";

// A name the file tree accepts: "." or slash-separated segments that are neither empty, "." nor
// "..". Anything else could step outside the tree and is refused.
bool isValidName(std::string_view name) {
    if (name == ".")
        return true;
    if (name.empty())
        return false;
    std::size_t start = 0;
    while (true) {
        std::size_t end = name.find('/', start);
        // On the last segment `end` is npos and the count becomes huge, which substr() cuts to the
        // end of the name. A leading, doubled or trailing slash yields an empty segment, so "/a",
        // "a//b" and "a/" are refused.
        std::string_view segment = name.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

// Last element of a URL path, trailing slashes ignored: "/a/b/" -> "b", "/" -> "/".
std::string_view baseName(std::string_view path) {
    if (path.empty())
        return ".";
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path == "/")
        return path;
    std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Relative redirect, so the answer stays right wherever the tree is mounted.
void localRedirect(const Request& req, Response& res, std::string target) {
    // A Location without the query would lose it, since the client requests exactly what it is
    // given.
    if (!req.rawQuery.empty())
        target += "?" + req.rawQuery;
    res.headers.set("Location", std::move(target));
    res.writeHeader(301);
}

std::string escapeHtml(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&#34;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// Percent-escapes what would end or break a relative URL path ("?", "#", "%", blanks, controls).
std::string escapeUrlPath(std::string_view name) {
    // The slash is kept so that a sub-folder entry still ends in one. The double quote is absent
    // and becomes %22, so a name cannot end the href attribute it is placed in.
    static constexpr std::string_view kKeep = "-._~/!$&'()*+,;=:@";
    std::string out;
    for (char c : name) {
        // A plain char may be negative, which isalnum() does not accept and which would give a
        // wrong index into kHex. A space, 0x20, gives digits 2 and 0 and is written as %20.
        auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || kKeep.find(c) != std::string_view::npos) {
            out.push_back(c);
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += {'%', kHex[u >> 4], kHex[u & 15]};
        }
    }
    return out;
}

}  // namespace

// findFile() and isFolder() search by halving and depend on this order; files_ must not be
// reordered afterwards.
StaticFiles::StaticFiles(std::span<const ClientFile> files) : files_(files.begin(), files.end()) {
    std::sort(files_.begin(), files_.end(),
              [](const ClientFile& a, const ClientFile& b) { return a.path < b.path; });
}

const ClientFile* StaticFiles::findFile(std::string_view name) const {
    auto it = std::lower_bound(files_.begin(), files_.end(), name,
                               [](const ClientFile& f, std::string_view n) { return f.path < n; });
    // lower_bound() gives the first path not less than `name`, which may be a different file, so
    // equality is checked as well.
    return it != files_.end() && it->path == name ? &*it : nullptr;
}

bool StaticFiles::isFolder(std::string_view name) const {
    if (name == ".")
        return true;
    // Paths sharing a prefix are neighbours in the sorted list, so checking the first one at or
    // after the prefix is enough. The slash matters: with "app.js" and "assets/a.css", "assets" is
    // a folder, but "app" looks for "app/", lands on "assets/a.css" and is not.
    std::string prefix = std::string(name) + "/";
    auto it = std::lower_bound(files_.begin(), files_.end(), prefix,
                               [](const ClientFile& f, std::string_view n) { return f.path < n; });
    return it != files_.end() && it->path.starts_with(prefix);
}

// Cuts each path below the folder after its first slash and removes repeats. For folder "a" with
// "a/b/c", "a/b/d" and "a/e", the cut gives "b/", "b/" and "e", and the result is "b/" and "e".
std::vector<std::string> StaticFiles::folderEntries(std::string_view folder) const {
    std::string prefix = folder == "." ? "" : std::string(folder) + "/";
    std::vector<std::string> entries;
    for (const ClientFile& f : files_) {
        if (!f.path.starts_with(prefix))
            continue;
        std::string_view rest = f.path.substr(prefix.size());
        std::size_t slash = rest.find('/');
        // Sub-folders end in "/", as a listing shows them.
        std::string entry(rest.substr(0, slash == std::string_view::npos ? slash : slash + 1));
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    return entries;
}

void StaticFiles::serve(Request& req, Response& res) const {
    std::string_view path = req.path;
    if (path.starts_with('/'))
        path.remove_prefix(1);
    std::string name = cleanPath(path);
    // The root is probed through its index page, because isFolder(".") is true even for an empty
    // set. Without an index page the root therefore ends in a 404 from the fallback and not in a
    // listing.
    std::string_view probe = name == "." ? kIndex : std::string_view(name);
    if (isValidName(probe) && (findFile(probe) != nullptr || isFolder(probe))) {
        return serveName(req, res, name, true);  // "." is the root folder, served by its index
    }
    // Any unknown path is one of the client's own pages: hand it the index page. A path that
    // tries to climb out of the tree gets nothing.
    if (containsDotDot(req.path))
        return writePlainError(res, "invalid URL path", 400);
    // Passing false keeps the requested URL as it is. A client page such as "/settings/" gets the
    // index page directly, where the trailing-slash rule for files would redirect it.
    serveName(req, res, kIndex, false);
}

void StaticFiles::serveName(const Request& req, Response& res, std::string_view name,
                            bool canonicalize) const {
    std::string_view url = req.path;
    // Gives an index page one URL: "/docs/index.html" is sent to "./", which the client resolves
    // to "/docs/".
    if (url.ends_with("/index.html"))
        return localRedirect(req, res, "./");
    const ClientFile* file = findFile(name);
    bool folder = file == nullptr && isFolder(name);
    if (file == nullptr && !folder)
        return writePlainError(res, "404 page not found", 404);

    // Relative links inside a folder's page resolve against the URL up to its last slash, so the
    // slash has to be there. "/docs" is redirected to "docs/", which resolves to "/docs/".
    if (folder && (url.empty() || url.back() != '/')) {
        return localRedirect(req, res, std::string(baseName(url)) + "/");
    }
    // The reverse case, a file asked for as if it were a folder: "/app.js/" is redirected to
    // "../app.js", which resolves to "/app.js".
    if (canonicalize && !folder && url.ends_with('/')) {
        std::string_view base = baseName(url);
        return localRedirect(req, res, "../" + std::string(base == "/" || base == "." ? "" : base));
    }
    if (folder) {
        std::string index =
            name == "." ? std::string(kIndex) : std::string(name) + "/" + std::string(kIndex);
        file = findFile(index);
        if (file == nullptr)
            return listFolder(res, name);
    }
    // Embedded files have no modification time, so no Last-Modified and no date validators.
    serveContent(req, res, file->path, std::nullopt, file->data);
}

// Reached for a folder without an index page. The links are bare entry names and resolve correctly
// because serveName() has already made sure the URL ends in a slash.
void StaticFiles::listFolder(Response& res, std::string_view folder) const {
    res.headers.set("Content-Type", "text/html; charset=utf-8");
    res.writeHeader(200);
    res.body = "<pre>\n";
    for (const std::string& entry : folderEntries(folder)) {
        res.body += "<a href=\"" + escapeUrlPath(entry) + "\">" + escapeHtml(entry) + "</a>\n";
    }
    res.body += "</pre>\n";
}

}  // namespace kelvra::http
