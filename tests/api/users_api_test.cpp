// User administration by administrators: listing, creating and deleting accounts.
#include <gtest/gtest.h>

#include <regex>

#include "auth_helpers.h"
#include "util/time.h"

namespace kelvra::test {
namespace {

// Bundles a service with one signed-in administrator, and the tests below use it to check who may
// list, create and delete accounts and in which order refusals apply. Requests go through the HTTP
// interface, while count() reads the database directly to confirm that a refused request changed
// nothing. Later tests compare what a signed cookie claims with what the user's row holds, and
// expect the row to decide.
struct AdminApp {
    TestApp app;
    // Members initialise in declaration order: admin needs app, and auth needs admin. Reordering
    // them would use an object before it is constructed.
    db::User admin = app.createUser("root", true);
    HeaderList auth = app.as(admin);

    HttpResponse create(const std::string& body) {
        return app.call("POST", "/api/users", body, auth);
    }
    // The caller's headers are a parameter because the tests also delete as other users; create()
    // always acts as the administrator.
    HttpResponse remove(const std::string& id, const HeaderList& who) {
        return app.call("DELETE", "/api/users/" + id, {}, who);
    }
    std::int64_t count(const std::string& sql) {
        auto row = app.db().queryRow(sql);
        EXPECT_TRUE(row) << sql;
        // A failed query gives -1, which no real count can equal, so the comparison in the caller
        // fails too.
        return row ? row->int64(0) : -1;
    }
};

TEST(Users, CreateRefusalsInOrderAndDuplicates) {
    AdminApp t;
    struct Case {
        std::string name;
        std::string body;
        int status;
        std::string error;
    };
    // Several bodies break two rules at once to pin the order. The 65-byte name comes with a
    // one-character password, yet the name error is reported. Lengths sit one past each limit: 65
    // for 64, 7 for 8. The 73-byte password passes the length check and fails only at hashing,
    // hence 500.
    const std::vector<Case> cases = {
        {"not JSON", "x", 400, "invalid body"},
        {"wrong type", R"({"username":"a","password":"password1","is_admin":"yes"})", 400,
         "invalid body"},
        {"no name, short password", R"({"password":"1"})", 400, "username is required"},
        {"65-byte name", R"({"username":")" + std::string(65, 'u') + R"(","password":"1"})", 400,
         "username must be 64 characters or fewer"},
        {"7-byte password", R"({"username":"alice","password":"1234567"})", 400,
         "password must be at least 8 characters"},
        {"73-byte password", R"({"username":"alice","password":")" + std::string(73, 'p') + "\"}",
         500, "failed to hash password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = t.create(c.body);
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.body, errorBody(c.error));
    }

    // Eight characters is the shortest password accepted. Id 2 directly follows the
    // administrator's id 1, so none of the refusals above used up an id.
    auto alice = t.create(R"({"username":"alice","password":"12345678","is_admin":true})");
    ASSERT_EQ(alice.status, 201) << alice.body;
    EXPECT_TRUE(std::regex_match(
        alice.body, std::regex(R"(\{"created_at":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ","id":2,)"
                               R"("is_admin":true,"username":"alice"\}\n)")))
        << alice.body;

    auto again = t.create(R"({"username":"alice","password":"password1"})");
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body, errorBody("username already exists"));
    // Names are compared with case, so "Alice" is a new account beside "alice".
    auto capital = t.create(R"({"username":"Alice","password":"password1"})");
    EXPECT_EQ(capital.status, 201);
    // PostgreSQL spends an id on the refused insert, SQLite does not.
    EXPECT_TRUE(capital.body.ends_with(",\"is_admin\":false,\"username\":\"Alice\"}\n"))
        << capital.body;

    // The new accounts sign in with what was sent; the administrator's session is untouched.
    EXPECT_EQ(t.app.call("POST", "/api/auth/login", R"({"username":"alice","password":"12345678"})")
                  .status,
              200);
    // Accounts created within the same second could tie, so the administrator is moved back to
    // make the oldest-first check certain.
    ASSERT_TRUE(t.app.db().exec(
        "UPDATE users SET created_at = '2020-01-01T00:00:00Z' WHERE username = 'root'"));
    auto listed = parseJson(t.app.call("GET", "/api/v1/users", {}, t.auth).body).as_array();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(textOf(listed[0].at("username")), "root");  // oldest first
    for (const auto& user : listed)
        EXPECT_FALSE(user.as_object().contains("password_hash"));
}

