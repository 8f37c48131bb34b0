// Who may touch a task, what deleting one removes, and the audit records of task changes.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "tasks_test_fixture.h"

namespace kelvra::test {
namespace {

namespace fs = std::filesystem;

// The headers of an answer but its Date, which may tick between two requests.
HeaderList withoutDate(HeaderList headers) {
    std::erase_if(headers, [](const auto& header) { return header.first == "Date"; });
    return headers;
}

TEST_F(TasksApiTest, AnotherUsersTaskAnswersLikeAMissingOne) {
    const auto id = createTask(R"({"title":"private","metadata":{"amount":"5"}})");
    // No task was created with this id, so it stands for one that does not exist.
    const std::string missing = taskPath(id + 1000);
    const db::User mallory = app.createUser("mallory");
    const HeaderList asMallory = app.as(mallory);
    struct Case {
        std::string method, suffix, body;
    };
    // The deletion comes last, so the other requests meet a task that is still there whatever the
    // deletion does.
    const Case cases[] = {
        {"GET", "", ""},           {"PUT", "", R"({"title":"stolen"})"},
        {"PUT", "", "not json"},  // ownership is checked before the body
        {"PATCH", "/archive", ""}, {"PATCH", "/unarchive", ""},
        {"DELETE", "", ""},
    };
    // The same user sends each request twice, for the foreign task and for the missing one.
    // Status, body and headers must agree, so the answer does not reveal that the foreign id
    // exists.
    for (const Case& c : cases) {
        auto theirs = app.call(c.method, taskPath(id) + c.suffix, c.body, asMallory);
        auto absent = app.call(c.method, missing + c.suffix, c.body, asMallory);
        EXPECT_EQ(theirs.status, 404) << c.method << c.suffix;
        EXPECT_EQ(theirs.body, errorBody("task not found")) << c.method << c.suffix;
        EXPECT_EQ(theirs.status, absent.status) << c.method << c.suffix;
        EXPECT_EQ(theirs.body, absent.body) << c.method << c.suffix;
        EXPECT_EQ(withoutDate(theirs.headers), withoutDate(absent.headers)) << c.method << c.suffix;
    }
    EXPECT_EQ(app.call("GET", "/api/tasks?month=2030-01", {}, asMallory).body, "[]\n");
    EXPECT_EQ(app.call("GET", "/api/tasks/archived", {}, asMallory).body, "[]\n");

    // Read as the owner: neither the new title nor the archiving may have taken effect.
    auto kept = boost::json::parse(call("GET", taskPath(id)).body).as_object();
    EXPECT_EQ(kept.at("title"), "private");
    EXPECT_FALSE(kept.contains("archived_at"));
    // Without waiting, the count could be 0 merely because a record had not been written yet.
    app.settle();
    EXPECT_EQ(column("SELECT COUNT(*) FROM audit_logs WHERE user_id = ?", {mallory.ID}),
              std::vector<std::string>{"0"});
}

TEST_F(TasksApiTest, DeleteRemovesCompletionsAndTheirReceiptFilesOnly) {
    const auto id = createTask(R"({"title":"doomed"})");
    const auto other = createTask(R"({"title":"kept"})");
    const fs::path receipts = app.receiptsDir();
    const std::string a = "0f8fad5b-d9cb-469f-a165-70867728950e.pdf";
    const std::string b = "1b9d6bcd-bbfd-4b2d-9b5d-ab8dfbbd4bed.png";
    const std::string keptName = "6ec0bd7f-11c0-43da-975e-2a8ad9ebae0b.jpeg";
    // A stored name that is not of the receipt form must never reach the file system.
    const std::string hostile = "../outside.pdf";
    // The last file lies one level above the receipts, where the hostile name would lead if it
    // were joined to the receipts directory.
    for (const auto& path :
         {receipts / a, receipts / b, receipts / keptName, fs::path(app.dataDir()) / "outside.pdf"})
        std::ofstream(path) << "bytes";
    const std::string insert =
        "INSERT INTO completions (task_id, month, receipt_file) VALUES (?, ?, ?)";
    // The rows are inserted directly, which allows stored names in any form. The five months cover
    // two real files, no receipt, the hostile name and a file that is not on disk.
    sql(insert, {id, std::string("2025-01"), a});
    sql(insert, {id, std::string("2025-02"), b});
    sql(insert, {id, std::string("2025-03"), std::string("")});
    sql(insert, {id, std::string("2025-04"), hostile});
    sql(insert, {id, std::string("2025-05"), "2d1a0c3e-0000-4000-8000-000000000000.gif"});  // gone
    sql(insert, {other, std::string("2025-01"), keptName});

    auto deleted = call("DELETE", taskPath(id));
    // The missing file and the hostile name do not turn the deletion into an error.
    EXPECT_EQ(deleted.status, 204);
    EXPECT_EQ(deleted.body, "");
    EXPECT_FALSE(fs::exists(receipts / a));
    EXPECT_FALSE(fs::exists(receipts / b));
    EXPECT_TRUE(fs::exists(receipts / keptName));
    EXPECT_TRUE(fs::exists(fs::path(app.dataDir()) / "outside.pdf"));
    // All five completions of the deleted task are gone, also those without a file that could be
    // removed; the single row left belongs to the other task.
    EXPECT_EQ(column("SELECT task_id FROM completions"),
              std::vector<std::string>{std::to_string(other)});
    // A second deletion finds nothing and answers like any unknown id.
    EXPECT_EQ(call("DELETE", taskPath(id)).body, errorBody("task not found"));
    EXPECT_EQ(call("GET", taskPath(id)).status, 404);
}

TEST_F(TasksApiTest, SuccessfulChangesAreAudited) {
    const auto id = createTask(R"({"title":"Rent"})");
    call("PUT", taskPath(id), R"({"title":"Rent 2"})");
    call("PATCH", taskPath(id) + "/archive");
    call("PATCH", taskPath(id) + "/unarchive");
    // Refused requests leave no record.
    call("PUT", taskPath(id), R"({"title":""})");
    // An interval of 5 is not among the accepted ones, so no task is created and nothing is
    // recorded.
    call("POST", "/api/tasks", R"({"title":"x","interval":5})");
    call("DELETE", taskPath(id));
    app.settle();
    // The middle part shared by the records. For user 1 and task 4 it reads 1|task|4| and the
    // label follows it.
    const std::string stamp = std::to_string(user.ID) + "|task|" + std::to_string(id) + "|";
    // Records are written by detached work, so their order is not the order of the requests.
    std::vector<std::string> records = column(
        "SELECT action || '|' || user_id || '|' || entity_type || '|' || entity_id || '|' "
        "|| entity_label FROM audit_logs");
    // Sorting gives a fixed order, and the expected list below is alphabetical for the same
    // reason.
    std::sort(records.begin(), records.end());
    // Equality with exactly five records also shows that the refused requests added none. The
    // creation keeps the old title, and the deletion has an empty label.
    EXPECT_EQ(records,
              (std::vector<std::string>{"archive|" + stamp + "Rent 2", "create|" + stamp + "Rent",
                                        "delete|" + stamp, "unarchive|" + stamp + "Rent 2",
                                        "update|" + stamp + "Rent 2"}));
}

}  // namespace
}  // namespace kelvra::test
