// One user naming another user's ids on every route that takes one, and a non-administrator on
// the administrator routes: the refusal a missing id gets, nothing read and nothing changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "auth_helpers.h"
#include "db_snapshot.h"

namespace kelvra::test {
namespace {

namespace fs = std::filesystem;

// Every text of the victim carries this marker, so a leak shows in any answer body.
constexpr std::string_view kMarker = "vsecret";
// The length is passed explicitly because the literal holds NUL bytes: built from the pointer
// alone, the string would stop after the first 8 bytes. The 16 bytes are the PNG signature
// followed by the length field and name of the first chunk.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

// Builds a multipart body with one file part. The boundary XB is fixed here, so the caller has to
// send a Content-Type header that names the same boundary.
std::string receiptForm(const std::string& data) {
    return "--XB\r\nContent-Disposition: form-data; name=\"file\"; filename=\"r.png\"\r\n"
           "Content-Type: image/png\r\n\r\n" +
           data + "\r\n--XB--\r\n";
}

// The check is non-fatal: a failed setup step is recorded with its answer body and the test goes
// on.
void expectDone(const HttpResponse& res) {
    EXPECT_LT(res.status, 300) << res.body;
}

// Falls back to 0 when the parsed body is not an object, or when the member is missing or not a
// signed integer.
std::int64_t idIn(const HttpResponse& res, const char* member = "id") {
    expectDone(res);
    auto value = parseJson(res.body);
    const auto* object = value.if_object();
    const auto* id = object ? object->if_contains(member) : nullptr;
    return id && id->is_int64() ? id->as_int64() : 0;
}

// The victim's account, built through the API: an active and an archived task, a done month with
// a note and a receipt, a skipped month, a token, a webhook and a currency setting.
struct Victim {
    // Members are initialised in the order they stand here: auth needs user, and user needs app,
    // so moving one up would read another before it is set.
    TestApp& app;
    db::User user = app.createUser(std::string(kMarker) + "-owner");
    HeaderList auth = app.as(user);
    std::int64_t task = 0, archived = 0, token = 0, webhook = 0;
    std::string tokenText, receipt;

    explicit Victim(TestApp& a) : app(a) {
        // The task comes first because monthBody and monthPath read its id. March is then toggled
        // to done before its note, amount and receipt are added.
        task =
            idIn(post("/tasks", R"({"title":"vsecret rent","type":"bill","description":"vsecret",)"
                                R"("start_date":"2025-01","metadata":{"amount":"5"}})"));
        archived = idIn(post("/tasks", R"({"title":"vsecret old","start_date":"2025-01"})"));
        expectDone(
            app.call("PATCH", "/api/tasks/" + std::to_string(archived) + "/archive", {}, auth));
        expectDone(post("/completions/toggle", monthBody("2025-03")));
        expectDone(post("/completions/skip", monthBody("2025-04")));
        expectDone(app.call("PATCH", monthPath("2025-03"),
                            R"({"note":"vsecret note","amount":"7"})", auth));
        auto uploaded =
            app.call("POST", monthPath("2025-03") + "/receipt", receiptForm(kPng),
                     with(auth, {{"Content-Type", "multipart/form-data; boundary=XB"}}));
        receipt = textOf(parseJson(uploaded.body).as_object()["receipt_file"]);
        auto created = createToken(app, auth, "vsecret token");
        // The member tokenText hides the free function of the same name inside this struct, hence
        // the full qualification.
        tokenText = ::kelvra::test::tokenText(created);
        token = integerOf(created["token"].as_object()["id"]);
        webhook = idIn(post("/webhooks", R"({"url":"http://127.0.0.1:1/vsecret",)"
                                         R"("events":["task.completed"],"secret":"vsecret"})"));
        expectDone(app.call("PUT", "/api/settings", R"({"currency":"vsecret"})", auth));
    }