TEST(Users, DeleteRules) {
    AdminApp t;
    auto second = t.app.createUser("second", true);
    auto owner = t.app.createUser("owner");
    auto lone = t.app.createUser("lone");
    // This task is what makes the deletion of its owner fail with 500 in the cases below.
    ASSERT_TRUE(t.app.db().exec(t.app.db().q("INSERT INTO tasks (title, user_id) VALUES (?, ?)"),
                                {std::string("rent"), owner.ID}));

    struct Case {
        std::string id;
        int status;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"abc", 400, "invalid id"},
        {std::to_string(t.admin.ID), 400, "cannot delete your own account"},
        {"999", 404, "user not found"},
        {std::to_string(owner.ID), 500, "failed to delete user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto res = t.remove(c.id, t.auth);
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.body, errorBody(c.error));
    }
    // All four accounts (root, second, owner, lone) must survive the refusals, including the one
    // that failed inside the deletion.
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM users"), 4);

    // Another administrator may go; the remaining one cannot be removed through a cookie that
    // claims an administrator flag its user's row does not hold.
    EXPECT_EQ(t.remove(std::to_string(second.ID), t.auth).status, 204);
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM users"), 3);
    // The fourth field claims the administrator flag, although lone was created without it.
    auto claimed = t.app.as(db::User{lone.ID, "lone", "", true, ""});
    auto last = t.remove(std::to_string(t.admin.ID), claimed);
    EXPECT_EQ(last.status, 403);
    EXPECT_EQ(last.body, errorBody("forbidden"));
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM users"), 3);

    auto plain = t.remove(std::to_string(lone.ID), t.app.as(owner));
    EXPECT_EQ(plain.status, 403);
    EXPECT_EQ(plain.body, errorBody("forbidden"));
    EXPECT_EQ(t.app.call("GET", "/api/users", {}, t.app.as(owner)).status, 403);
    // The body has no username, yet the answer is 403 and not 400: permission is checked before
    // the content.
    EXPECT_EQ(t.app.call("POST", "/api/users", "{}", t.app.as(owner)).status, 403);
}

TEST(Users, DeletionTakesTheTokensAlong) {
    AdminApp t;
    auto user = t.app.createUser("quinn");
    const std::string token = tokenText(createToken(t.app, t.app.as(user)));
    ASSERT_EQ(t.app.call("GET", "/api/auth/me", {}, bearer(token)).status, 200);
    // Settles whatever the token's use left pending before the user and the token are deleted.
    t.app.settle();

    EXPECT_EQ(t.remove(std::to_string(user.ID), t.auth).status, 204);
    // Zero is exact because this user's token is the only one created in the test.
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM api_tokens"), 0);
    EXPECT_EQ(t.app.call("GET", "/api/auth/me", {}, bearer(token)).status, 401);
    EXPECT_EQ(t.remove(std::to_string(user.ID), t.auth).status, 404);
}

TEST(Users, ADeletedAdministratorsCookieCanNoLongerAct) {
    AdminApp t;
    auto gone = t.app.createUser("gone", true);
    const HeaderList goneCookie = t.app.as(gone);
    // Shows the cookie working first, so the refusals below can only come from the deletion.
    ASSERT_EQ(t.app.call("GET", "/api/users", {}, goneCookie).status, 200);
    ASSERT_EQ(t.remove(std::to_string(gone.ID), t.auth).status, 204);

    const std::pair<std::string, std::string> attempts[] = {
        {"GET", "/api/auth/me"}, {"GET", "/api/users"},     {"POST", "/api/users"},
        {"POST", "/api/tasks"},  {"POST", "/api/webhooks"}, {"PUT", "/api/settings"},
    };
    for (const auto& [method, path] : attempts) {
        // One body carries the fields for all the endpoints tried, so a refusal cannot be put down
        // to missing input.
        auto res = t.app.call(method, path,
                              R"({"username":"mole","password":"password123","is_admin":true,)"
                              R"("title":"t","type":"bill","url":"http://127.0.0.1:1/",)"
                              R"("events":["task.completed"],"currency":"$"})",
                              goneCookie);
        // The answer is 401 rather than 403 because no user stands behind the session any more.
        // Exactly one Set-Cookie header must come back, the one that clears the cookie.
        EXPECT_EQ(res.status, 401) << method << " " << path << " " << res.body;
        EXPECT_EQ(res.body, errorBody("unauthorized")) << path;
        EXPECT_EQ(res.headerValues("Set-Cookie"), std::vector<std::string>{kClearingCookie})
            << path;
    }
    // The statuses alone would not show a write made before the refusal, so the tables are checked
    // as well.
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM users WHERE username = 'mole'"), 0);
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM tasks"), 0);
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM webhooks"), 0);
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM settings"), 0);
}

// Both sessions are signed with the app's own secret, so their signatures hold and only the flag
// disagrees with the row. A claim of true over a stored false gives 403; a claim of false over a
// stored true gives 200.
TEST(Users, TheAdministratorFlagOfACookieComesFromTheUserRow) {
    AdminApp t;
    auto plain = t.app.createUser("plain");
    // Signed with the right secret but claiming a flag the row does not hold.
    const std::string elevated =
        auth::newSession({plain.ID, true, unixNow() + 3600}, t.app.secret());
    const HeaderList cookie = {{"Cookie", "_kelvra=" + elevated}};
    EXPECT_EQ(t.app.call("GET", "/api/users", {}, cookie).status, 403);

    // And the other way round: a session signed before a promotion sees the stored flag.
    const std::string before =
        auth::newSession({t.admin.ID, false, unixNow() + 3600}, t.app.secret());
    EXPECT_EQ(t.app.call("GET", "/api/users", {}, {{"Cookie", "_kelvra=" + before}}).status, 200);
}

}  // namespace
}  // namespace kelvra::test
