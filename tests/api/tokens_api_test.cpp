// API tokens: issuing, listing, use, revocation.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "auth_helpers.h"
#include "util/time.h"

namespace kelvra::test {
namespace {

// Exercises the token endpoints over HTTP and compares statuses and bodies with exact expected
// text. The tests each build their own TestApp, so rows are not shared and the first token made is
// expected to have id 1. Requests authenticate in two ways: a session cookie from app.as(user)
// manages tokens, while bearer(text) proves that a token itself works. The pattern here checks
// only the form of a timestamp, so tests that care about the moment compare it separately.
const std::regex kTimestamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");

// An answer that is not an array becomes an empty list, so a caller's size check fails instead of
// as_array() throwing.
boost::json::array listTokens(TestApp& app, const HeaderList& auth) {
    auto res = app.call("GET", "/api/auth/tokens", {}, auth);
    EXPECT_EQ(res.status, 200) << res.body;
    auto value = parseJson(res.body);
    return value.is_array() ? value.as_array() : boost::json::array{};
}

// Needed for multi-byte characters, since std::string(n, c) can repeat only a single byte.
std::string repeat(std::string_view part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

TEST(Tokens, CreatedTokenHasTheFormatAndAuthenticates) {
    TestApp app;
    auto user = app.createUser("kate");
    auto res = app.call("POST", "/api/v1/auth/tokens", R"({"name":"ci <job>"})", app.as(user));
    ASSERT_EQ(res.status, 201) << res.body;
    auto created = parseJson(res.body).as_object();
    const std::string text = tokenText(created);
    // regex_match must cover the whole text, so the token is exactly 3 + 43 = 46 characters long.
    EXPECT_TRUE(std::regex_match(text, std::regex("kv_[A-Za-z0-9_-]{43}"))) << text;

    // The answer is {"plaintext":...,"token":{...}} with no last_used_at and no digest.
    const auto& token = created.at("token").as_object();
    const std::string expectedStart = "{\"plaintext\":\"" + text + "\",\"token\":{\"id\":1," +
                                      "\"user_id\":" + std::to_string(user.ID) +
                                      ",\"name\":\"ci \\u003cjob\\u003e\",\"created_at\":\"";
    // Only the creation time varies, so the body is pinned on both sides of it. The ending also
    // shows that no field follows created_at.
    EXPECT_TRUE(res.body.starts_with(expectedStart)) << res.body;
    EXPECT_TRUE(res.body.ends_with("\"}}\n")) << res.body;
    EXPECT_TRUE(std::regex_match(std::string(token.at("created_at").as_string()), kTimestamp));
    EXPECT_EQ(token.size(), 4u);

    // No cookie is sent here, so the 200 rests on the token alone.
    auto me = app.call("GET", "/api/auth/me", {}, bearer(text));
    EXPECT_EQ(me.status, 200);
    EXPECT_EQ(me.body, "{\"id\":1,\"is_admin\":false,\"username\":\"kate\"}\n");
    // A different token from the same source is never equal.
    EXPECT_NE(tokenText(createToken(app, app.as(user))), text);
}

TEST(Tokens, ListedNewestFirstWithLastUseOnlyAfterUse) {
    TestApp app;
    auto user = app.createUser("leo");
    auto other = app.createUser("mia");
    const HeaderList auth = app.as(user);
    EXPECT_EQ(app.call("GET", "/api/auth/tokens", {}, auth).body, "[]\n");

    const std::string older = tokenText(createToken(app, auth, "older"));
    // Timestamps have whole-second precision, so two tokens made in quick succession could tie.
    // Moving this one back makes the newest-first order certain.
    ASSERT_TRUE(app.db().exec(
        "UPDATE api_tokens SET created_at = '2024-01-01T00:00:00Z' WHERE name = 'older'"));
    createToken(app, auth, "newer");
    createToken(app, app.as(other), "not mine");

    auto listed = listTokens(app, auth);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(textOf(listed[0].at("name")), "newer");
    EXPECT_EQ(textOf(listed[1].at("name")), "older");
    for (const auto& token : listed) {
        EXPECT_FALSE(token.as_object().contains("last_used_at"));
        EXPECT_FALSE(token.as_object().contains("token_hash"));
    }

    const std::int64_t before = unixNow();
    ASSERT_EQ(app.call("GET", "/api/auth/tokens", {}, bearer(older)).status, 200);
    // Settling comes before the next listing, which reads the last use recorded for the request
    // above.
    app.settle();
    listed = listTokens(app, auth);
    ASSERT_EQ(listed.size(), 2u);
    // Index 0 is "newer", which was never used as a bearer token; listing through the cookie marks
    // neither.
    EXPECT_FALSE(listed[0].as_object().contains("last_used_at"));
    const std::string used(listed[1].at("last_used_at").as_string());
    ASSERT_TRUE(std::regex_match(used, kTimestamp)) << used;
    // Zeroed first because strptime sets only the fields its format names. timegm then reads them
    // as UTC, where mktime would apply the local time zone.
    std::tm parts{};
    ASSERT_TRUE(strptime(used.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts));
    const std::int64_t seconds = timegm(&parts);
    EXPECT_GE(seconds, before - 1);
    EXPECT_LE(seconds, unixNow() + 1);
}

TEST(Tokens, NameLengthAndBodyChecks) {
    TestApp app;
    const HeaderList auth = app.as(app.createUser("ned"));
    struct Case {
        std::string body;
        int status;
        std::string error;  // empty on success
    };
    // The limit counts bytes, whatever the message says: 50 two-byte characters plus "n" make 101
    // bytes and are refused. An empty name and a missing one are both accepted.
    const std::vector<Case> cases = {
        {R"({"name":")" + std::string(100, 'n') + "\"}", 201, ""},
        {R"({"name":")" + std::string(101, 'n') + "\"}", 400,
         "token name must be 100 characters or fewer"},
        {R"({"name":")" + repeat("\xc3\xa9", 50) + "n\"}", 400,
         "token name must be 100 characters or fewer"},  // 51 characters, 101 bytes
        {R"({"name":""})", 201, ""},
        {"{}", 201, ""},
        {R"({"name":5})", 400, "invalid body"},
        {"", 400, "invalid body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 20));
        auto res = app.call("POST", "/api/auth/tokens", c.body, auth);
        EXPECT_EQ(res.status, c.status) << res.body;
        if (!c.error.empty()) {
            EXPECT_EQ(res.body, errorBody(c.error));
        }
    }
    // Three cases expect 201 (100 bytes, empty name, no name), so the refused ones stored nothing.
    EXPECT_EQ(listTokens(app, auth).size(), 3u);
}

TEST(Tokens, RevokeOnlyOwnTokens) {
    TestApp app;
    auto owner = app.createUser("olga");
    auto stranger = app.createUser("pete");
    const HeaderList auth = app.as(owner);
    const std::string text = tokenText(createToken(app, auth));
    const std::string id = "1";

    struct Case {
        std::string target;
        HeaderList who;
        int status;
        std::string error;
    };
    // A stranger's request for an existing token gets the same 404 as the unused id 2, so the
    // answer does not reveal that the token exists.
    const std::vector<Case> cases = {
        {"/api/auth/tokens/abc", auth, 400, "invalid id"},
        {"/api/auth/tokens/1.0", auth, 400, "invalid id"},
        {"/api/auth/tokens/" + id, app.as(stranger), 404, "token not found"},
        {"/api/auth/tokens/2", auth, 404, "token not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto res = app.call("DELETE", c.target, {}, c.who);
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.body, errorBody(c.error));
    }
    // The refused deletions must have left the token working.
    EXPECT_EQ(app.call("GET", "/api/auth/me", {}, bearer(text)).status, 200);

    // Revoked under /api/v1 and checked under /api, so both prefixes must act on the same tokens.
    auto revoked = app.call("DELETE", "/api/v1/auth/tokens/" + id, {}, auth);
    EXPECT_EQ(revoked.status, 204);
    EXPECT_EQ(revoked.body, "");
    auto after = app.call("GET", "/api/auth/me", {}, bearer(text));
    EXPECT_EQ(after.status, 401);
    EXPECT_EQ(after.body, errorBody("unauthorized"));
    EXPECT_EQ(app.call("DELETE", "/api/auth/tokens/" + id, {}, auth).status, 404);
    EXPECT_EQ(app.call("GET", "/api/auth/tokens", {}, auth).body, "[]\n");
}

}  // namespace
}  // namespace kelvra::test
