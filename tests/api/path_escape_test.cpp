// Paths that try to leave their directory: "..", escaped slashes and dots, backslashes and NUL
// against the client files, the receipt download and the receipt upload. No file outside its
// directory is ever served, written or removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "auth_helpers.h"

namespace kelvra::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The explicit length of 16 is needed because the bytes contain NULs, at which the plain literal
// would end.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
// A file of the receipt form that lies beside the receipts directory, not in it.
const std::string kOutsideName = "0f8fad5b-d9cb-469f-a165-70867728950e.pdf";
// The download test searches the answers for a phrase of this text, so the wording here and the
// search there have to change together.
const std::string kOutsideBytes = "%PDF-1.4 outside the receipts directory";

// Plain text with a newline, unlike the JSON errors of the receipt routes, so a test can tell
// which layer refused the path.
std::string invalidPath() {
    return "invalid URL path\n";
}

// Sends the request line as given, bytes the ordinary client would refuse or escape included.
HttpResponse rawGet(unsigned short port, const std::string& target, const HeaderList& headers) {
    // The target goes into the request line unchanged, NUL bytes included, as long as the caller
    // passes a string that carries its length. The last header and the blank line are added here,
    // so `headers` holds only the extra ones.
    HttpClient client(port);
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [name, value] : headers)
        request += name + ": " + value + "\r\n";
    client.sendRaw(request + "Connection: close\r\n\r\n");
    return client.readResponse();
}

// The members are initialised in the order they are declared: the user needs the app and the auth
// headers need the user. Reordering them would use an object before it exists.
class PathEscape : public ::testing::Test {
  protected:
    TestApp app;
    db::User user = app.createUser("alice");
    HeaderList auth = app.as(user);
    std::int64_t task = 0;

    void SetUp() override {
        // The temporary stream is destroyed at the end of the statement, so the file is flushed
        // and closed before any request runs.
        std::ofstream(app.dataDir() / kOutsideName, std::ios::binary) << kOutsideBytes;
        auto created = app.call("POST", "/api/tasks", R"({"title":"rent"})", auth);
        task = integerOf(parseJson(created.body).at("id"));
        // The user's own completion names the outside file, as a doctored history could.
        ASSERT_TRUE(app.db().exec(app.db().q("INSERT INTO completions (task_id, month, "
                                             "completed_at, receipt_file) VALUES (?, ?, ?, ?)"),
                                  {task, "2025-03"s, "2025-03-01T00:00:00Z"s, kOutsideName}));
    }

    // Files anywhere under the data directory, as paths relative to it.
    std::vector<std::string> filesOnDisk() const {
        // The recursive walk also yields directories, which is why "receipts" itself appears in
        // the expected lists.
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(app.dataDir()))
            names.push_back(fs::relative(entry.path(), app.dataDir()).generic_string());
        // Directory iteration has no defined order, so the names are sorted to make them
        // comparable with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(PathEscape, ClientFilesNeverLeaveTheEmbeddedTree) {
    // Serves as the reference for paths that fall back to the client's index page. The check for
    // "<html" makes sure it is a real page, so that two equal error texts cannot pass as a match.
    const std::string index = app.call("GET", "/").body;
    ASSERT_NE(index.find("<html"), std::string::npos);
    struct Case {
        std::string target;
        int status;
        std::string body;  // empty: the index page
    };
    // Paths are expected to be decoded exactly once and then refused if any segment is "..", with
    // a backslash separating segments as a slash does. "/..%2f" becomes "/../" and gets 400, while
    // "/%252e%252e" becomes the literal name "%2e%2e" and gets the index. A NUL does not hide the
    // ".." that follows it, and "/manifest.json%00" is not taken for the manifest.
    const std::vector<Case> cases = {
        {"/../../etc/passwd", 400, invalidPath()},
        {"/..%2f..%2fetc%2fpasswd", 400, invalidPath()},
        {"/%2e%2e/%2e%2e/etc/passwd", 400, invalidPath()},
        {"/%2E%2E%2F%2E%2E%2Fetc%2Fpasswd", 400, invalidPath()},
        {"/assets/..%5c..%5c..%5cetc%5cpasswd", 400, invalidPath()},
        {"/assets/..\\..\\..\\etc\\passwd", 400, invalidPath()},
        {"/.%2e/.%2e/etc/passwd", 400, invalidPath()},
        {"/%252e%252e/%252e%252e/etc/passwd", 200, ""},
        {"/manifest.json%00", 200, ""},
        {"/%00/../../etc/passwd", 400, invalidPath()},
        {"/assets%2f..%2f..%2f..%2fetc%2fpasswd", 400, invalidPath()},
        {"//etc/passwd", 200, ""},
        {"/%5c%5c127.0.0.1%5cshare", 200, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto res = rawGet(app.port(), c.target, {});
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.body, c.body.empty() ? index : c.body);
    }
    // A NUL byte in the request line itself is no HTTP at all.
    EXPECT_EQ(rawGet(app.port(), "/assets/\0../../etc/passwd"s, {}).status, 400);
}

