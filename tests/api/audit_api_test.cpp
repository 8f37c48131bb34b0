// The audit journal: what the account endpoints record, and reading it page by page.
#include <gtest/gtest.h>

#include <cstdio>

#include "auth_helpers.h"

namespace kelvra::test {
namespace {

// The query brings its own "?". EXPECT is used because ASSERT cannot return from a function with a
// result; a body that is no object gives an empty one, on which the caller's at() throws.
boost::json::object auditPage(TestApp& app, const HeaderList& auth, const std::string& query = "") {
    auto res = app.call("GET", "/api/audit-logs" + query, {}, auth);
    EXPECT_EQ(res.status, 200) << res.body;
    auto value = parseJson(res.body);
    return value.is_object() ? value.as_object() : boost::json::object{};
}

// The one record with the action; fails the test when there is not exactly one.
boost::json::object recordOf(const boost::json::array& logs, std::string_view action) {
    // With no match this stays empty, which the caller uses to skip its field checks; with
    // several, the last one is returned.
    boost::json::object found;
    int matches = 0;
    for (const auto& entry : logs) {
        if (textOf(entry.at("action")) == action) {
            found = entry.as_object();
            ++matches;
        }
    }
    EXPECT_EQ(matches, 1) << action;
    return found;
}

// Runs through a refused and an accepted password change, a user created and deleted, and a token
// created and revoked. Only the five accepted changes may show up in the journal.
TEST(Audit, AccountChangesAreRecordedAndRefusalsAreNot) {
    TestApp app;
    auto admin = app.createUser("root", true, "password123");
    const HeaderList auth = app.as(admin);

    // A record written for this refusal would raise the total to 6 and give change_password two
    // matches.
    ASSERT_EQ(app.call("PATCH", "/api/auth/password",
                       R"({"current_password":"wrong","new_password":"password456"})", auth)
                  .status,
              400);
    ASSERT_EQ(app.call("PATCH", "/api/auth/password",
                       R"({"current_password":"password123","new_password":"password456"})", auth)
                  .status,
              204);
    auto created =
        app.call("POST", "/api/users", R"({"username":"temp","password":"password1"})", auth);
    ASSERT_EQ(created.status, 201);
    const std::int64_t tempId = parseJson(created.body).at("id").as_int64();
    // The account was made through the API, so its user value is put together here from the
    // returned id to act as that user.
    const HeaderList tempAuth = app.as(db::User{tempId, "temp", "", false, ""});
    // The angle brackets in the name are there for the escaping check on the raw answer below.
    auto token = createToken(app, tempAuth, "deploy <bot>");
    const std::int64_t tokenId = token.at("token").at("id").as_int64();
    ASSERT_EQ(
        app.call("DELETE", "/api/auth/tokens/" + std::to_string(tokenId), {}, tempAuth).status,
        204);
    // Deleting the user before the journal is read makes its own records show the username
    // "deleted" while they keep its id.
    ASSERT_EQ(app.call("DELETE", "/api/users/" + std::to_string(tempId), {}, auth).status, 204);
    // Sign-in, setup status, failed deletions and token use write nothing.
    ASSERT_EQ(app.call("POST", "/api/auth/login", R"({"username":"root","password":"password456"})")
                  .status,
              200);
    ASSERT_EQ(app.call("DELETE", "/api/users/999", {}, auth).status, 404);
    // Audit records are handed to background work, so one may still be pending after its request
    // was answered; settle before counting.
    app.settle();

    auto page = auditPage(app, auth);
    EXPECT_EQ(integerOf(page.at("total")), 5);
    const auto& logs = page.at("logs").as_array();
    ASSERT_EQ(logs.size(), 5u);

    struct Expected {
        std::string action;
        std::int64_t userId;
        std::string username;
        std::string entityType;
        std::int64_t entityId;
        std::string label;
    };
    // Records are looked up by action, so this order is not compared with that of the page.
    const std::vector<Expected> expected = {
        {"change_password", admin.ID, "root", "user", admin.ID, "root"},
        {"create_user", admin.ID, "root", "user", tempId, "temp"},
        {"create_token", tempId, "deleted", "token", tokenId, "deploy <bot>"},
        {"revoke_token", tempId, "deleted", "token", tokenId, ""},
        {"delete_user", admin.ID, "root", "user", tempId, "temp"},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.action);
        auto record = recordOf(logs, e.action);
        // recordOf has already failed the test; going on would make at() throw on the empty
        // object.
        if (record.empty())
            continue;
        EXPECT_EQ(integerOf(record.at("user_id")), e.userId);
        EXPECT_EQ(textOf(record.at("username")), e.username);
        EXPECT_EQ(textOf(record.at("entity_type")), e.entityType);
        EXPECT_EQ(integerOf(record.at("entity_id")), e.entityId);
        EXPECT_EQ(textOf(record.at("entity_label")), e.label);
    }
    // Members in record order, labels HTML-escaped like every answer.
    auto raw = app.call("GET", "/api/audit-logs?limit=200", {}, auth).body;
    EXPECT_NE(raw.find("\"entity_label\":\"deploy \\u003cbot\\u003e\",\"created_at\":\""),
              std::string::npos)
        << raw;
    EXPECT_TRUE(raw.starts_with("{\"logs\":[{\"id\":")) << raw;
    EXPECT_TRUE(raw.ends_with("],\"total\":5}\n")) << raw;
}

TEST(Audit, PagingParametersFallBackToTheirDefaults) {
    TestApp app;
    auto admin = app.createUser("root", true);
    const HeaderList auth = app.as(admin);
    {
        // The rows are inserted in one transaction, which has to be committed before the requests
        // below can see them.
        auto tx = app.db().begin();
        ASSERT_TRUE(tx);
        for (int i = 1; i <= 205; ++i) {
            // One record per second so that newest-first is a total order.
            char at[32];
            // Record 205 gets 00:03:25 (205 / 60 = 3, remainder 25). Since entity_id is the same
            // counter, the newest record is 205 and the oldest 1.
            std::snprintf(at, sizeof at, "2025-01-01T%02d:%02d:%02dZ", i / 3600, i / 60 % 60,
                          i % 60);
            ASSERT_TRUE((*tx)->exec(app.db().q("INSERT INTO audit_logs (user_id, action, "
                                               "entity_type, entity_id, created_at) "
                                               "VALUES (?, 'create', 'task', ?, ?)"),
                                    {admin.ID, std::int64_t{i}, std::string(at)}));
        }
        ASSERT_TRUE((*tx)->commit());
    }

    struct Case {
        std::string query;
        std::size_t size;
        std::int64_t firstEntity;  // 0: empty page
    };
    // A limit outside 1 to 200 falls back to 50 and is not clamped, so 201 gives 50 records. A bad
    // offset counts as 0. Offset 10 skips 205 down to 196 and starts at 195; offset 200 leaves the
    // five records 5 to 1, fewer than the limit of 10.
    const std::vector<Case> cases = {
        {"", 50, 205},
        {"?limit=200", 200, 205},
        {"?limit=201", 50, 205},
        {"?limit=0", 50, 205},
        {"?limit=-5", 50, 205},
        {"?limit=abc", 50, 205},
        {"?limit=", 50, 205},
        {"?limit=1&offset=10", 1, 195},
        {"?offset=-1", 50, 205},
        {"?offset=x", 50, 205},
        {"?limit=10&offset=200", 5, 5},
        {"?offset=205", 0, 0},
        {"?offset=100000", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        auto page = auditPage(app, auth, c.query);
        EXPECT_EQ(integerOf(page.at("total")), 205);
        const auto& logs = page.at("logs").as_array();
        ASSERT_EQ(logs.size(), c.size);
        // An empty page has no first or last record to read.
        if (c.size == 0)
            continue;
        EXPECT_EQ(integerOf(logs.front().at("entity_id")), c.firstEntity);
        // Ids fall by one per record, so 50 records from 205 end at 205 - 50 + 1 = 156.
        EXPECT_EQ(integerOf(logs.back().at("entity_id")), c.firstEntity - std::int64_t(c.size) + 1);
    }
    // A page past the end holds an empty array, not null, and still reports the full total.
    EXPECT_EQ(app.call("GET", "/api/audit-logs?offset=205", {}, auth).body,
              "{\"logs\":[],\"total\":205}\n");
    // This user is created without the admin flag the others pass, and is refused under the
    // /api/v1 path.
    auto plain = app.call("GET", "/api/v1/audit-logs", {}, app.as(app.createUser("user")));
    EXPECT_EQ(plain.status, 403);
    EXPECT_EQ(plain.body, errorBody("forbidden"));
}

}  // namespace
}  // namespace kelvra::test
