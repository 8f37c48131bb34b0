// Requests over the server's bounds, against the whole service: oversized header sections and
// bodies get their refusal, nothing is stored, and the service goes on answering.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "auth_helpers.h"
#include "db_snapshot.h"

namespace kelvra::test {
namespace {

using namespace std::chrono_literals;

// Works out to 1,052,672 bytes, counted over the request line and the header fields together.
constexpr std::size_t kHeaderLimit = (std::size_t{1} << 20) + 4096;
constexpr std::size_t kJsonBodyLimit = std::size_t{1} << 20;
// Works out to 1,049,600 bytes for the whole multipart body, so the framing around the CSV counts
// as well.
constexpr std::size_t kImportLimit = (std::size_t{1} << 20) + 1024;

// Uses only the first header of the list, which therefore must not be empty. The name is taken
// from the list too, so a caller can pass any header, as the login case does.
std::string cookieLine(const HeaderList& auth) {
    return auth.front().first + ": " + auth.front().second + "\r\n";
}

// The status line and body of the one answer to a raw request.
std::pair<int, std::string> sendRaw(unsigned short port, const std::string& request) {
    // Each call opens its own connection, so a connection the server closes after a refusal cannot
    // affect the next case.
    HttpClient client(port, 20s);
    client.sendRaw(request);
    auto res = client.readResponse();
    return {res.status, res.body};
}

// `headers` is either empty or complete lines that each end in CRLF, because Content-Length
// follows directly. The length is taken from the body, so these requests are well formed and only
// their size can be the reason for a refusal.
std::string post(const std::string& path, const HeaderList& auth, const std::string& headers,
                 const std::string& body) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + cookieLine(auth) + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Header fields of 100-byte values, `size` bytes or a little more in all.
std::string manyFields(std::size_t size) {
    // The first line is "X-F0: " plus 100 bytes plus CRLF, 108 bytes in all. The loop ends with
    // the line that reaches `size`, so the result overshoots by less than one line. The counter
    // gives each field a different name.
    std::string fields;
    for (int i = 0; fields.size() < size; ++i)
        fields += "X-F" + std::to_string(i) + ": " + std::string(100, 'f') + "\r\n";
    return fields;
}

// The head is 30 bytes and the tail 2, so a size of 1,048,577 gets 1,048,545 filler bytes. A size
// below 32 would wrap the unsigned subtraction.
std::string jsonOfSize(std::size_t size) {
    const std::string head = "{\"title\":\"big\",\"description\":\"";
    return head + std::string(size - head.size() - 2, 'd') + "\"}";
}

TEST(OversizedRequests, AreRefusedClearlyAndTheServiceKeepsServing) {
    TestApp app;
    const db::User user = app.createUser("alice");
    const HeaderList auth = app.as(user);
    const std::string csvHead =
        "--XB\r\nContent-Disposition: form-data; name=\"file\"; filename=\"h.csv\"\r\n\r\n"
        "Title,Type,Month,Status,Amount,Has Receipt\n";
    const std::string csvRow = "t,bill,2025-01,completed,1,no\n";
    // Rows of 30 bytes are added until the text reaches the limit. The closing boundary then adds
    // 10 more bytes, so the finished body is over the limit wherever the last row ends.
    std::string bigCsv = csvHead;
    while (bigCsv.size() < kImportLimit)
        bigCsv += csvRow;
    bigCsv += "\r\n--XB--\r\n";
    const std::string form = "Content-Type: multipart/form-data; boundary=XB\r\n";

    // An empty `body` means that only the status is compared.
    struct Case {
        std::string name, request;
        int status;
        std::string body;
    };
    // The sizes are picked so that one bound is hit at a time. In the combined case the query is
    // 526,336 bytes and the fields at least 527,360: each fits alone, the sum does not. The 64 KiB
    // credentials stay within the section limit and so get a 401, not a 431. The chunked body
    // sends exactly 1,048,576 spaces and then one more byte. The login body is far below the
    // general JSON limit, so its refusal comes from a smaller cap.
    const std::vector<Case> cases = {
        {"one header field over the section limit",
         "GET /api/auth/me HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " +
             std::string(kHeaderLimit, 'a') + "\r\n\r\n",
         431, ""},
        {"many small fields over the section limit",
         "GET /api/auth/me HTTP/1.1\r\nHost: 127.0.0.1\r\n" + manyFields(kHeaderLimit + 16 * 1024) +
             "\r\n",
         431, ""},
        // The section is the request line and the fields together, not each on its own.
        {"long request line and fields, together over the section limit",
         "GET /api/auth/me?" + std::string(kHeaderLimit / 2, 'q') +
             " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + manyFields(kHeaderLimit / 2 + 1024) + "\r\n",
         431, ""},
        {"request target over the section limit",
         "GET /api/tasks?month=" + std::string(kHeaderLimit, '1') +
             " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
         431, ""},
        {"session cookie far over any real one",
         "GET /api/auth/me HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: _kelvra=" +
             std::string(64 * 1024, 'c') + "\r\n\r\n",
         401, errorBody("unauthorized")},
        {"bearer token far over any real one",
         "GET /api/auth/me HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer kv_" +
             std::string(64 * 1024, 't') + "\r\n\r\n",
         401, errorBody("unauthorized")},
        {"JSON body one byte over its route's limit",
         post("/api/tasks", auth, "", jsonOfSize(kJsonBodyLimit + 1)), 400,
         errorBody("invalid body")},
        {"JSON body far over its limit, announced but not sent",
         "POST /api/tasks HTTP/1.1\r\nHost: 127.0.0.1\r\n" + cookieLine(auth) +
             "Content-Length: 53687091200\r\n\r\n{\"title\":",
         400, errorBody("invalid body")},
        {"chunked JSON body growing over its limit",
         "POST /api/tasks HTTP/1.1\r\nHost: 127.0.0.1\r\n" + cookieLine(auth) +
             "Transfer-Encoding: chunked\r\n\r\n100000\r\n" + std::string(0x100000, ' ') +
             "\r\n1\r\n{\r\n0\r\n\r\n",
         400, errorBody("invalid body")},
        {"content length beyond 64 bits",
         "POST /api/tasks HTTP/1.1\r\nHost: 127.0.0.1\r\n" + cookieLine(auth) +
             "Content-Length: 184467440737095516160\r\n\r\n",
         400, ""},
        {"login body over its own cap",
         post("/api/auth/login", {{"X-None", "-"}}, "",
              "{\"username\":\"alice\",\"password\":\"" + std::string(5000, 'p') + "\"}"),
         400, errorBody("invalid body")},
        {"CSV import over its limit", post("/api/import/completions.csv", auth, form, bigCsv), 400,
         errorBody("file too large (max 1 MB)")},
    };
    // Taken after the setup and before the first request. Both tables are compared as text at the
    // end, so an added, changed or deleted row would show.
    const std::string before = rowsAsText(app.db(), "SELECT * FROM tasks") +
                               rowsAsText(app.db(), "SELECT * FROM completions");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case that announces 50 GiB sends only the start of its JSON. An answer can arrive
        // only if the server refuses on the announced length instead of waiting for the rest.
        auto [status, body] = sendRaw(app.port(), c.request);
        EXPECT_EQ(status, c.status);
        if (!c.body.empty()) {
            EXPECT_EQ(body, c.body);
        }
        // The service still answers, on a fresh connection.
        EXPECT_EQ(app.call("GET", "/api/auth/me", {}, auth).status, 200);
    }
    EXPECT_EQ(rowsAsText(app.db(), "SELECT * FROM tasks") +
                  rowsAsText(app.db(), "SELECT * FROM completions"),
              before);

    // The largest accepted JSON body is stored whole.
    auto largest = app.call("POST", "/api/tasks",
                            R"({"title":"big","description":")" + std::string(5000, 'd') + "\"" +
                                std::string(kJsonBodyLimit - 5032, ' ') + "}",
                            auth);
    // The body is 30 bytes of head, 5000 of description, 1,043,544 spaces and the two closing
    // characters: exactly 1,048,576. The padding is whitespace outside the string, so the
    // description itself stays at 5000 characters. A failure prints only the start of the answer.
    EXPECT_EQ(largest.status, 201) << largest.body.substr(0, 200);
}

}  // namespace
}  // namespace kelvra::test
