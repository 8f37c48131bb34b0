/*
 * Sends CSV files through the import route and checks both the answer and what the database holds
 * afterwards. Refusals must match their message and leave the tables as they were; successes must
 * report how many tasks were created and how many months were created or updated. Further tests
 * run imports in parallel, feed an export back in, and make a write fail midway to see the earlier
 * rows undone.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <string>
#include <thread>
#include <vector>

#include "api/csv_test_fixture.h"
#include "api/csv_write_refusal.h"
#include "db/completions.h"

namespace kelvra::test {
namespace {

using CsvImport = CsvApi;

std::string withHeader(const std::string& data) {
    return std::string(kCsvHeader) + data;
}

TEST_F(CsvImport, RefusedFilesAnswerTheirMessageAndStoreNothing) {
    // A valid row placed before many of the bad ones. If rows were stored as they were read, it
    // would leave a task behind and the zero counts at the end would fail.
    const std::string good = "Rent,payment,2025-01,completed,700,no\n";
    struct Case {
        std::string name;
        std::string csv;
        std::string message;
    };
    const Case cases[] = {
        {"empty file", "", "could not read CSV header"},
        {"broken first line", "\"Title,Type\n", "could not read CSV header"},
        {"byte-order mark", "\xEF\xBB\xBF" + withHeader(good),
         "unexpected CSV header: column 1 must be Title"},
        {"lower-case name", "title,Type,Month,Status,Amount,Has Receipt\n" + good,
         "unexpected CSV header: column 1 must be Title"},
        {"last name", "Title,Type,Month,Status,Amount,Has receipt\n" + good,
         "unexpected CSV header: column 6 must be Has Receipt"},
        {"binary bytes", std::string("Title,Type,Mo\0th,Status,Amount,Has Receipt\n", 43) + good,
         "unexpected CSV header: column 3 must be Month"},
        {"seven fields", "Title,Type,Month,Status,Amount,Has Receipt,Note\n" + good,
         "unexpected CSV header: must match export format"},
        {"header only", std::string(kCsvHeader), "CSV contains no data rows"},
        {"header and empty lines", withHeader("\n\r\n\n"), "CSV contains no data rows"},
        {"status done", withHeader("Rent,payment,2025-01,done,,no\n"),
         "line 2: status must be 'completed' or 'skipped'"},
        // Empty lines are not counted; the reader names the physical line.
        {"five fields", withHeader(good + "\n\nRent,payment,2025-02,completed,no\n"),
         "line 3: parse error: record on line 5: wrong number of fields"},
        {"bare quote", withHeader(good + "Re\"nt,payment,2025-02,completed,,no\n"),
         "line 3: parse error: parse error on line 3, column 3: bare \" in non-quoted-field"},
        {"empty title", withHeader(good + good + ",bill,2025-02,completed,,no\n"),
         "line 4: title must not be empty"},
        {"empty type", withHeader(good + "Gym,,2025-02,completed,,no\n"),
         "line 3: unknown task type "},
        {"type case", withHeader(good + "Gym,Bill,2025-02,completed,,no\n"),
         "line 3: unknown task type Bill"},
        {"month", withHeader(good + "Gym,bill,2025-2,completed,,no\n"),
         "line 3: invalid month 2025-2"},
        {"month range", withHeader(good + "Gym,bill,2025-13,skipped,,no\n"),
         "line 3: invalid month 2025-13"},
        {"status case", withHeader(good + "Gym,bill,2025-02,Skipped,,no\n"),
         "line 3: status must be 'completed' or 'skipped'"},
        {"title is checked before type", withHeader(good + ",nonsense,bad,bad,,no\n"),
         "line 3: title must not be empty"},
    };
    for (const Case& c : cases) {
        auto res = importCsv(c.csv);
        EXPECT_EQ(res.status, 400) << c.name;
        EXPECT_EQ(res.body, errorBody(c.message)) << c.name;
    }
    // The cases share one database, so a row stored by an earlier case would still be counted
    // here.
    EXPECT_EQ(count("tasks"), 0);
    EXPECT_EQ(count("completions"), 0);
}

TEST_F(CsvImport, RefusesFormsWithoutAUsableFile) {
    // A body that cannot be read as a form gets the same message as one that is too large, so the
    // wording alone does not tell the two apart.
    EXPECT_EQ(postForm("not a form").body, errorBody("file too large (max 1 MB)"));
    auto plain =
        app.call("POST", "/api/import/completions.csv", withHeader("a,b,c,d,e,f\n"), app.as(user));
    EXPECT_EQ(plain.status, 400);
    EXPECT_EQ(plain.body, errorBody("file too large (max 1 MB)"));
    // The form is well formed, but its file part is called csv, and the route looks for a part
    // named file.
    auto wrongField = importCsv(withHeader("Rent,payment,2025-01,completed,,no\n"), nullptr, "csv");
    EXPECT_EQ(wrongField.status, 400);
    EXPECT_EQ(wrongField.body, errorBody("file field required"));
    // This part has the right name but no filename, so it counts as a plain field and is refused
    // as if the file were missing.
    const std::string plainField =
        "--XBOUNDARY\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\n" +
        withHeader("Rent,payment,2025-01,completed,,no\n") + "\r\n--XBOUNDARY--\r\n";
    EXPECT_EQ(postForm(plainField).body, errorBody("file field required"));
    // One byte more than the route takes.
    auto huge = importCsv(std::string(1'049'600, 'x'));
    EXPECT_EQ(huge.status, 400);
    EXPECT_EQ(huge.body, errorBody("file too large (max 1 MB)"));
    EXPECT_EQ(count("tasks"), 0);
}

TEST_F(CsvImport, HostileFilesWithinTheLimitAreRefusedWithoutStoringAnything) {
    // An unterminated quote swallows the rest of a large file.
    const std::string open = withHeader("Rent,payment,2025-01,completed,,no\n") +
                             "Gym,bill,\"2025-02" + std::string(200'000, '\n');
    auto res = importCsv(open);
    EXPECT_EQ(res.status, 400);
    // Only the start of the message is compared, up to the line where reading stopped. Searching
    // backwards from position 0 can match nowhere else, so this is a prefix test.
    EXPECT_EQ(res.body.rfind("{\"error\":\"line 3: parse error: record on line 3; parse error on "
                             "line ",
                             0),
              0u)
        << res.body.substr(0, 200);
    // The answer is JSON, so the quote in the message arrives with a backslash before it.
    EXPECT_NE(res.body.find("extraneous or missing \\\" in quoted-field"), std::string::npos);

    // A huge field and thousands of valid rows before a bad last row.
    std::string many =
        withHeader("\"" + std::string(500'000, 'T') + "\",bill,2025-01,skipped,,no\n");
    for (int i = 0; i < 10'000; ++i)
        many += "Rent,payment,2025-01,completed,,no\n";
    many += "Rent,payment,2025-01,completed,,no,extra\n";
    res = importCsv(many);
    EXPECT_EQ(res.body, errorBody("line 10003: parse error: record on line 10003: wrong number of "
                                  "fields"));
    EXPECT_EQ(count("tasks"), 0);
    EXPECT_EQ(count("completions"), 0);
}

// A task is matched by title and type together, and a month by its task. The new tasks are Rent as
// a bill, Gym and the long title, which makes 3. Rent as a payment and the second Gym row are the
// 2 updates, and the other four rows create months.
TEST_F(CsvImport, StoresRowsAndCountsCreatedAndUpdated) {
    const auto rent = task("Rent", "payment");
    completion(rent, "2025-01", "700", true, "receipt.pdf", "kept note");
    const auto old = task("Old", "bill");
    ASSERT_TRUE(db::ArchiveTask(app.db(), old).has_value());
    const std::string longTitle(250, 'L');

    auto res = importCsv(
        withHeader("Rent,payment,2025-01,completed,710,yes\n"  // overwrites the skipped month
                   "Rent,bill,2025-01,skipped,,no\n"           // another type is another task
                   "\r\n"
                   "Old,bill,2025-02,completed,abc,no\n"  // archived tasks match
                   "Gym,subscription,2025-03,skipped,5,no\n"
                   "Gym,subscription,2025-03,completed,6,no\n" +  // same month again: an update
                   longTitle +
                   ",reminder,2025-04,completed,,no\n"));
    EXPECT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.body,
              "{\"tasks_created\":3,\"completions_created\":4,\"completions_updated\":2}\n");

    // Status and amount come from the file. The note and the receipt name have no column to carry
    // them, so the values seeded above must survive the overwrite.
    auto overwritten = db::GetCompletion(app.db(), rent, "2025-01");
    ASSERT_TRUE(overwritten && overwritten->found);
    EXPECT_FALSE(overwritten->completion.Skipped);
    EXPECT_EQ(overwritten->completion.Amount, "710");
    EXPECT_EQ(overwritten->completion.CompletedAt, "2025-01-05T10:00:00Z");
    EXPECT_EQ(overwritten->completion.Note, "kept note");
    EXPECT_EQ(overwritten->completion.ReceiptFile, "receipt.pdf");

    auto archived = db::GetCompletion(app.db(), old, "2025-02");
    ASSERT_TRUE(archived && archived->found);
    EXPECT_EQ(archived->completion.Amount, "abc");

    // Selects by type as well, because two tasks are now titled Rent. A skipped month is stored
    // with an empty completion time, and a task made by the import gets interval 1, empty metadata
    // and no description.
    auto skipped = app.db().queryRow(
        "SELECT c.completed_at, c.skipped, t.interval, t.metadata, t.description FROM completions "
        "c "
        "JOIN tasks t ON t.id = c.task_id WHERE t.title = 'Rent' AND t.type = 'bill'");
    ASSERT_TRUE(skipped.has_value());
    EXPECT_EQ(skipped->text(0), "");
    EXPECT_EQ(skipped->int64(1), 1);
    EXPECT_EQ(skipped->int64(2), 1);
    EXPECT_EQ(skipped->text(3), "{}");
    EXPECT_EQ(skipped->text(4), "");

    auto fresh = app.db().queryRow(
        "SELECT completed_at FROM completions c JOIN tasks t ON "
        "t.id = c.task_id WHERE t.type = 'reminder'");
    ASSERT_TRUE(fresh.has_value());
    // The time is set during the import and cannot be predicted, so its length is checked: a UTC
    // time such as 2025-04-01T08:30:00Z has 20 characters.
    EXPECT_EQ(fresh->text(0).size(), 20u) << fresh->text(0);
    EXPECT_EQ(count("tasks"), 5);
}

TEST_F(CsvImport, ParallelImportsOfOneNewTitleCreateItOnce) {
    constexpr int kImports = 8;
    const std::string csv = withHeader(
        "Insurance,bill,2025-01,completed,90,no\n"
        "Insurance,bill,2025-02,skipped,,no\n");
    // Sized before the threads start, so each thread writes to its own element and the vector
    // never reallocates under them. The index is captured by value because the loop goes on
    // changing it.
    std::vector<HttpResponse> answers(kImports);
    std::vector<std::thread> imports;
    for (int i = 0; i < kImports; ++i)
        imports.emplace_back([&, i] { answers[i] = importCsv(csv); });
    for (auto& import : imports)
        import.join();

    std::int64_t created = 0, inserted = 0, updated = 0;
    for (const HttpResponse& res : answers) {
        // Fatal, because an error body has no counts and reading them with at() would throw.
        ASSERT_EQ(res.status, 200) << res.body;
        const auto counts = boost::json::parse(res.body).as_object();
        created += counts.at("tasks_created").as_int64();
        inserted += counts.at("completions_created").as_int64();
        updated += counts.at("completions_updated").as_int64();
    }
    EXPECT_EQ(count("tasks"), 1);
    EXPECT_EQ(count("completions"), 2);
    // Whichever import comes first creates the task and its 2 months. The 8 files hold 16 rows
    // together, so the other 14 must be reported as updates.
    EXPECT_EQ(created, 1);
    EXPECT_EQ(inserted, 2);
    EXPECT_EQ(updated, 2 * kImports - 2);
}

// The titles and one amount need quoting, so the round trip shows that the import reads back what
// the export writes.
TEST_F(CsvImport, ExportedFileImportsIntoAnotherAccountAndAgainAsUpdates) {
    const auto rent = task("Rent, flat");
    const auto gym = task(" Gym \"club\"", "subscription");
    completion(rent, "2025-01", "700");
    completion(rent, "2025-02", "", true);
    completion(gym, "2025-02", "\\.");
    const std::string exported = exportCsv("?from=2025-01&to=2025-12").body;

    auto bob = app.createUser("bob");
    auto first = importCsv(exported, &bob);
    EXPECT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.body,
              "{\"tasks_created\":2,\"completions_created\":3,\"completions_updated\":0}\n");
    // Bob's tasks are new ones even though the first account has the same titles, and his own
    // export must equal the file byte for byte. The seeded months have no receipts, so the last
    // column reads no on both sides.
    EXPECT_EQ(exportCsv("?from=2025-01&to=2025-12", &bob).body, exported);

    auto again = importCsv(exported, &bob);
    EXPECT_EQ(again.body,
              "{\"tasks_created\":0,\"completions_created\":0,\"completions_updated\":3}\n");
    // Two tasks in each account; the second import added none.
    EXPECT_EQ(count("tasks"), 4);
}

TEST_F(CsvImport, AStoreFailureRollsBackEveryEarlierRow) {
    const auto rent = task("Rent");
    completion(rent, "2025-01", "700");
    // Makes the insert for March fail. By then the import has overwritten a month of Rent and
    // created Gym with February, so an update and two kinds of insert have to be undone.
    refuseInserts(app.db(), "completions", "month", "2025-03");
    auto res =
        importCsv(withHeader("Rent,payment,2025-01,skipped,1,no\n"
                             "Gym,bill,2025-02,completed,,no\n"
                             "Gym,bill,2025-03,completed,,no\n"));
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.body, errorBody("import failed"));
    EXPECT_EQ(count("tasks"), 1);
    EXPECT_EQ(count("completions"), 1);
    // The counts would not reveal a lost or altered month, so the old amount and status are read
    // back to show that the overwrite was rolled back too.
    auto kept = db::GetCompletion(app.db(), rent, "2025-01");
    ASSERT_TRUE(kept && kept->found);
    EXPECT_EQ(kept->completion.Amount, "700");
    EXPECT_FALSE(kept->completion.Skipped);
}

}  // namespace
}  // namespace kelvra::test
