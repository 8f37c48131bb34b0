// Texts made of SQL quoting and pattern characters: every stored text field keeps them byte for
// byte, and lookups by a text or a month match only what they name.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>
#include <string>
#include <vector>

#include "auth_helpers.h"
#include "db_snapshot.h"

namespace kelvra::test {
namespace {

// The entries must differ from each other, because the import below expects one new task for each.
// None begins or ends with a space, since the settings endpoint trims the currency and the text
// would not come back unchanged.
const std::vector<std::string> kHostileTexts = {
    "'",
    "''",
    "\"",
    ";",
    "--",
    "/*",
    "*/",
    "%",
    "_",
    "\\",
    "\\'",
    "' OR 1=1 --",
    "x'); DROP TABLE tasks; --",
    "a%b_c\\d'e\"f;g--h/*i*/",
    "$1 ? :name @p",
};

// The result includes the surrounding quotes, so callers put it into a body without adding their
// own.
std::string jsonText(std::string_view text) {
    return boost::json::serialize(boost::json::string(text));
}

// The boundary XB must agree with the delimiters written by csvForm.
const HeaderList kForm = {{"Content-Type", "multipart/form-data; boundary=XB"}};

// Wraps the rows in a form with a single part named file and puts the column header before them.
// Each row brings its own newline; the line break before the closing delimiter belongs to the
// multipart format, not to the CSV.
std::string csvForm(const std::string& rows) {
    return "--XB\r\nContent-Disposition: form-data; name=\"file\"; filename=\"h.csv\"\r\n\r\n"
           "Title,Type,Month,Status,Amount,Has Receipt\n" +
           rows + "\r\n--XB--\r\n";
}

// A CSV field holding the text, quoted so that commas and quotes survive.
std::string csvField(const std::string& text) {
    std::string out = "\"";
    // A quote inside the field is doubled: a"b becomes "a""b".
    for (char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The string member of the first element of a JSON array (or of an object) answer.
std::string memberOf(const HttpResponse& res, const char* name) {
    auto value = parseJson(res.body);
    // An empty array is left as it is. It is not an object, so the lookup below finds nothing and
    // the failure text is returned.
    if (auto* list = value.if_array(); list && !list->empty())
        value = list->front();
    const auto* object = value.if_object();
    const auto* member = object ? object->if_contains(name) : nullptr;
    // A missing member gives a text with the whole answer in it, so the failed comparison in the
    // test shows what the server sent.
    return member ? textOf(*member) : "<missing " + std::string(name) + ": " + res.body + ">";
}

class SqlText : public ::testing::Test {
  protected:
    TestApp app;
    // The tests create users and read the audit log with this administrator's headers. The order
    // of the three members matters, as each one is initialised from those before it.
    db::User admin = app.createUser("root", true);
    HeaderList auth = app.as(admin);

    HttpResponse call(const std::string& method, const std::string& path,
                      const std::string& body = {}, const HeaderList& extra = {}) {
        return app.call(method, "/api" + path, body, with(auth, extra));
    }

    // The label of the audit record of the action on the entity, as the journal shows it.
    std::string auditLabel(std::string_view action, const std::string& entityId) {
        // Audit records are written apart from the request, so pending work has to finish before
        // the log is read.
        app.settle();
        // Only this page is searched, so the wanted record must be among the 200 entries asked
        // for.
        auto page = parseJson(call("GET", "/audit-logs?limit=200").body);
        for (const auto& entry : page.at("logs").as_array()) {
            const auto& record = entry.as_object();
            if (textOf(record.at("action")) == action &&
                std::to_string(integerOf(record.at("entity_id"))) == entityId)
                return textOf(record.at("entity_label"));
        }
        // No thrown error here: the marker differs from the expected label and names the missing
        // record.
        return "<no " + std::string(action) + " record of " + entityId + ">";
    }
};

TEST_F(SqlText, EveryTextFieldStoresAndReturnsItExactly) {
    // Each round sends one text through every kind of text field and removes its rows at the end,
    // because memberOf looks only at the first element of a list.
    for (const std::string& text : kHostileTexts) {
        SCOPED_TRACE(text);
        const std::string q = jsonText(text);

        auto task = call("POST", "/tasks",
                         "{\"title\":" + q + ",\"description\":" + q +
                             ",\"start_date\":\"2025-01\",\"metadata\":{\"label\":" + q + "}}");
        ASSERT_EQ(task.status, 201) << task.body;
        const std::string id = std::to_string(integerOf(parseJson(task.body).at("id")));
        auto read = call("GET", "/tasks/" + id);
        EXPECT_EQ(memberOf(read, "title"), text);
        EXPECT_EQ(memberOf(read, "description"), text);
        EXPECT_EQ(textOf(parseJson(read.body).at("metadata").at("label")), text);

        // Doubling makes the edit visible and tests quoting once more: a single quote becomes two,
        // which would shrink back to one if the text were unescaped on its way.
        auto edited = call("PUT", "/tasks/" + id, "{\"title\":" + jsonText(text + text) + "}");
        EXPECT_EQ(memberOf(edited, "title"), text + text);

        // The toggle records the month first, so that the PATCH has a completion to put the note
        // on.
        ASSERT_EQ(
            call("POST", "/completions/toggle", "{\"task_id\":" + id + ",\"month\":\"2025-03\"}")
                .status,
            200);
        EXPECT_EQ(call("PATCH", "/completions/" + id + "/2025-03", "{\"note\":" + q + "}").status,
                  200);
        EXPECT_EQ(memberOf(call("GET", "/completions?month=2025-03"), "note"), text);

        // The length shows that a token came back and not the failure text. The name is then read
        // from the list, so it has passed through the database.
        auto token = call("POST", "/auth/tokens", "{\"name\":" + q + "}");
        EXPECT_EQ(memberOf(token, "plaintext").size(), 46u) << token.body;
        EXPECT_EQ(memberOf(call("GET", "/auth/tokens"), "name"), text);

        auto hook = call("POST", "/webhooks",
                         "{\"url\":\"http://127.0.0.1:1/\",\"events\":[\"task.completed\"],"
                         "\"secret\":" +
                             q + "}");
        ASSERT_EQ(hook.status, 201) << hook.body;
        // The secret is read from the table. rowsAsText puts a bar after each column and a newline
        // after each row, hence the ending of the expected text.
        EXPECT_EQ(rowsAsText(app.db(), "SELECT secret FROM webhooks WHERE id = ?",
                             {integerOf(parseJson(hook.body).at("id"))}),
                  text + "|\n");

        // The size is in bytes. The text ' OR 1=1 -- has 11 and is skipped here, while \' has 2
        // and is saved.
        if (text.size() <= 10) {  // the longest currency symbol
            auto saved = call("PUT", "/settings", "{\"currency\":" + q + "}");
            EXPECT_EQ(memberOf(saved, "currency"), text);
            EXPECT_EQ(memberOf(call("GET", "/settings"), "currency"), text);
        }

        // The text is part of both name and password. With a single quote the password is
        // p'password, 10 characters; even without the text it would have 9.
        auto user = call("POST", "/users",
                         "{\"username\":" + jsonText("u" + text) +
                             ",\"password\":" + jsonText("p" + text + "password") + "}");
        ASSERT_EQ(user.status, 201) << user.body;
        EXPECT_EQ(memberOf(user, "username"), "u" + text);
        // The task has been retitled by now, but the record of its creation keeps the title of
        // that moment.
        EXPECT_EQ(auditLabel("create", id), text);
        EXPECT_EQ(
            auditLabel("create_user", std::to_string(integerOf(parseJson(user.body).at("id")))),
            "u" + text);
        // Logging in shows that the stored name is found again and that the password was taken
        // with the same characters.
        auto login = app.call("POST", "/api/auth/login",
                              "{\"username\":" + jsonText("u" + text) +
                                  ",\"password\":" + jsonText("p" + text + "password") + "}");
        EXPECT_EQ(login.status, 200) << login.body;

        // Clean up so that every later read sees only this round's rows.
        EXPECT_EQ(call("DELETE", "/tasks/" + id).status, 204);
        app.db().exec("DELETE FROM api_tokens");
        app.db().exec("DELETE FROM webhooks");
    }

    // The webhook URL keeps the characters a URL may carry.
    const std::string url = "http://127.0.0.1:1/a';--/*_*/?q=1%27%20OR%201=1--&b=%25_";
    auto hook = call("POST", "/webhooks",
                     "{\"url\":" + jsonText(url) + ",\"events\":[\"task.completed\"]}");
    EXPECT_EQ(hook.status, 201) << hook.body;
    EXPECT_EQ(memberOf(call("GET", "/webhooks"), "url"), url);

    // CSV import cells: each title becomes its own task, the amount cell is kept as written.
    std::string rows;
    for (const std::string& text : kHostileTexts)
        rows += csvField(text) + ",bill,2025-04,completed," + csvField(text) + ",no\n";
    auto imported = call("POST", "/import/completions.csv", csvForm(rows), kForm);
    ASSERT_EQ(imported.status, 200) << imported.body;
    // Fifteen different titles give fifteen tasks. The tasks of the loop above were deleted, so
    // none is left to be reused by title.
    EXPECT_EQ(integerOf(parseJson(imported.body).at("tasks_created")),
              static_cast<std::int64_t>(kHostileTexts.size()));
    for (const std::string& text : kHostileTexts) {
        SCOPED_TRACE(text);
        // One row is expected for each title. Text and amount came from the same value, so both
        // columns must show it.
        EXPECT_EQ(rowsAsText(app.db(),
                             "SELECT t.title, c.amount FROM tasks t JOIN completions c "
                             "ON c.task_id = t.id WHERE t.title = ?",
                             {text}),
                  text + "|" + text + "|\n");
    }
}

TEST_F(SqlText, LookupsByTextOrMonthMatchOnlyWhatTheyName) {
    // Names that would match other rows if they reached a pattern or a statement as SQL.
    const db::User other = app.createUser("bob", false, "password123");
    const HeaderList asOther = app.as(other);
    const auto bobsTask =
        app.call("POST", "/api/tasks", R"({"title":"bob's bill","type":"bill"})", asOther);
    ASSERT_EQ(bobsTask.status, 201);

    // As patterns, % and _ob would match bob; the others close the string literal and change or
    // cut off the rest of the statement.
    for (const std::string& name :
         {std::string("%"), std::string("_ob"), std::string("' OR 1=1 --"), std::string("bob' --"),
          std::string("bob'/*")}) {
        SCOPED_TRACE(name);
        // The password is bob's real one, so a name that reached his row by any route would log in
        // and answer 200.
        auto login = app.call("POST", "/api/auth/login",
                              "{\"username\":" + jsonText(name) + ",\"password\":\"password123\"}");
        EXPECT_EQ(login.status, 401);
        EXPECT_EQ(login.body, errorBody("invalid credentials"));
    }

    // An import names tasks by the exact title: a pattern-like title is a new task of its own.
    const std::string bobsRows =
        rowsAsText(app.db(), "SELECT * FROM tasks WHERE user_id = ?", {other.ID});
    // Sent by the administrator, who owns no tasks yet, so all three rows have to create one.
    auto imported = call("POST", "/import/completions.csv",
                         csvForm("%,bill,2025-05,completed,,no\n"
                                 "_,bill,2025-05,completed,,no\n"
                                 "\"bob's bill' OR '1'='1\",bill,2025-05,completed,,no\n"),
                         kForm);
    ASSERT_EQ(imported.status, 200) << imported.body;
    // The count would show a pattern match: taken as a pattern, the _ of the second row would
    // match the task % just made by the first, and only two tasks would be created.
    EXPECT_EQ(imported.body,
              "{\"tasks_created\":3,\"completions_created\":3,\"completions_updated\":0}\n");
    // Whole rows are compared with the copy taken before the import, so a change to any column of
    // bob's task is noticed.
    EXPECT_EQ(rowsAsText(app.db(), "SELECT * FROM tasks WHERE user_id = ?", {other.ID}), bobsRows);
    // Ordering by id gives the titles in the order of the file rows.
    EXPECT_EQ(
        rowsAsText(app.db(), "SELECT title FROM tasks WHERE user_id = ? ORDER BY id", {admin.ID}),
        "%|\n_|\nbob's bill' OR '1'='1|\n");

    // Months with SQL appended are refused, never run as a wider filter.
    struct Case {
        std::string path, error;
    };
    // The values are percent-encoded for the URL: %27 is a quote, %20 a space, %3D an equals sign
    // and %3B a semicolon. The first one decodes to 2025-05' OR '1'='1. In the export cases one
    // limit is valid, so the message must name the other.
    const Case cases[] = {
        {"/tasks?month=2025-05%27%20OR%20%271%27%3D%271", "month must be YYYY-MM format"},
        {"/completions?month=2025-05%27--", "month must be YYYY-MM format"},
        {"/report?anchor=2025-05%27%3B--", "anchor must be YYYY-MM format"},
        {"/export/completions.csv?from=2025-01%27%20OR%201%3D1--&to=2025-12",
         "from must be YYYY-MM format"},
        {"/export/completions.csv?from=2025-01&to=2025-12%27--", "to must be YYYY-MM format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto res = call("GET", c.path);
        EXPECT_EQ(res.status, 400);
        EXPECT_EQ(res.body, errorBody(c.error));
    }
}

}  // namespace
}  // namespace kelvra::test
