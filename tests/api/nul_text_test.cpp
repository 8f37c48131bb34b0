// A text holding the NUL character: PostgreSQL cannot store it, so it is refused with a message
// naming the field; SQLite keeps it byte for byte.
#include <gtest/gtest.h>

#include "csv_test_fixture.h"
#include "support/test_db.h"

namespace kelvra::test {
namespace {

using namespace std::string_literals;

// Builds the refusal body for a single named field. The import test writes its own text instead,
// because there a line number goes before the field name.
std::string nulRefusal(const std::string& field) {
    return errorBody(field + " must not contain NUL characters");
}

TEST_F(CsvApi, TextsWithNulAreRefusedOnPostgresAndKeptOnSqlite) {
    const bool postgres = testing::testingPostgres();
    const auto admin = app.createUser("root", true);
    const std::int64_t taskId = task("base");
    // The PATCH case below addresses the completion of 2025-03, so it has to exist before the loop
    // runs.
    completion(taskId, "2025-03");
    struct Case {
        std::string method, path, body, field, table, column;
        // Filled from literals with the s suffix, which keep their full length. Without the suffix
        // the text would end at the NUL, and "a\0b" would be compared as "a".
        std::string stored;  // the exact text SQLite must hold afterwards
    };
    const Case cases[] = {
        {"POST", "/api/tasks", R"({"title":"a\u0000b","type":"bill"})", "title", "tasks", "title",
         "a\0b"s},
        {"POST", "/api/tasks", R"({"title":"t","description":"d\u0000"})", "description", "tasks",
         "description", "d\0"s},
        {"PUT", "/api/tasks/" + std::to_string(taskId), R"({"title":"\u0000base"})", "title",
         "tasks", "title", "\0base"s},
        {"PATCH", "/api/completions/" + std::to_string(taskId) + "/2025-03",
         R"({"note":"paid\u0000late"})", "note", "completions", "note", "paid\0late"s},
        {"PUT", "/api/settings", R"({"currency":"\u0000$"})", "currency", "settings", "value",
         "\0$"s},
        {"POST", "/api/auth/tokens", R"({"name":"ci\u0000"})", "name", "api_tokens", "name",
         "ci\0"s},
        {"POST", "/api/webhooks",
         R"({"url":"http://127.0.0.1:1/","events":["task.completed"],"secret":"s\u0000"})",
         "secret", "webhooks", "secret", "s\0"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path + " " + c.body);
        auto res = app.call(c.method, c.path, c.body, app.as(user));
        // Table and column come from the fixed cases above and may be joined into the SQL, while
        // the text is bound as a parameter. The result is looked at only in the SQLite branch.
        const auto stored = app.db().queryRow(
            app.db().q("SELECT COUNT(*) FROM " + c.table + " WHERE " + c.column + " = ?"),
            {c.stored});
        if (postgres) {
            EXPECT_EQ(res.status, 400);
            EXPECT_EQ(res.body, nulRefusal(c.field));
        } else {
            // The cases mix creating and updating routes, so any success status is accepted here.
            // The row count below carries the real check.
            EXPECT_LT(res.status, 300) << res.body;
            ASSERT_TRUE(stored) << stored.error().message;
            EXPECT_EQ(stored->int64(0), 1);
        }
    }

    // Kept out of the table because it is sent as the administrator and checked for an exact
    // status.
    auto created = app.call("POST", "/api/users",
                            R"({"username":"x\u0000y","password":"password123"})", app.as(admin));
    EXPECT_EQ(created.status, postgres ? 400 : 201) << created.body;
    if (postgres) {
        EXPECT_EQ(created.body, nulRefusal("username"));
    }

    for (const auto& [csv, field] : {std::pair{"T\0x,bill,2025-01,completed,1,no\n"s, "title"s},
                                     std::pair{"T,bill,2025-01,completed,1\0,no\n"s, "amount"s}}) {
        auto imported = importCsv(std::string(kCsvHeader) + "T,bill,2025-02,completed,,no\n" + csv);
        if (postgres) {
            EXPECT_EQ(imported.status, 400);
            EXPECT_EQ(imported.body,
                      errorBody("line 3: " + field + " must not contain NUL characters"));
        } else {
            EXPECT_EQ(imported.status, 200) << imported.body;
        }
    }
    // The valid rows are titled plain "T". Counting exactly one "T\0x" shows that the title was
    // not cut at the NUL and merged with them.
    if (!postgres) {
        auto kept = app.db().queryRow("SELECT COUNT(*) FROM tasks WHERE title = ?", {"T\0x"s});
        EXPECT_EQ(kept->int64(0), 1);
    }
}

// Starts from an app in which the test has created no user, since the setup route makes the first
// account.
TEST(NulText, FirstAdministratorNameWithNul) {
    TestApp app;
    auto res =
        app.call("POST", "/api/auth/setup", R"({"username":"r\u0000t","password":"password123"})");
    if (testing::testingPostgres()) {
        EXPECT_EQ(res.status, 400);
        EXPECT_EQ(res.body, nulRefusal("username"));
    } else {
        EXPECT_EQ(res.status, 201) << res.body;
        EXPECT_EQ(app.db().queryRow("SELECT username FROM users")->text(0), "r\0t"s);
    }
}

}  // namespace
}  // namespace kelvra::test
