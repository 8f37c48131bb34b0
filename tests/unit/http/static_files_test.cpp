/*
 * Checks how client files and stored downloads are answered. The StaticFiles tests look up request
 * targets in a small in-memory tree and settle the choice between a file, the index page, a
 * redirect, a listing and an error. The ServeContent tests hand over a name, an optional
 * modification time and the bytes directly, and settle conditional headers, byte ranges and the
 * content type. Files from the tree are expected without Last-Modified, while content given a time
 * has to carry it on every answer.
 */
#include "http/static_files.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "fake_request.h"
#include "http/serve_content.h"

namespace kelvra::http {
namespace {

using testing::fakeRequest;

// Names have no leading slash, and directories exist only as prefixes of file names: "assets" and
// "assets/fonts" come from the entries below them. The index page must stay first, because a test
// reads it as kFiles[0]. The script stands before the stylesheet here but after it in the expected
// listing, so listings are sorted by name.
constexpr std::array<ClientFile, 5> kFiles = {{
    {"index.html", "<!doctype html><title>app</title>"},
    {"manifest.json", "{\"name\":\"app\"}"},
    {"assets/app.js", "console.log(1)"},
    {"assets/app.css", "body{}"},
    {"assets/fonts/a.woff2", "woff"},
}};

Response serve(std::string_view method, std::string_view target,
               std::initializer_list<std::pair<std::string_view, std::string_view>> headers = {}) {
    // Built on the first call and shared by all later ones. It can be const because serving
    // changes only the response, and the array it is built from has static storage, so it lives
    // long enough.
    static const StaticFiles files(kFiles);
    Request req = fakeRequest(method, target, headers);
    Response res;
    files.serve(req, res);
    return res;
}

TEST(StaticFiles, AnswersFilesIndexFallbackRedirectsAndListings) {
    struct Case {
        std::string target;
        int status;
        std::string body;
        std::string contentType;
        std::string location;
    };
    const std::string index(kFiles[0].data);
    // Redirect targets are relative to the requested path: from "/assets" the target "assets/"
    // resolves to "/assets/", and from "/manifest.json/" the target "../manifest.json" resolves to
    // "/manifest.json". A path ending in index.html is redirected by its name alone, so
    // "/nested/index.html" gets "./" although the tree has no such directory. The query survives
    // the redirect, as "./?x=1" shows.
    const std::vector<Case> cases = {
        {"/", 200, index, "text/html; charset=utf-8", ""},
        // The client's own pages get the index page.
        {"/report", 200, index, "text/html; charset=utf-8", ""},
        {"/settings/users?tab=2", 200, index, "text/html; charset=utf-8", ""},
        {"/assets/missing.js", 200, index, "text/html; charset=utf-8", ""},
        {"/manifest.json", 200, "{\"name\":\"app\"}", "application/json", ""},
        {"/assets//app.js", 200, "console.log(1)", "text/javascript; charset=utf-8", ""},
        {"/assets/fonts/a.woff2", 200, "woff", "font/woff2", ""},
        {"/index.html", 301, "", "", "./"},
        {"/index.html?x=1", 301, "", "", "./?x=1"},
        {"/nested/index.html", 301, "", "", "./"},
        {"/assets", 301, "", "", "assets/"},
        {"/assets/fonts", 301, "", "", "fonts/"},
        {"/manifest.json/", 301, "", "", "../manifest.json"},
        {"/assets/", 200,
         "<pre>\n<a href=\"app.css\">app.css</a>\n<a href=\"app.js\">app.js</a>\n"
         "<a href=\"fonts/\">fonts/</a>\n</pre>\n",
         "text/html; charset=utf-8", ""},
        // Climbing out of the tree never reaches a file.
        {"/../manifest.json", 400, "invalid URL path\n", "text/plain; charset=utf-8", ""},
        {"/assets/../../etc/passwd", 400, "invalid URL path\n", "text/plain; charset=utf-8", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        Response res = serve("GET", c.target);
        EXPECT_EQ(res.effectiveStatus(), c.status);
        EXPECT_EQ(res.body, c.body);
        // An absent header reads as an empty string, so an empty column in the table means that
        // the header is not expected.
        EXPECT_EQ(res.headers.get("Content-Type").value_or(""), c.contentType);
        EXPECT_EQ(res.headers.get("Location").value_or(""), c.location);
        EXPECT_FALSE(res.headers.has("Last-Modified"));
    }
}

TEST(StaticFiles, ServesRangesAndHeadWithoutABody) {
    // Both ends of a range are inclusive: bytes 0 to 6 are the seven letters of "console", out of
    // 14 bytes in the file.
    Response range = serve("GET", "/assets/app.js", {{"Range", "bytes=0-6"}});
    EXPECT_EQ(range.status, 206);
    EXPECT_EQ(range.body, "console");
    EXPECT_EQ(range.headers.get("Content-Range"), "bytes 0-6/14");
    EXPECT_EQ(range.headers.get("Accept-Ranges"), "bytes");

    // HEAD declares the length GET would have sent, the 14 bytes of the manifest, while the body
    // stays empty.
    Response head = serve("HEAD", "/manifest.json");
    EXPECT_EQ(head.effectiveStatus(), 200);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(head.headers.get("Content-Length"), "14");
}

TEST(StaticFiles, WithoutAnIndexPageUnknownPathsAreNotFound) {
    // Hides the shared table with a tree that has no index.html. The fallback for unknown paths
    // then has nothing to serve, and the answer is 404 instead of 200.
    constexpr std::array<ClientFile, 1> kFiles = {{{"a.txt", "a"}}};
    StaticFiles tree(kFiles);
    Request req = fakeRequest("GET", "/nothing");
    Response res;
    tree.serve(req, res);
    EXPECT_EQ(res.status, 404);
    EXPECT_EQ(res.body, "404 page not found\n");
}

// A file from disk with a modification time, as downloads of stored files are served.
struct DiskFileCase {
    // The first header's value also labels the case in failure output, so the header that tells a
    // case apart belongs first.
    std::vector<std::pair<std::string_view, std::string_view>> headers;
    // The rows still spell out GET, because the values are given by position and the status comes
    // after the method.
    std::string method = "GET";
    int status;
    std::string body;
    std::string contentRange;
};

TEST(ServeContent, HonoursDateValidatorsAndRanges) {
    const std::time_t modified = 1740830400;  // Sat, 01 Mar 2025 12:00:00 GMT
    const std::string lastModified = "Sat, 01 Mar 2025 12:00:00 GMT";
    // The digits start at offset 9, after "%PDF-1.7 " with its space, and end at 18. So "bytes=9-"
    // yields all ten digits, and "bytes=-4" yields the last four, from 19 - 4 = 15 up to 18.
    const std::string content = "%PDF-1.7 0123456789";  // 19 bytes
    // A date equal to the modification time counts as unmodified and gives 304, while one second
    // earlier gives the whole file. All three HTTP date forms are understood, an unreadable date
    // is ignored, and so is If-Modified-Since on a POST. An If-None-Match that does not match also
    // switches off the date check, which alone would have given 304. A range guarded by an
    // If-Range date other than the file's falls back to the whole file.
    const std::vector<DiskFileCase> cases = {
        {{}, "GET", 200, content, ""},
        {{{"If-Modified-Since", lastModified}}, "GET", 304, "", ""},
        {{{"If-Modified-Since", "Sat, 01 Mar 2025 11:59:59 GMT"}}, "GET", 200, content, ""},
        {{{"If-Modified-Since", "Saturday, 01-Mar-25 12:00:00 GMT"}}, "GET", 304, "", ""},
        {{{"If-Modified-Since", "Sat Mar  1 12:00:00 2025"}}, "GET", 304, "", ""},
        {{{"If-Modified-Since", "garbage"}}, "GET", 200, content, ""},
        {{{"If-Modified-Since", lastModified}}, "POST", 200, content, ""},
        {{{"If-Unmodified-Since", "Fri, 28 Feb 2025 00:00:00 GMT"}}, "GET", 412, "", ""},
        {{{"If-None-Match", "*"}}, "GET", 304, "", ""},
        {{{"If-None-Match", "\"abc\""}, {"If-Modified-Since", lastModified}},
         "GET",
         200,
         content,
         ""},
        {{{"Range", "bytes=9-"}}, "GET", 206, "0123456789", "bytes 9-18/19"},
        {{{"Range", "bytes=-4"}}, "GET", 206, "6789", "bytes 15-18/19"},
        {{{"Range", "bytes=0-0,5-6"}}, "GET", 200, content, ""},  // several ranges: whole file
        {{{"Range", "bytes=19-"}}, "GET", 416, "invalid range: failed to overlap\n", "bytes */19"},
        {{{"Range", "bytes=x"}}, "GET", 416, "invalid range\n", ""},
        {{{"Range", "bytes=0-3"}, {"If-Range", lastModified}}, "GET", 206, "%PDF", "bytes 0-3/19"},
        {{{"Range", "bytes=0-3"}, {"If-Range", "Fri, 28 Feb 2025 00:00:00 GMT"}},
         "GET",
         200,
         content,
         ""},
        {{{"Range", "bytes=0-3"}}, "HEAD", 206, "", "bytes 0-3/19"},
    };
    for (const DiskFileCase& c : cases) {
        // Cases without headers need the check, since there is no first element to read.
        SCOPED_TRACE(c.method + " " + (c.headers.empty() ? "" : std::string(c.headers[0].second)));
        Request req = fakeRequest(c.method, "/api/receipts/x.pdf");
        for (auto [k, v] : c.headers)
            req.headers.add(k, std::string(v));
        Response res;
        serveContent(req, res, "x.pdf", modified, content);
        EXPECT_EQ(res.effectiveStatus(), c.status);
        EXPECT_EQ(res.body, c.body);
        EXPECT_EQ(res.headers.get("Content-Range").value_or(""), c.contentRange);
        // Holds for every row, the 304, 412 and 416 answers included.
        EXPECT_EQ(res.headers.get("Last-Modified"), lastModified);
        // Only answers that carry the file, or a HEAD for it, have the file's type. The 412 and
        // 416 rows are left unchecked, and a 304 must not name a type at all.
        if (c.status == 200 || c.status == 206) {
            EXPECT_EQ(res.headers.get("Content-Type"), "application/pdf");
        }
        if (c.status == 304) {
            EXPECT_FALSE(res.headers.has("Content-Type"));
        }
    }
}

TEST(ServeContent, SniffsUnknownExtensionsButKeepsACallersType) {
    Request req = fakeRequest("GET", "/f");
    Response sniffed;
    // The extension .bin settles nothing, so the type comes from the leading "%PDF-" bytes. No
    // modification time is passed, which the optional parameter allows.
    serveContent(req, sniffed, "receipt.bin", std::nullopt, "%PDF-1.4 rest");
    EXPECT_EQ(sniffed.headers.get("Content-Type"), "application/pdf");

    Response preset;
    // Set before the call, this type has to win over both the .pdf extension and the PDF bytes.
    preset.headers.set("Content-Type", "application/x-custom");
    serveContent(req, preset, "receipt.pdf", std::nullopt, "%PDF-1.4 rest");
    EXPECT_EQ(preset.headers.get("Content-Type"), "application/x-custom");
}

}  // namespace
}  // namespace kelvra::http
