/*
 * Checks how handlers' results and errors become JSON responses. Each test passes a fresh response
 * to a writer, then inspects status, headers and body. Where logging matters, stderr is captured
 * around the call, since the cause of a failure belongs in the log and not in the body sent to the
 * client.
 */
#include "http/json_response.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kelvra::http {
namespace {

using testing::MatchesRegex;

// Every log line starts with the local date and time.
constexpr const char* kStamp = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

// Comparing the full list of values, not just the first, catches a second Content-Type added
// beside an existing one.
void expectJsonContentType(const Response& res) {
    EXPECT_EQ(res.headers.values("Content-Type"),
              std::vector<std::string_view>{"application/json"});
}

TEST(Respond, WriteErrorSendsTheEnvelope) {
    struct Case {
        std::string message;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"task not found", 404, "{\"error\":\"task not found\"}\n"},
        {"bad <b>input</b>", 400, "{\"error\":\"bad \\u003cb\\u003einput\\u003c/b\\u003e\"}\n"},
    };
    for (const auto& c : cases) {
        http::Response res;
        // An earlier type, which the error must replace.
        res.headers.set("Content-Type", "text/plain");
        writeError(res, c.message, c.status);
        EXPECT_EQ(res.status, c.status);
        expectJsonContentType(res);
        EXPECT_EQ(res.body, c.body);
    }
}

TEST(Respond, WriteJsonAnswers200AndCreated201) {
    const std::map<std::string, std::string> settings{{"currency", "EUR"}, {"color_mode", "dark"}};
    // The keys come out sorted because std::map iterates in key order, although "currency" is
    // listed first.
    const std::string expected = "{\"color_mode\":\"dark\",\"currency\":\"EUR\"}\n";

    http::Response ok;
    writeJSON(ok, settings);
    EXPECT_EQ(ok.effectiveStatus(), 200);
    expectJsonContentType(ok);
    EXPECT_EQ(ok.body, expected);

    http::Response created;
    writeJSONCreated(created, settings);
    EXPECT_EQ(created.status, 201);
    expectJsonContentType(created);
    EXPECT_EQ(created.body, expected);
}

TEST(Respond, WriteServerErrorLogsTheCauseButHidesIt) {
    http::Response res;
    testing::internal::CaptureStderr();
    writeServerError(res, "failed to get settings", Error{"query settings: disk I/O error"});
    const std::string log = testing::internal::GetCapturedStderr();
    // MatchesRegex must match the entire text, so an extra log line would fail here.
    EXPECT_THAT(log,
                MatchesRegex(std::string(kStamp) +
                             "error: failed to get settings: query settings: disk I/O error\n"));
    EXPECT_EQ(res.status, 500);
    expectJsonContentType(res);
    EXPECT_EQ(res.body, "{\"error\":\"failed to get settings\"}\n");
}

TEST(Respond, AWriteForAVanishedUserAnswersUnauthorized) {
    http::Response res;
    testing::internal::CaptureStderr();
    // The error kind has to survive wrap(): MissingReference selects 401 in place of 500, and
    // nothing is logged.
    writeServerError(
        res, "failed to create task",
        wrap("create task", Error{"FOREIGN KEY constraint failed", ErrorKind::MissingReference}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(res.status, 401);
    EXPECT_EQ(res.body, "{\"error\":\"unauthorized\"}\n");
}

// Emits malformed raw JSON to force the encoder to fail.
struct BadRaw {
    void toJson(json::Writer& w) const { w.raw("{oops"); }
};

TEST(Respond, EncodingFailureIsLoggedAndNothingWritten) {
    http::Response ok;
    http::Response created;
    testing::internal::CaptureStderr();
    writeJSON(ok, BadRaw{});
    writeJSONCreated(created, BadRaw{});
    const std::string log = testing::internal::GetCapturedStderr();
    // The {2} asks for exactly one line from each of the two calls.
    EXPECT_THAT(log, MatchesRegex(std::string("(") + kStamp +
                                  "writeJSON: encode error: invalid raw JSON: [^\n]+\n){2}"));
    EXPECT_EQ(ok.status, 0);  // sent as 200
    EXPECT_EQ(ok.body, "");
    // The 201 stays set even though encoding failed.
    EXPECT_EQ(created.status, 201);
    EXPECT_EQ(created.body, "");
    expectJsonContentType(ok);
}

}  // namespace
}  // namespace kelvra::http
