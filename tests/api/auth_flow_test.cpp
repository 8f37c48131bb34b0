// First setup, sign-in, "me", password change and sign-out through the real service, with the
// refusals of each endpoint in the order the endpoint checks them.
#include <gtest/gtest.h>

#include "auth_helpers.h"

namespace kelvra::test {
namespace {

// One request body and the whole answer it must draw. Several bodies break two rules at once, so
// the expected message also tells which check came first.
struct Refusal {
    std::string name;
    std::string body;
    int status;
    std::string message;
};

// Sends the cases one after another to the same app, so state such as stored users and counted
// sign-in failures carries over between them. The body is compared whole, including the newline
// errorBody adds. Failed checks are EXPECTs, so one wrong case does not hide the later ones;
// SCOPED_TRACE puts the case's name in the report.
void expectRefusals(TestApp& app, std::string_view method, std::string_view target,
                    const std::vector<Refusal>& cases, const HeaderList& headers = {}) {
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = app.call(method, target, c.body, headers);
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.body, errorBody(c.message));
        EXPECT_EQ(res.header("Content-Type"), "application/json");
    }
}

// Walks one account through its whole life. Each step relies on what the earlier ones stored, so
// the steps cannot be reordered.
TEST(AuthFlow, SetupLoginMePasswordLogout) {
    TestApp app;
    EXPECT_EQ(app.call("GET", "/api/auth/setup").body, "{\"needs_setup\":true}\n");

    auto setup =
        app.call("POST", "/api/auth/setup", R"({"username":"admin","password":"password1"})");
    // An ASSERT, because the steps below need the account and its cookie.
    ASSERT_EQ(setup.status, 201) << setup.body;
    // The comparison is exact: first id 1, members in alphabetical order, a newline at the end.
    EXPECT_EQ(setup.body, "{\"id\":1,\"is_admin\":true,\"username\":\"admin\"}\n");
    std::string cookie = setup.header("Set-Cookie").value_or("");
    // Only the attributes are compared, since the token before them depends on the run. Max-Age
    // 86400 is 24 * 60 * 60 seconds, one day.
    EXPECT_TRUE(cookie.ends_with("; Path=/; Max-Age=86400; HttpOnly; SameSite=Strict")) << cookie;
    // Read through the /api/v1 prefix, while the account was made through /api: both lead to the
    // same state.
    EXPECT_EQ(app.call("GET", "/api/v1/auth/setup").body, "{\"needs_setup\":false}\n");

    // The cookie comes from the setup answer, which shows that setup signs the new administrator
    // in without a separate login.
    auto me = app.call("GET", "/api/v1/auth/me", {}, sessionOf(setup));
    EXPECT_EQ(me.status, 200);
    EXPECT_EQ(me.body, setup.body);

    auto login =
        app.call("POST", "/api/auth/login", R"({"username":"admin","password":"password1"})");
    ASSERT_EQ(login.status, 200) << login.body;
    EXPECT_EQ(login.body, setup.body);
    const HeaderList session = sessionOf(login);

    auto changed =
        app.call("PATCH", "/api/auth/password",
                 R"({"current_password":"password1","new_password":"password2"})", session);
    EXPECT_EQ(changed.status, 204);
    EXPECT_EQ(changed.body, "");
    // The session that changed the password stays valid; only the new password signs in.
    EXPECT_EQ(app.call("GET", "/api/auth/me", {}, session).status, 200);
    // This is one counted failure, well below the five that lock an address out, so the next
    // sign-in is still judged by its password.
    EXPECT_EQ(app.call("POST", "/api/auth/login", R"({"username":"admin","password":"password1"})")
                  .status,
              401);
    EXPECT_EQ(app.call("POST", "/api/auth/login", R"({"username":"admin","password":"password2"})")
                  .status,
              200);

    // Sent without a cookie: signing out needs no session and still answers with the clearing
    // cookie.
    auto logout = app.call("POST", "/api/auth/logout");
    EXPECT_EQ(logout.status, 204);
    EXPECT_EQ(logout.body, "");
    // Comparing the list of values, not just the first, also proves that Set-Cookie is sent
    // exactly once.
    EXPECT_EQ(logout.headerValues("Set-Cookie"), std::vector<std::string>{kClearingCookie});
}

