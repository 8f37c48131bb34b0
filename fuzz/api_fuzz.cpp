// Fuzz target for the whole request handling behind the wire: the route table, path cleaning of
// the built-in client, session cookies and bearer headers, and the body of every endpoint, all
// served by the real router on an in-memory SQLite database with two users. The input is a small
// text request:
//   METHOD TARGET
//   Name: value            (any number of header lines; $admin, $member and $token in a value
//                           become the admin's and the member's session and the member's API token)
//
//   body
// Checks every answer: a status code of HTTP, no server error (but the one refusal the API gives
// as 500), header values without line breaks, JSON bodies that are strict JSON and errors of the
// form {"error": text}; without a credential no API route outside /auth/ answers with success, a
// member never passes the administrator routes, and
// a success outside the API is a file of the client as it is or a listing of its folders.
//
// Webhook tests and the routes that hash passwords are not sent: the first would deliver outside
// this process, the others cost a bcrypt hash per input. Webhooks created are removed after each
// input, so no event is ever delivered.
//
// The database keeps what earlier inputs stored (a fresh one every kInputsPerService inputs), so a
// failure may need the inputs before it: libFuzzer's -runs over the saved corpus replays them.
#include <fcntl.h>
#include <unistd.h>
#include <boost/asio/buffer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/json/parse.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "app/router.h"
#include "auth/session_token.h"
#include "db/db.h"
#include "db/users.h"
#include "fuzz_seeds.h"
#include "handlers/routes.h"
#include "http/client_files.h"
#include "http/limits.h"
#include "http/request_parser.h"
#include "http/wire.h"
#include "ratelimit/rate_limiter.h"
#include "util/background_work.h"
#include "util/bcrypt.h"
#include "util/time.h"
#include "webhooks/delivery.h"

namespace {

using kelvra::fuzz::require;
namespace http = kelvra::http;
namespace db = kelvra::db;

constexpr std::string_view kSecret = "fuzz-session-secret";
// A fresh service after this many inputs keeps the database small and its content varied.
constexpr int kInputsPerService = 500;

class FixedBody : public http::BodySource {
  public:
    explicit FixedBody(std::string body) : body_(std::move(body)) {}
    std::expected<std::string, http::BodyError> readAll(std::size_t limit) override {
        if (body_.size() > limit)
            return std::unexpected(http::BodyError::TooLarge);
        return body_;
    }

  private:
    std::string body_;
};

std::filesystem::path makeReceiptsDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvra-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a receipts directory");
    return pattern;
}

// The service with its two users and the member's API token.
class Service {
  public:
    Service()
        : receiptsDir_(makeReceiptsDir()),
          db_(openDatabase()),
          background_(pool_.get_executor()),
          api_(kelvra::handlers::ApiOptions{.db = *db_,
                                            .limiter = limiter_,
                                            .background = background_,
                                            .deliveries = deliveries_,
                                            .receiptsDir = receiptsDir_.string(),
                                            .secret = std::string(kSecret)}),
          handler_(kelvra::app::buildRouter(api_, false).handler()) {
        admin_ = sessionOf(createUser("admin", true));
        member_ = sessionOf(createUser("member", false));
        token_ = createToken();
    }
    ~Service() {
        background_.drain();
        pool_.join();
        std::error_code ec;
        std::filesystem::remove_all(receiptsDir_, ec);
    }

    const std::string& admin() const { return admin_; }
    const std::string& member() const { return member_; }
    const std::string& token() const { return token_; }

    http::Response serve(http::Request& req) {
        http::Response res;
        handler_(req, res);
        background_.drain();
        if (!db_->exec("DELETE FROM webhooks"))
            throw std::runtime_error("cannot remove webhooks");
        return res;
    }

  private:
    static std::unique_ptr<db::DB> openDatabase() {
        auto opened = db::initDB(":memory:", "sqlite");
        if (!opened)
            throw std::runtime_error(opened.error().message);
        return std::move(*opened);
    }

    db::User createUser(const std::string& name, bool admin) {
        auto hash = kelvra::bcrypt::hash("password123", kelvra::bcrypt::kMinCost);
        auto user = hash ? db::CreateUser(*db_, name, *hash, admin) : std::unexpected(hash.error());
        if (!user)
            throw std::runtime_error(user.error().message);
        return *user;
    }

    static std::string sessionOf(const db::User& user) {
        return kelvra::auth::newSession(
            {user.ID, user.IsAdmin, kelvra::unixNow() + kelvra::auth::kSessionLifetimeSeconds},
            kSecret);
    }

    std::string createToken() {
        http::Request req;
        req.method = "POST";
        req.target = req.path = "/api/auth/tokens";
        req.headers.add("Cookie", "_kelvra=" + member_);
        FixedBody body(R"({"name":"fuzz"})");
        req.bodySource = &body;
        const auto res = serve(req);
        const auto value = boost::json::parse(res.body);
        return std::string(value.at("plaintext").as_string());
    }

