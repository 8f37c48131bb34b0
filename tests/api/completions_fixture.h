/*
 * Drives the completion and receipt endpoints over HTTP and looks at what they leave in the
 * database, the receipts directory and the audit log. Requests pass through one helper that adds a
 * user's session and the /api prefix; the toggle, skip and patch shortcuts build on it. Rows can
 * also be written and read directly, past the endpoints, to set up a state or check a result. A
 * typical test seeds rows, takes a snapshot, sends a request and compares.
 */
#pragma once
// Two users on a fresh service, a task of the first, and shortcuts for the completion and receipt
// endpoints and for reading and writing completions directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "db/completions.h"
#include "db/tasks.h"
#include "support/test_app.h"

namespace kelvra::test {

// The completion time of rows written by the fixture, so answers can be compared whole.
inline constexpr std::string_view kSeededAt = "2025-01-05T10:00:00Z";

// GoogleTest builds a new object for each test, so no rows or files carry over.
class CompletionApi : public ::testing::Test {
  protected:
    // Must stay the first member: the initialisers below run in order of declaration and already
    // use the app, and the task needs alice.
    TestApp app;
    db::User alice = app.createUser("alice");
    db::User bob = app.createUser("bob");
    std::int64_t taskId = createTask("Rent & power", alice);

    // A failure is reported but does not stop the test; the caller then gets 0 in place of an id.
    std::int64_t createTask(const std::string& title, const db::User& owner) {
        db::TaskFields fields;
        fields.Title = title;
        fields.StartDate = "2025-01";
        auto task = db::CreateTask(app.db(), fields, owner.ID);
        EXPECT_TRUE(task.has_value()) << (task ? "" : task.error().message);
        return task ? task->ID : 0;
    }

    HttpResponse call(std::string_view method, const std::string& path, std::string_view body = {},
                      const db::User* as = nullptr, HeaderList extra = {}) {
        // A null user means alice, the owner of the fixture's task. Extra headers go after the
        // session's.
        HeaderList headers = app.as(as ? *as : alice);
        headers.insert(headers.end(), extra.begin(), extra.end());
        return app.call(method, "/api" + path, body, headers);
    }

    // The month is pasted in unescaped, so malformed months can be sent, but a quote in it would
    // break the JSON itself.
    static std::string taskMonthBody(std::int64_t id, std::string_view month) {
        return "{\"task_id\":" + std::to_string(id) + ",\"month\":\"" + std::string(month) + "\"}";
    }

    HttpResponse toggle(std::int64_t id, std::string_view month, const db::User* as = nullptr) {
        return call("POST", "/completions/toggle", taskMonthBody(id, month), as);
    }
    HttpResponse skip(std::int64_t id, std::string_view month, const db::User* as = nullptr) {
        return call("POST", "/completions/skip", taskMonthBody(id, month), as);
    }
    HttpResponse patch(std::int64_t id, std::string_view month, std::string_view body,
                       const db::User* as = nullptr) {
        return call("PATCH", "/completions/" + std::to_string(id) + "/" + std::string(month), body,
                    as);
    }

    // A row written directly, with the fixed completion time.
    void seed(std::int64_t id, const std::string& month, bool skipped,
              const std::string& amount = "", const std::string& note = "",
              const std::string& receipt = "") {
        auto done = app.db().exec(
            app.db().q("INSERT INTO completions (task_id, month, completed_at, receipt_file, "
                       "amount, note, skipped) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {id, month, std::string(kSeededAt), receipt, amount, note,
             std::int64_t{skipped ? 1 : 0}});
        // ASSERT leaves only this function, so the test itself runs on after a failed insert.
        ASSERT_TRUE(done.has_value()) << done.error().message;
    }

    // A failed query is reported and yields a default-made result, which a test should not read as
    // "no such row".
    db::FoundCompletion stored(std::int64_t id, const std::string& month) {
        auto found = db::GetCompletion(app.db(), id, month);
        EXPECT_TRUE(found.has_value()) << (found ? "" : found.error().message);
        return found ? *found : db::FoundCompletion{};
    }

    // Every completion row as text, to show that a refused request changed nothing.
    std::string completionsTable() {
        // The fixed order makes two snapshots of the same rows equal as text.
        auto rows = app.db().query(
            "SELECT task_id, month, completed_at, receipt_file, amount, note, skipped "
            "FROM completions ORDER BY task_id, month");
        EXPECT_TRUE(rows.has_value());
        std::string out;
        for (const db::Row& row : rows ? *rows : std::vector<db::Row>{}) {
            // Each value is followed by a bar, so empty ones stay visible:
            // "1|2025-01|2025-01-05T10:00:00Z||||0|" has no receipt, amount or note.
            for (std::size_t i = 0; i < row.size(); ++i)
                out += row.text(i) + "|";
            out += "\n";
        }
        return out;
    }

    std::vector<std::string> receiptFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(app.receiptsDir()))
            names.push_back(entry.path().filename().string());
        // The directory iterator gives no particular order, so sorting is what lets tests compare
        // the list.
        std::ranges::sort(names);
        return names;
    }

    // The audit records so far as "action entity_type entity_id entity_label user_id".
    std::vector<std::string> auditTrail() {
        // Has to come before the query, so that the log is read only once the app has settled.
        // Sorting by id then lists the records in the order they were added.
        app.settle();
        auto rows = app.db().query(
            "SELECT action, entity_type, entity_id, entity_label, user_id FROM audit_logs "
            "ORDER BY id");
        EXPECT_TRUE(rows.has_value());
        std::vector<std::string> trail;
        for (const db::Row& row : rows ? *rows : std::vector<db::Row>{}) {
            trail.push_back(row.text(0) + " " + row.text(1) + " " + row.text(2) + " " +
                            row.text(3) + " " + row.text(4));
        }
        return trail;
    }
};

}  // namespace kelvra::test