    HttpResponse post(const std::string& path, const std::string& body) {
        return app.call("POST", "/api" + path, body, auth);
    }
    // For task 3 and month 2025-03 this gives {"task_id":3,"month":"2025-03"}. The test also sends
    // these bodies signed in as Mallory, so that they name a task of another user.
    std::string monthBody(const std::string& month) const {
        return "{\"task_id\":" + std::to_string(task) + ",\"month\":\"" + month + "\"}";
    }
    // Unlike the paths given to post, this one already carries /api, so it goes straight to
    // app.call.
    std::string monthPath(const std::string& month) const {
        return "/api/completions/" + std::to_string(task) + "/" + month;
    }

    // Everything stored for the victim, and every account.
    std::string stored() {
        db::DB& db = app.db();
        const db::Params id = {user.ID};
        // The users query has no filter, so an account added or removed by a request shows up too.
        // Completions are reached through the user_id of their task. For tokens, just the id, name
        // and hash are compared.
        return rowsAsText(db,
                          "SELECT id, username, password_hash, is_admin FROM users ORDER BY id") +
               rowsAsText(db, "SELECT * FROM tasks WHERE user_id = ? ORDER BY id", id) +
               rowsAsText(db,
                          "SELECT c.* FROM completions c JOIN tasks t ON t.id = c.task_id "
                          "WHERE t.user_id = ? ORDER BY c.task_id, c.month",
                          id) +
               rowsAsText(db, "SELECT id, name, token_hash FROM api_tokens WHERE user_id = ?", id) +
               rowsAsText(db, "SELECT * FROM webhooks WHERE user_id = ? ORDER BY id", id) +
               rowsAsText(db, "SELECT * FROM settings WHERE user_id = ? ORDER BY key", id);
    }
};

TEST(CrossUser, ForeignIdsAreRefusedLikeMissingOnesAndChangeNothing) {
    TestApp app;
    Victim victim(app);
    // An empty name would hollow out the checks below: the request would name no receipt, and the
    // file check would look at the receipts directory itself.
    ASSERT_FALSE(victim.receipt.empty());
    const db::User mallory = app.createUser("mallory");
    const HeaderList malloryCookie = app.as(mallory);
    const HeaderList malloryToken = bearer(tokenText(createToken(app, malloryCookie, "own")));
    // Taken after Mallory's account exists, because stored() reads the whole users table and an
    // account added later would make the final comparison fail.
    const std::string before = victim.stored();

    const std::string task = std::to_string(victim.task);
    const std::string month = "/completions/" + task + "/2025-03";
    struct Case {
        std::string method, path, body;
        int status;
        std::string error;
    };
    // Toggling is tried on a month that is done and on one the victim has no record for, and both
    // must get the same refusal. Foreign ids expect 404, administrator routes 403. With two ways
    // to sign in and two prefixes, the 19 cases make 76 requests.
    const std::vector<Case> cases = {
        {"GET", "/tasks/" + task, "", 404, "task not found"},
        {"PUT", "/tasks/" + task, R"({"title":"stolen"})", 404, "task not found"},
        {"DELETE", "/tasks/" + task, "", 404, "task not found"},
        {"PATCH", "/tasks/" + task + "/archive", "", 404, "task not found"},
        {"PATCH", "/tasks/" + std::to_string(victim.archived) + "/unarchive", "", 404,
         "task not found"},
        {"POST", "/completions/toggle", victim.monthBody("2025-03"), 404, "task not found"},
        {"POST", "/completions/toggle", victim.monthBody("2025-05"), 404, "task not found"},
        {"POST", "/completions/skip", victim.monthBody("2025-04"), 404, "task not found"},
        {"PATCH", month, R"({"note":"stolen"})", 404, "task not found"},
        {"POST", month + "/receipt", receiptForm(kPng), 404, "task not found"},
        {"DELETE", month + "/receipt", "", 404, "task not found"},
        {"GET", "/receipts/" + victim.receipt, "", 404, "not found"},
        {"DELETE", "/auth/tokens/" + std::to_string(victim.token), "", 404, "token not found"},
        {"DELETE", "/webhooks/" + std::to_string(victim.webhook), "", 404, "webhook not found"},
        {"POST", "/webhooks/" + std::to_string(victim.webhook) + "/test", "", 404,
         "webhook not found"},
        {"GET", "/users", "", 403, "forbidden"},
        {"POST", "/users", R"({"username":"mole","password":"password123","is_admin":true})", 403,
         "forbidden"},
        {"DELETE", "/users/" + std::to_string(victim.user.ID), "", 403, "forbidden"},
        {"GET", "/audit-logs", "", 403, "forbidden"},
    };
    for (const auto& [how, auth] :
         {std::pair{"cookie", malloryCookie}, std::pair{"token", malloryToken}}) {
        for (const std::string prefix : {"/api", "/api/v1"}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(how) + " " + c.method + " " + prefix + c.path);
                // Works on a copy, so the Content-Type added for one case does not carry over to
                // the next. The suffix test matches the receipt routes of a month, but not
                // /receipts/ followed by a file name.
                HeaderList headers = auth;
                if (c.path.ends_with("/receipt"))
                    headers.emplace_back("Content-Type", "multipart/form-data; boundary=XB");
                auto res = app.call(c.method, prefix + c.path, c.body, headers);
                EXPECT_EQ(res.status, c.status);
                // The whole body is compared, so an answer that added a detail about the record
                // would fail.
                EXPECT_EQ(res.body, errorBody(c.error));
            }
        }
    }