    std::filesystem::path receiptsDir_;
    std::unique_ptr<db::DB> db_;
    // No thread runs the delivery loop: no input leaves a webhook behind to deliver to.
    kelvra::webhooks::DeliveryLoop deliveries_;
    kelvra::ratelimit::RateLimiter limiter_;
    boost::asio::thread_pool pool_{2};
    kelvra::BackgroundWork background_;
    kelvra::handlers::Api api_;
    http::Handler handler_;
    std::string admin_;
    std::string member_;
    std::string token_;
};

struct Credentials {
    bool admin = false;
    bool member = false;  // the member's session or API token
};

std::string substitute(std::string value, const Service& service, Credentials& used) {
    const std::pair<std::string_view, const std::string*> names[] = {
        {"$admin", &service.admin()}, {"$member", &service.member()}, {"$token", &service.token()}};
    for (const auto& [name, replacement] : names) {
        for (auto at = value.find(name); at != std::string::npos;
             at = value.find(name, at + replacement->size())) {
            value.replace(at, name.size(), *replacement);
            (name == "$admin" ? used.admin : used.member) = true;
        }
    }
    return value;
}

std::string_view takeLine(std::string_view& text) {
    const auto end = text.find('\n');
    const auto line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return line;
}

// Requests this target never sends (see the header comment).
bool excluded(const http::Request& req) {
    const auto has = [&](std::string_view part) {
        return req.path.find(part) != std::string::npos;
    };
    if (has("/test"))
        return true;
    if (req.method == "POST")
        return has("/auth/login") || has("/auth/setup") || has("/users");
    return req.method == "PATCH" && has("/auth/password");
}

// The request line and header lines as they would arrive, read by the server's own parser, so
// the request holds only what the wire lets through (no control bytes in the target, header names
// that are tokens).
std::optional<http::Request> parseInput(std::string_view text, const Service& service,
                                        Credentials& used) {
    const auto requestLine = takeLine(text);
    if (requestLine.find('\r') != std::string_view::npos)
        return std::nullopt;
    std::string head = std::string(requestLine) + " HTTP/1.1\r\n";
    for (auto line = takeLine(text); !line.empty(); line = takeLine(text)) {
        if (line.find('\r') != std::string_view::npos)
            return std::nullopt;
        head += substitute(std::string(line), service, used) + "\r\n";
    }
    head += "\r\n";

    http::RequestParser parser;
    parser.header_limit(static_cast<std::uint32_t>(http::kHeaderLimit));
    boost::beast::error_code ec;
    parser.put(boost::asio::buffer(head), ec);
    if (ec || !parser.is_header_done())
        return std::nullopt;
    http::Request req = std::move(parser.request());
    const auto target = http::parseTarget(req.target);
    if (!target)
        return std::nullopt;
    req.path = target->path;
    req.rawQuery = target->rawQuery;
    req.version = "HTTP/1.1";
    req.remoteAddr = "127.0.0.1:40000";
    if (excluded(req))
        return std::nullopt;
    return req;
}

bool isApiPath(std::string_view path) {
    return path == "/api" || path.starts_with("/api/");
}

// A file of the client as it is, or the listing of one of its folders.
bool isClientContent(std::string_view body) {
    if (body.starts_with("<pre>\n") && body.ends_with("</pre>\n"))
        return true;
    for (const auto& file : http::clientFiles()) {
        if (file.data == body)
            return true;
    }
    return false;
}

void checkJson(const http::Response& res) {
    boost::json::parse_options strict;
    strict.max_depth = 64;
    boost::system::error_code ec;
    const auto value = boost::json::parse(res.body, ec, {}, strict);
    require(!ec);
    if (res.effectiveStatus() >= 400) {
        require(value.is_object() && value.as_object().size() == 1);
        const auto* error = value.as_object().if_contains("error");
        require(error != nullptr && error->is_string() && !error->as_string().empty());
    }
}

// The one server error the API gives by design: the database refuses to delete a user who still
// owns tasks.
bool isRefusedUserDeletion(const http::Request& req, const http::Response& res) {
    boost::system::error_code ec;
    const auto body = boost::json::parse(res.body, ec);
    return req.method == "DELETE" && req.path.find("/users/") != std::string::npos && !ec &&
           body == boost::json::parse(R"({"error":"failed to delete user"})");
}

