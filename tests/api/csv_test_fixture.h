/*
 * Tests seed rows straight into the store, then exercise the CSV endpoints through the app's HTTP
 * entry point and compare bodies or row counts. GoogleTest builds a new fixture for each test, so
 * nothing carries over between them. Requests go out as the fixture's own user unless a test
 * passes another, which is how access across users is checked. An import is wrapped as a multipart
 * body and handed to the raw form poster, which tests can also call with a body of their own.
 */
#pragma once
// A signed-in user on a fresh service with shortcuts for the CSV export and import endpoints and
// for writing tasks and completions directly.
#include <gtest/gtest.h>

#include <string>

#include "db/tasks.h"
#include "json/writer.h"
#include "support/multipart_form.h"
#include "support/test_app.h"

namespace kelvra::test {

class CsvApi : public ::testing::Test {
  protected:
    // Must stay declared before `user`, whose initializer calls into it.
    TestApp app;
    db::User user = app.createUser("alice");

    std::int64_t task(const std::string& title, const std::string& type = "payment",
                      db::User* owner = nullptr) {
        db::TaskFields fields;
        fields.Title = title;
        fields.Type = type;
        fields.StartDate = "2024-01";
        auto created = db::CreateTask(app.db(), fields, (owner ? *owner : user).ID);
        EXPECT_TRUE(created.has_value()) << (created ? "" : created.error().message);
        return created ? created->ID : 0;
    }

    void completion(std::int64_t taskId, const std::string& month, const std::string& amount = "",
                    bool skipped = false, const std::string& receipt = "",
                    const std::string& note = "") {
        // Inserting directly permits states an endpoint might not produce, such as a receipt name
        // with no file.
        auto done = app.db().exec(
            app.db().q("INSERT INTO completions (task_id, month, amount, skipped, receipt_file, "
                       "note, completed_at) VALUES (?, ?, ?, ?, ?, ?, '2025-01-05T10:00:00Z')"),
            {taskId, month, amount, std::int64_t{skipped ? 1 : 0}, receipt, note});
        ASSERT_TRUE(done.has_value()) << done.error().message;
    }

    std::int64_t count(const std::string& table) {
        auto row = app.db().queryRow("SELECT COUNT(*) FROM " + table);
        EXPECT_TRUE(row.has_value());
        // -1 can't be a real count, so a failed query never passes for an empty table.
        return row ? row->int64(0) : -1;
    }

    HttpResponse exportCsv(const std::string& query, const db::User* as = nullptr) {
        return app.call("GET", "/api/export/completions.csv" + query, {}, app.as(as ? *as : user));
    }

    // Posts `csv` as the file of the form field `field`.
    HttpResponse importCsv(const std::string& csv, const db::User* as = nullptr,
                           const std::string& field = "file") {
        return postForm(multipartFile("XBOUNDARY", field, "history.csv", "text/csv", csv), as);
    }

    HttpResponse postForm(const std::string& body, const db::User* as = nullptr) {
        auto headers = app.as(as ? *as : user);
        // The boundary has to match the one importCsv builds its body with.
        headers.emplace_back("Content-Type", "multipart/form-data; boundary=XBOUNDARY");
        return app.call("POST", "/api/import/completions.csv", body, headers);
    }
};

// The error envelope as the service writes it, escapes included.
inline std::string errorBody(const std::string& message) {
    json::Writer w;
    w.beginObject();
    w.member("error", message);
    w.endObject();
    return w.takeLine();
}

inline constexpr std::string_view kCsvHeader = "Title,Type,Month,Status,Amount,Has Receipt\n";

}  // namespace kelvra::test