TEST_F(PathEscape, ReceiptDownloadsServeOnlyTheReceiptsDirectory) {
    struct Case {
        std::string target;
        int status;
        std::string body;
    };
    const std::string invalidName = errorBody("invalid filename");
    // The same text is expected where no route matches and where a well-formed, recorded name has
    // no file in the receipts directory, as in the first case.
    const std::string unrouted = "404 page not found\n";
    // An escaped slash is expected to split the path, so those targets match no route and get 404.
    // A backslash, a NUL or a bare ".." stays within the name, reaches the name check and gets
    // 400.
    const std::vector<Case> cases = {
        // Recorded for the user, but not in the receipts directory.
        {"/api/receipts/" + kOutsideName, 404, unrouted},
        {"/api/receipts/..%2f" + kOutsideName, 404, unrouted},
        {"/api/receipts/%2e%2e%2f" + kOutsideName, 404, unrouted},
        {"/api/receipts/..%5c" + kOutsideName, 400, invalidName},
        {"/api/receipts/..\\" + kOutsideName, 400, invalidName},
        {"/api/receipts/%2e%2e", 400, invalidName},
        {"/api/receipts/..", 400, invalidName},
        {"/api/receipts/" + kOutsideName + "%00", 400, invalidName},
        {"/api/receipts/" + kOutsideName + "%00.png", 400, invalidName},
        {"/api/receipts/%00" + kOutsideName, 400, invalidName},
        {"/api/receipts/" + kOutsideName + "%2f", 404, unrouted},
        {"/api/receipts/" + kOutsideName + "/", 404, unrouted},
        {"/api/v1/receipts/..%2f..%2f" + kOutsideName, 404, unrouted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto res = rawGet(app.port(), c.target, auth);
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.body, c.body);
        // Names the actual harm if a case fails: the content of the outside file reached the
        // client.
        EXPECT_EQ(res.body.find("outside the receipts"), std::string::npos);
    }
}

TEST_F(PathEscape, UploadedFileNamesLendOnlyTheirExtension) {
    // A receipt can only be attached to a month marked as done, so 2025-04 is ticked before the
    // uploads.
    ASSERT_EQ(app.call("POST", "/api/completions/toggle",
                       "{\"task_id\":" + std::to_string(task) + ",\"month\":\"2025-04\"}", auth)
                  .status,
              200);
    // The name with a NUL needs the s suffix, or it would shrink to a harmless "escape.png".
    const std::vector<std::string> hostileNames = {
        "../../../escape.png",    "..\\..\\escape.png", "/tmp/escape.png",
        "%2e%2e%2fescape.png",    "escape.png\0.pdf"s,  "..",
        "receipts/../escape.png",
    };
    // Some other program may have left such a file in /tmp, so the test compares the state before
    // and after instead of demanding that it is absent.
    const bool tmpHadIt = fs::exists("/tmp/escape.png");
    const std::string path = "/api/completions/" + std::to_string(task) + "/2025-04/receipt";
    for (const std::string& name : hostileNames) {
        SCOPED_TRACE(name);
        // The form is put together by hand so that the file name reaches the server byte for byte,
        // without quoting or cleaning.
        const std::string form =
            "--XB\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
            "\"\r\nContent-Type: image/png\r\n\r\n" + kPng + "\r\n--XB--\r\n";
        auto res = app.call("POST", path, form,
                            with(auth, {{"Content-Type", "multipart/form-data; boundary=XB"}}));
        // ".." has no usable extension and is refused, so there is no stored name to look up. The
        // name after it shows that uploads still work following the refusal.
        if (name == "..") {
            EXPECT_EQ(res.status, 400);
            EXPECT_EQ(res.body, errorBody("unsupported file type (pdf, jpg, png, webp, gif)"));
            continue;
        }
        EXPECT_EQ(res.status, 200) << res.body;
        const std::string stored = textOf(parseJson(res.body).at("receipt_file"));
        EXPECT_TRUE(fs::exists(fs::path(app.receiptsDir()) / stored)) << stored;
        // All uploads go to the same completion, so each replaces the one before and just one
        // receipt may remain. The list is written in sorted order, as filesOnDisk returns it.
        const std::vector<std::string> expected = {kOutsideName, "receipts", "receipts/" + stored};
        EXPECT_EQ(filesOnDisk(), expected);
    }
    EXPECT_EQ(fs::exists("/tmp/escape.png"), tmpHadIt);

    // Removing the receipt of the outside name leaves the outside file alone.
    auto removed = app.call(
        "DELETE", "/api/completions/" + std::to_string(task) + "/2025-03/receipt", {}, auth);
    EXPECT_EQ(removed.status, 200) << removed.body;
    // The completion of 2025-03 was seeded with the outside name, so a removal that simply joined
    // names to a directory or searched the data directory could have hit this file.
    EXPECT_TRUE(fs::exists(app.dataDir() / kOutsideName));
}

}  // namespace
}  // namespace kelvra::test
