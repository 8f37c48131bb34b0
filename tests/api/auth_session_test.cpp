// Who a request is: session cookies (forged, foreign, expired, missing) and bearer tokens.
#include <gtest/gtest.h>

#include "auth_helpers.h"
#include "util/crypto.h"
#include "util/time.h"

namespace kelvra::test {
namespace {

// Puts the token in as it stands, so broken values reach the service unrepaired.
HeaderList cookie(const std::string& token) {
    return {{"Cookie", "_kelvra=" + token}};
}

// The result differs from the input at that position whatever was there: "A" becomes "B", anything
// else becomes "A". The index must lie inside the text.
std::string flipChar(std::string text, std::size_t at) {
    text[at] = text[at] == 'A' ? 'B' : 'A';
    return text;
}

// Runs with both cookie settings, because the clearing cookie must carry Secure exactly when the
// service is configured for it.
TEST(AuthSession, ForgedOrStaleCookiesAreRefusedAndCleared) {
    for (bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "secure" : "plain");
        TestApp app(secureOptions(secure));
        auto user = app.createUser("gina");
        // The base for most cases: a plain user, valid for an hour. Cases that alter one claim
        // reuse this expiry, so time is not what makes them fail.
        const auth::SessionClaims claims{user.ID, false, unixNow() + 3600};
        const std::string good = auth::newSession(claims, app.secret());
        // Separates payload from signature. The cases below cut and rejoin tokens at this point.
        const std::size_t dot = good.rfind('.');
        // Properly signed for an administrator, but used only for its payload, which is joined to
        // the signature of the ordinary token.
        const std::string elevated =
            auth::newSession({user.ID, true, claims.Expires}, app.secret());
        const auto other = app.createUser("other");
        const std::string othersToken =
            auth::newSession({other.ID, false, claims.Expires}, app.secret());
        const std::string othersPayload = othersToken.substr(0, othersToken.rfind('.'));
        // The control: the unaltered cookie is accepted, so each refusal below is due to the
        // change the case makes.
        ASSERT_EQ(app.call("GET", "/api/auth/me", {}, cookie(good)).status, 200);

        // The first cases break the token's text or pair a payload with a signature made for
        // another. Three are intact tokens with a single fault each: the user has no row, the
        // expiry is one second past, or the key is a different one. An empty value still counts as
        // a cookie that was sent, so it is cleared as well.
        const std::vector<std::pair<std::string, std::string>> cases = {
            {"payload changed", flipChar(good, 3)},
            {"signature changed", flipChar(good, good.size() - 2)},
            {"elevated payload, old signature",
             elevated.substr(0, elevated.rfind('.')) + good.substr(dot)},
            {"another user's payload, this signature", othersPayload + good.substr(dot)},
            {"signature truncated", good.substr(0, good.size() - 1)},
            {"payload truncated", good.substr(1)},
            {"signature only", good.substr(dot)},
            {"payload only", good.substr(0, dot + 1)},
            {"garbage", "x%00y.!!"},
            {"oversized", good + std::string(5000, 'A')},
            {"signed for a user who never existed",
             auth::newSession({other.ID + 1000, false, claims.Expires}, app.secret())},
            {"no dot", good.substr(0, dot) + good.substr(dot + 1)},
            {"empty", ""},
            {"expired", auth::newSession({user.ID, false, unixNow() - 1}, app.secret())},
            {"other secret", auth::newSession(claims, "another-secret")},
        };
        for (const auto& [name, token] : cases) {
            SCOPED_TRACE(name);
            auto res = app.call("GET", "/api/auth/me", {}, cookie(token));
            EXPECT_EQ(res.status, 401);
            EXPECT_EQ(res.body, errorBody("unauthorized"));
            EXPECT_EQ(res.headerValues("Set-Cookie"),
                      std::vector<std::string>{secure ? kSecureClearingCookie : kClearingCookie});
        }

        // Without a cookie the refusal reads the same, but there is nothing to clear, so no
        // Set-Cookie may appear.
        auto none = app.call("GET", "/api/auth/me");
        EXPECT_EQ(none.status, 401);
        EXPECT_EQ(none.body, errorBody("unauthorized"));
        EXPECT_TRUE(none.headerValues("Set-Cookie").empty());
    }
}

TEST(AuthSession, SessionCookieCarriesSecureOnlyWhenConfigured) {
    for (bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "secure" : "plain");
        TestApp app(secureOptions(secure));
        app.createUser("hank", false, "password123");
        auto login =
            app.call("POST", "/api/auth/login", R"({"username":"hank","password":"password123"})");
        std::string set = login.header("Set-Cookie").value_or("");
        // Only the tail is compared because the token varies; Secure stands between HttpOnly and
        // SameSite.
        EXPECT_TRUE(set.ends_with(secure ? "; Max-Age=86400; HttpOnly; Secure; SameSite=Strict"
                                         : "; Max-Age=86400; HttpOnly; SameSite=Strict"))
            << set;
        auto logout = app.call("POST", "/api/auth/logout");
        EXPECT_EQ(logout.headerValues("Set-Cookie"),
                  std::vector<std::string>{secure ? kSecureClearingCookie : kClearingCookie});
    }
}

