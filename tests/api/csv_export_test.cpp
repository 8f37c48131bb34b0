/*
 * Seeds tasks and completions through the shared CSV fixture, requests an export by query string
 * and compares the complete answer with literal text. The tests cover which months and tasks
 * belong in the file, the row order and quoting, the range used when parameters are missing, and
 * the refusal of bad ranges. Expected bodies start with kCsvHeader, so a change to the column line
 * or to the quoting shows here.
 */
#include <gtest/gtest.h>

#include <string>

#include "api/csv_test_fixture.h"
#include "db/tasks.h"
#include "util/time.h"

namespace kelvra::test {
namespace {

using CsvExport = CsvApi;

// The tasks are created out of order on purpose of the sort: rows are expected by month, then by
// title, so Apple precedes Zed in January and Old, Two and Untyped follow one another in June.
TEST_F(CsvExport, WritesTheRangeOrderedWithQuotedFields) {
    const auto zed = task("Zed");
    const auto apple = task("Apple", "bill");
    const auto comma = task("Rent, flat");
    const auto quote = task("Say \"hi\"", "subscription");
    const auto space = task(" Lead space");
    const auto dot = task("\\.", "reminder");
    const auto lines = task("Two\nlines");
    const auto untyped = task("Untyped", "");
    const auto archived = task("Old", "bill");
    // Archiving does not take a task's months out of the export: the row for Old is expected
    // below.
    ASSERT_TRUE(db::ArchiveTask(app.db(), archived).has_value());
    auto bob = app.createUser("bob");
    // Bob's task gets a month inside the range, so its absence from the result shows that the
    // export is limited to the requesting user.
    const auto foreign = task("Foreign", "payment", &bob);

    completion(zed, "2025-01", "12.50", false, "r.pdf");
    completion(apple, "2025-01", "", true);
    completion(comma, "2025-02", "700");
    completion(quote, "2025-03", "abc");
    completion(space, "2025-04");
    completion(dot, "2025-05", "", true, "x.png");
    completion(lines, "2025-06");
    completion(untyped, "2025-06", "1");
    completion(archived, "2025-06");
    completion(foreign, "2025-03");
    completion(zed, "2024-12");  // before the range
    completion(zed, "2025-07");  // after it

    auto res = exportCsv("?from=2025-01&to=2025-06");
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.header("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_EQ(res.header("Content-Disposition"),
              "attachment; filename=\"kelvra-export-2025-01-2025-06.csv\"");
    // Quotes appear around fields with a comma, a quote, a leading space or a line break, and
    // around a lone backslash and dot. An inner quote is doubled. The amount abc passes through
    // unchanged, and a skipped month can still have a receipt.
    EXPECT_EQ(res.body, std::string(kCsvHeader) +
                            "Apple,bill,2025-01,skipped,,no\n"
                            "Zed,payment,2025-01,completed,12.50,yes\n"
                            "\"Rent, flat\",payment,2025-02,completed,700,no\n"
                            "\"Say \"\"hi\"\"\",subscription,2025-03,completed,abc,no\n"
                            "\" Lead space\",payment,2025-04,completed,,no\n"
                            "\"\\.\",reminder,2025-05,skipped,,yes\n"
                            "Old,bill,2025-06,completed,,no\n"
                            "\"Two\nlines\",payment,2025-06,completed,,no\n"
                            "Untyped,,2025-06,completed,1,no\n");

    // Both ends are inclusive, so equal ends select one month. A range without records is still a
    // success and yields the header line alone.
    auto one = exportCsv("?from=2025-02&to=2025-02");
    EXPECT_EQ(one.body,
              std::string(kCsvHeader) + "\"Rent, flat\",payment,2025-02,completed,700,no\n");
    auto none = exportCsv("?from=1999-01&to=1999-12");
    EXPECT_EQ(none.status, 200);
    EXPECT_EQ(none.body, kCsvHeader);
}

TEST_F(CsvExport, DefaultsToThisUtcYearUpToThisMonth) {
    const std::string month = utcNowText().substr(0, 7);
    const std::string january = month.substr(0, 4) + "-01";
    const auto rent = task("Rent");
    completion(rent, month, "9");
    completion(rent, january);
    // December of last year lies just before the default start, so it must be missing from the
    // answer.
    completion(rent, std::to_string(std::stoi(month.substr(0, 4)) - 1) + "-12");

    auto res = exportCsv("");
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.header("Content-Disposition"),
              "attachment; filename=\"kelvra-export-" + january + "-" + month + ".csv\"");
    std::string expected = std::string(kCsvHeader) + "Rent,payment," + january + ",completed,,no\n";
    // In January both names are the same month, so one row is expected, with the empty amount of
    // the second completion call.
    if (month != january)
        expected += "Rent,payment," + month + ",completed,9,no\n";
    EXPECT_EQ(res.body, expected);
    // Empty parameters count as absent.
    EXPECT_EQ(exportCsv("?from=&to=").body, expected);
}

TEST_F(CsvExport, RefusesBadRangesInCheckOrder) {
    struct Case {
        std::string query;
        std::string message;
    };
    // The format of from is checked first, then that of to, then their order. With from=2025-1 and
    // to=junk both are malformed, and the message names from.
    const Case cases[] = {
        {"?from=2025-1", "from must be YYYY-MM format"},
        {"?from=2025-1&to=junk", "from must be YYYY-MM format"},
        {"?from=2025-13&to=2025-12", "from must be YYYY-MM format"},
        {"?to=2025-00", "to must be YYYY-MM format"},
        {"?from=2025-01&to=2025-1", "to must be YYYY-MM format"},
        {"?from=2025-05&to=2025-04", "from must not be after to"},
        // The default start (January of this year) lies after an early `to`.
        {"?to=2024-06", "from must not be after to"},
        // The default end (this month) lies before a far `from`.
        {"?from=9999-01", "from must not be after to"},
    };
    for (const Case& c : cases) {
        auto res = exportCsv(c.query);
        EXPECT_EQ(res.status, 400) << c.query;
        EXPECT_EQ(res.body, errorBody(c.message)) << c.query;
    }
}

}  // namespace
}  // namespace kelvra::test