    // Mallory's own lists show nothing of the victim's.
    for (const std::string path :
         {"/tasks?month=2025-03", "/tasks/archived", "/completions?month=2025-03",
          "/report?anchor=2025-03", "/export/completions.csv?from=2025-01&to=2025-12",
          "/auth/tokens", "/webhooks", "/settings"}) {
        // These reads have to come before the import below, which gives Mallory a task with the
        // marker in its title. The status is checked as well, because an error body would also
        // lack the marker.
        SCOPED_TRACE(path);
        auto res = app.call("GET", "/api" + path, {}, malloryCookie);
        EXPECT_EQ(res.status, 200);
        EXPECT_EQ(res.body.find(kMarker), std::string::npos) << res.body;
    }
    // Importing the victim's task title makes a task of Mallory's own.
    auto imported = app.call(
        "POST", "/api/import/completions.csv",
        "--XB\r\nContent-Disposition: form-data; name=\"file\"; filename=\"h.csv\"\r\n\r\n"
        "Title,Type,Month,Status,Amount,Has Receipt\nvsecret rent,bill,2025-03,skipped,,no\n"
        "\r\n--XB--\r\n",
        with(malloryCookie, {{"Content-Type", "multipart/form-data; boundary=XB"}}));
    EXPECT_EQ(imported.status, 200) << imported.body;
    // Exactly one row shows that the import did not attach the month to the victim's task of the
    // same title. Had it done so, this query would come back empty and the victim's March would
    // turn from completed to skipped.
    EXPECT_EQ(rowsAsText(app.db(), "SELECT title FROM tasks WHERE user_id = ?", {mallory.ID}),
              "vsecret rent|\n");

    // One comparison after the last request covers them together, including the import.
    EXPECT_EQ(victim.stored(), before);
    // The snapshot holds rows, not files, so the receipt is checked on disk and then by the bytes
    // served to its owner.
    EXPECT_TRUE(fs::exists(fs::path(app.receiptsDir()) / victim.receipt));
    EXPECT_EQ(app.call("GET", "/api/receipts/" + victim.receipt, {}, victim.auth).body, kPng);
    EXPECT_EQ(app.call("GET", "/api/auth/me", {}, bearer(victim.tokenText)).status, 200);
}

}  // namespace
}  // namespace kelvra::test