void checkAnswer(const http::Request& req, const http::Response& res, const Credentials& used) {
    const int status = res.effectiveStatus();
    require(status >= 100 && status <= 599);
    require(status != 500 || isRefusedUserDeletion(req, res));
    for (const auto& [name, value] : res.headers.entries())
        require(value.find_first_of("\r\n") == std::string::npos);
    const auto type = res.headers.get("Content-Type");
    if (type && type->starts_with("application/json"))
        checkJson(res);
    const bool success = status >= 200 && status <= 299;
    if (!success)
        return;
    if (!isApiPath(req.path)) {
        require(status != 200 || req.method == "HEAD" || isClientContent(res.body));
        return;
    }
    if (!used.admin && !used.member)
        require(req.path.find("/auth/") != std::string::npos);
    if (!used.admin)
        require(req.path.find("/users") == std::string::npos &&
                req.path.find("/audit-logs") == std::string::npos);
}

std::unique_ptr<Service> service;
int inputsServed = 0;

}  // namespace

namespace kelvra::fuzz {

Seeds seeds() {
    const std::string form =
        "Content-Type: multipart/form-data; boundary=B\n\n--B\r\nContent-Disposition: form-data; "
        "name=\"file\"; filename=\"";
    return {{"POST /api/tasks\nCookie: _kelvra=$member\n\n{\"title\":\"Rent\",\"type\":\"bill\","
             "\"metadata\":{\"amount\":\"12.50\"},\"start_date\":\"2024-01\",\"interval\":3}",
             "PUT /api/v1/tasks/1\nCookie: _kelvra=$member\n\n{\"title\":\"Gym\",\"end_date\":"
             "\"2025-12\",\"description\":\"x\"}",
             "POST /api/completions/toggle\nAuthorization: Bearer $token\n\n{\"task_id\":1,"
             "\"month\":\"2024-03\"}",
             "POST /api/completions/skip\nCookie: _kelvra=$member\n\n{\"task_id\":1,\"month\":"
             "\"2024-04\"}",
             "PATCH /api/completions/1/2024-03\nCookie: _kelvra=$member\n\n{\"amount\":\"0x1p3\","
             "\"note\":\"paid\"}",
             "POST /api/completions/1/2024-03/receipt\nCookie: _kelvra=$member\n" + form +
                 "r.pdf\"\r\nContent-Type: application/pdf\r\n\r\n%PDF-1.4 x\r\n--B--\r\n",
             "POST /api/import/completions.csv\nCookie: _kelvra=$member\n" + form +
                 "c.csv\"\r\n\r\nTitle,Type,Month,Status,Amount,Has Receipt\nRent,bill,2024-01,"
                 "completed,5,no\r\n--B--\r\n",
             "PUT /api/settings\nCookie: _kelvra=$admin\n\n{\"currency\":\"EUR\",\"date_format\":"
             "\"iso\",\"fiscal_year_start\":\"4\",\"completed_last\":\"true\"}",
             "POST /api/auth/tokens\nCookie: _kelvra=$admin\n\n{\"name\":\"ci\"}",
             "POST /api/webhooks\nCookie: _kelvra=$member\n\n{\"url\":\"http://127.0.0.1:9/h\","
             "\"events\":[\"task.completed\"],\"secret\":\"s\"}",
             "DELETE /api/users/2\nCookie: _kelvra=$admin\n\n",
             "GET /api/report?year=2024\nCookie: _kelvra=$member\n\n",
             "GET /api/export/completions.csv\nAuthorization: Bearer $token\n\n",
             "GET /api/receipts/..%2f..%2fetc%2fpasswd\nCookie: _kelvra=$member\n\n",
             "GET /api/audit-logs\nCookie: _kelvra=$member\n\n",
             "GET /api/tasks\nCookie: _kelvra=eyJ1aWQiOjF9.AAAA\n\n",
             "GET /assets/../index.html\n\n", "HEAD /%2e%2e/\n\n", "POST /api/auth/logout\n\n"},
            {"$admin", "$member", "$token", "Cookie: _kelvra=", "Authorization: Bearer ", "\n\n",
             "/api/", "/api/v1/", "tasks", "completions", "\"title\":", "\"month\":",
             "\"task_id\":", "\"amount\":", "2024-01", "null", "%2f", "/../"}};
}

}  // namespace kelvra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!service) {
        // The request log writes a line per input to standard output; the fuzzer reports on
        // standard error.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0 && ::dup2(null, STDOUT_FILENO) >= 0)
            ::close(null);
    }
    if (!service || inputsServed == kInputsPerService) {
        service.reset();
        service = std::make_unique<Service>();
        inputsServed = 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Credentials used;
    auto req = parseInput(text, *service, used);
    if (!req)
        return 0;
    const auto headerEnd = text.find("\n\n");
    FixedBody body(
        std::string(headerEnd == std::string_view::npos ? "" : text.substr(headerEnd + 2)));
    req->bodySource = &body;
    ++inputsServed;
    const auto res = service->serve(*req);
    checkAnswer(*req, res, used);
    return 0;
}