// An Authorization header starting with exactly "Bearer " settles the request and the cookie is
// not consulted. With any other spelling the cookie decides.
TEST(AuthSession, BearerHeaderDecidesAloneWhenSpelledExactly) {
    TestApp app;
    auto admin = app.createUser("ivy", true);
    auto plain = app.createUser("jack");
    const HeaderList adminCookie = app.as(admin);
    const std::string adminToken = tokenText(createToken(app, adminCookie));
    const std::string plainToken = tokenText(createToken(app, app.as(plain)));
    const HeaderList forged = cookie("forged.cookie");
    // The change always yields a different last character, so the altered token can never equal
    // the real one.
    std::string altered = adminToken;
    altered.back() = altered.back() == 'A' ? 'B' : 'A';

    // The clears flag says whether a Set-Cookie must come back. That happens only when a bad
    // cookie was actually judged, so it shows which credential the service looked at.
    struct Case {
        std::string name;
        HeaderList headers;
        int status;
        bool clears;
    };
    // Two cases show the choice best. An unknown token beside the administrator's cookie gives
    // 401, so there is no falling back. Lower-case "bearer" with the plain user's token and that
    // same cookie gives 200, not 403, so the cookie was used. "Basic" also leaves the decision to
    // the cookie, which is forged and therefore cleared.
    const std::vector<Case> cases = {
        {"admin token", bearer(adminToken), 200, false},
        {"unknown token beside a valid cookie", with(bearer("kv_unknown"), adminCookie), 401,
         false},
        {"token after two blanks", bearer(" " + adminToken), 401, false},
        {"guessed token of the right form", bearer("kv_" + std::string(43, 'Q')), 401, false},
        {"admin token with its last character changed", bearer(altered), 401, false},
        {"admin token truncated", bearer(adminToken.substr(0, adminToken.size() - 1)), 401, false},
        {"admin token without its prefix", bearer(adminToken.substr(3)), 401, false},
        {"the stored digest of the admin token", bearer(crypto::sha256hex(adminToken)), 401, false},
        {"the prefix alone", bearer("kv_"), 401, false},
        {"nothing after the scheme", bearer(""), 401, false},
        {"token beside a forged cookie", with(bearer(adminToken), forged), 200, false},
        {"lower-case bearer with a valid cookie",
         with({{"Authorization", "bearer " + plainToken}}, adminCookie), 200, false},
        {"lower-case bearer alone", {{"Authorization", "bearer " + adminToken}}, 401, false},
        {"Basic with a forged cookie", with({{"Authorization", "Basic aXZ5OnB3"}}, forged), 401,
         true},
        {"ordinary user's token", bearer(plainToken), 403, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An administrator endpoint separates three outcomes: 401 for nobody, 403 for an ordinary
        // user, 200 for an administrator.
        auto res = app.call("GET", "/api/users", {}, c.headers);
        EXPECT_EQ(res.status, c.status) << res.body;
        if (c.status == 401) {
            EXPECT_EQ(res.body, errorBody("unauthorized"));
        } else if (c.status == 403) {
            EXPECT_EQ(res.body, errorBody("forbidden"));
        }
        EXPECT_EQ(res.header("Set-Cookie").has_value(), c.clears);
    }

    // A token carries its owner's administrator flag as stored now.
    ASSERT_TRUE(
        app.db().exec(app.db().q("UPDATE users SET is_admin = 1 WHERE id = ?"), {plain.ID}));
    // The same token drew 403 in the last case above; only the row has changed since.
    EXPECT_EQ(app.call("GET", "/api/users", {}, bearer(plainToken)).status, 200);
}

// Other spellings of an administrator path never reach it past the guards.
TEST(AuthSession, PathSpellingsNeverSkipTheGuards) {
    // All requests carry an ordinary user's session. A spelling that reaches the route must get
    // 403 and one that does not must get 404, so a 200 would mean the guard was passed by.
    TestApp app;
    app.createUser("root", true);
    const HeaderList plain = app.as(app.createUser("plain"));
    // Paths without a route get plain text, not the JSON error body, so the two kinds of refusal
    // cannot be confused.
    const std::string unrouted = "404 page not found\n";
    struct Case {
        std::string target;
        int status;
        std::string body;
    };
    // An encoded slash and an absolute URL still name the route, and a query string plays no part
    // in matching. Dot segments and doubled slashes are not resolved, encoded or not, so those
    // paths match nothing.
    const std::vector<Case> cases = {
        {"/api/users", 403, errorBody("forbidden")},
        {"/api%2fusers", 403, errorBody("forbidden")},
        {"http://127.0.0.1/api/users", 403, errorBody("forbidden")},
        {"/api//users", 404, unrouted},
        {"/api/./users", 404, unrouted},
        {"/api/v1/../users", 404, unrouted},
        {"/api/auth/setup/../../users", 404, unrouted},
        {"/api/auth/setup/%2e%2e/%2e%2e/users", 404, unrouted},
        {"/api/auth/setup%2f..%2f..%2fusers", 404, unrouted},
        {"/api/users%00", 404, unrouted},
        {"/api/users;x", 404, unrouted},
        {"/api/audit-logs/", 404, unrouted},
        {"/api/users?x=/auth/setup", 403, errorBody("forbidden")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // The request line is written by hand on a new connection, so the target arrives exactly
        // as spelled. The cookie is the value of the first header that app.as returns, so that
        // header must stay in front.
        HttpClient client(app.port());
        client.sendRaw("GET " + c.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " +
                       plain.front().second + "\r\n\r\n");
        auto res = client.readResponse();
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.body, c.body);
    }
}

}  // namespace
}  // namespace kelvra::test