// The refusals come first because setup works only while no account exists; a case that succeeded
// by mistake would turn the later ones into 409.
TEST(AuthFlow, SetupRefusalsInOrderThenBoundaryValuesSucceed) {
    TestApp app;
    // Serves both sides of the limit: with an "x" appended it is 65 bytes and refused, alone it is
    // 64 and accepted.
    const std::string name64(64, 'n');
    // 28 bytes of JSON, 4100 of password and 2 to close make 4130, so the closing quote and brace
    // lie past byte 4096 and the object cannot be complete within the cap.
    const std::string over4096 = R"({"username":"a","password":")" + std::string(4100, 'p') + "\"}";
    // Pairs of faults fix the order: a missing or overlong name is reported although the password
    // is short too. The 73-byte password passes the length check and fails only in hashing, as
    // bcrypt takes at most 72 bytes, hence 500 and not 400.
    expectRefusals(
        app, "POST", "/api/auth/setup",
        {
            {"not JSON", "username=a", 400, "invalid body"},
            {"wrong type", R"({"username":7,"password":"password1"})", 400, "invalid body"},
            {"past the 4096-byte cap", over4096, 400, "invalid body"},
            {"no name, short password", R"({"password":"short"})", 400, "username is required"},
            {"65-byte name, short password",
             R"({"username":")" + name64 + R"(x","password":"short"})", 400,
             "username must be 64 characters or fewer"},
            {"7-byte password", R"({"username":"a","password":"1234567"})", 400,
             "password must be at least 8 characters"},
            {"73-byte password", R"({"username":"a","password":")" + std::string(73, 'p') + "\"}",
             500, "failed to hash password"},
        });
    // Setup is still open, so none of the refusals, not even the one that got as far as hashing,
    // left an account behind.
    EXPECT_EQ(app.call("GET", "/api/auth/setup").body, "{\"needs_setup\":true}\n");

    // Both values sit exactly on their limits, a 64-byte name and an 8-byte password, so the
    // limits are inclusive.
    auto setup = app.call("POST", "/api/auth/setup",
                          R"({"username":")" + name64 + R"(","password":"12345678"})");
    EXPECT_EQ(setup.status, 201) << setup.body;
    // Once an account exists even an undecodable body is answered "already set up".
    expectRefusals(
        app, "POST", "/api/auth/setup",
        {{"second setup", R"({"username":"b","password":"password1"})", 409, "already set up"},
         {"second setup, bad body", "{", 409, "already set up"}});
}

TEST(AuthFlow, LoginRefusalsInOrder) {
    TestApp app;
    // Three of the cases below end in 401 and count as failures for the address. That stays under
    // the limit of five, so the final sign-in is not locked out; adding two more such cases would
    // turn it into 429.
    app.createUser("carol", false, "password123");
    // Oversized and unknown names are refused like a wrong password (after a bcrypt comparison).
    expectRefusals(
        app, "POST", "/api/auth/login",
        {
            {"not JSON", "[", 400, "invalid body"},
            {"wrong type", R"({"username":"carol","password":true})", 400, "invalid body"},
            {"past the 4096-byte cap",
             R"({"username":"carol","password":")" + std::string(4100, 'p') + "\"}", 400,
             "invalid body"},
            {"empty password", R"({"username":"carol","password":""})", 400,
             "username and password required"},
            {"no username", R"({"password":"password123"})", 400, "username and password required"},
            {"wrong password", R"({"username":"carol","password":"password124"})", 401,
             "invalid credentials"},
            {"unknown user", R"({"username":"Carol","password":"password123"})", 401,
             "invalid credentials"},
            {"201-byte password",
             R"({"username":"carol","password":")" + std::string(201, 'p') + "\"}", 401,
             "invalid credentials"},
        });
    // Leading members in other letter case and trailing bytes past the cap do not matter, as long
    // as the object ends within the first 4096 bytes.
    auto ok = app.call("POST", "/api/auth/login",
                       R"({"UserName":"carol","password":"password123"})" + std::string(5000, ' '));
    // Also shows that the names of stored users keep their case although member names do not:
    // "Carol" was refused above, while "UserName" is accepted here.
    EXPECT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(ok.body, "{\"id\":1,\"is_admin\":false,\"username\":\"carol\"}\n");
}

TEST(AuthFlow, PasswordChangeRefusalsInOrder) {
    TestApp app;
    auto user = app.createUser("dave", false, "password123");
    // The session is made directly, without a login request.
    const HeaderList session = app.as(user);
    // The new password's length is checked before the current password, and the current password
    // before hashing. So the 73-byte case must give the right current password to reach the 500.
    expectRefusals(
        app, "PATCH", "/api/auth/password",
        {
            {"not JSON", "nope", 400, "invalid body"},
            {"past the 4096-byte cap",
             R"({"current_password":")" + std::string(4100, 'p') + R"(","new_password":"x"})", 400,
             "invalid body"},
            {"7-byte new password, wrong current",
             R"({"current_password":"wrong","new_password":"1234567"})", 400,
             "new password must be at least 8 characters"},
            {"wrong current", R"({"current_password":"wrong","new_password":"12345678"})", 400,
             "current password is incorrect"},
            {"empty current", R"({"new_password":"12345678"})", 400,
             "current password is incorrect"},
            {"73-byte new password",
             R"({"current_password":"password123","new_password":")" + std::string(73, 'p') + "\"}",
             500, "failed to hash password"},
        },
        session);

    // A session whose user is gone is refused and cleared before any body check.
    auto gone = app.as(db::User{99, "ghost", "", false, ""});
    // User 99 was never stored, so the cookie is well signed but leads to no row. The body is a
    // valid change, which leaves the session as the only ground for refusal.
    auto res = app.call("PATCH", "/api/auth/password",
                        R"({"current_password":"password123","new_password":"12345678"})", gone);
    EXPECT_EQ(res.status, 401);
    EXPECT_EQ(res.body, errorBody("unauthorized"));
    EXPECT_EQ(res.headerValues("Set-Cookie"), std::vector<std::string>{kClearingCookie});
    // With a live session this body would get a 400 for its short password; the 401 shows that the
    // session is checked first.
    auto shortNew = app.call("PATCH", "/api/auth/password", R"({"new_password":"short"})", gone);
    EXPECT_EQ(shortNew.body, errorBody("unauthorized"));

    // Nothing was stored by the refusals.
    EXPECT_EQ(app.call("POST", "/api/auth/login", R"({"username":"dave","password":"password123"})")
                  .status,
              200);
}

// The cookie is made once and the row changed underneath it, so each answer shows whether the
// service trusts the cookie's contents or the table.
TEST(AuthFlow, MeReadsTheUserAsStoredNow) {
    TestApp app;
    auto user = app.createUser("erin");
    const HeaderList session = app.as(user);
    // The session was issued while is_admin was false, so the true below can only come from the
    // row.
    ASSERT_TRUE(app.db().exec("UPDATE users SET is_admin = 1 WHERE id = 1"));
    EXPECT_EQ(app.call("GET", "/api/auth/me", {}, session).body,
              "{\"id\":1,\"is_admin\":true,\"username\":\"erin\"}\n");

    // The cookie stays correctly signed and unexpired; only the missing row makes the next request
    // fail, and the answer clears the cookie.
    ASSERT_TRUE(app.db().exec("DELETE FROM users WHERE id = 1"));
    auto res = app.call("GET", "/api/auth/me", {}, session);
    EXPECT_EQ(res.status, 401);
    EXPECT_EQ(res.body, errorBody("unauthorized"));
    EXPECT_EQ(res.headerValues("Set-Cookie"), std::vector<std::string>{kClearingCookie});
}

}  // namespace
}  // namespace kelvra::test
