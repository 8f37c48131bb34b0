/*
 * Seeds tasks and completions, calls GET /api/report through TestApp and checks which months,
 * tasks and completions come back for an anchor month. The fixture records each task's title under
 * its ID when it creates it, and the parsed view later uses that map to name completions, so tasks
 * have to be made through the fixture first. Tests read the answer as raw text where exact bytes
 * matter and as a parsed view where only the selection does. Together they fix the window at six
 * months before the anchor and three after it, without the anchor itself.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "db/tasks.h"
#include "handlers/report.h"
#include "support/test_app.h"

namespace kelvra::test {
namespace {

// month -> the titles of its tasks, and month -> "task title:month" of its completions.
struct ReportView {
    // In answer order, and including months with nothing in them; forecast[i] belongs to
    // months[i].
    std::vector<std::string> months;
    std::vector<bool> forecast;
    // A month without tasks gets no key here, since view() touches the map only when it has an
    // entry to add. Expected maps therefore leave empty months out.
    std::map<std::string, std::vector<std::string>> tasks;
    std::map<std::string, std::vector<std::string>> completions;
};

class ReportApi : public ::testing::Test {
  protected:
    TestApp app;
    // Declared after app because its initialiser calls app, and members are initialised in
    // declaration order.
    db::User user = app.createUser("alice");
    // Its size also serves task() as a counter for creation times.
    std::map<std::int64_t, std::string> titles;

    // Creates a task through the database layer and returns its ID. A null owner means the
    // fixture's user, and an empty end leaves the task open-ended.
    std::int64_t task(const std::string& title, const std::string& start, std::int64_t interval = 1,
                      const std::string& end = "", const db::User* owner = nullptr) {
        db::TaskFields fields;
        fields.Title = title;
        fields.Type = "bill";
        fields.StartDate = start;
        fields.EndDate = end;
        fields.Interval = interval;
        auto created = db::CreateTask(app.db(), fields, (owner ? *owner : user).ID);
        EXPECT_TRUE(created.has_value()) << (created ? "" : created.error().message);
        // Distinct creation times make the oldest-first order of each month definite.
        char createdAt[32];
        // The seconds are the number of tasks recorded before this one: 00 for the first, 01 for
        // the second. The whole-text test below expects exactly these stamps.
        std::snprintf(createdAt, sizeof createdAt, "2020-01-01T00:00:%02dZ",
                      static_cast<int>(titles.size()));
        auto stamped = app.db().exec(app.db().q("UPDATE tasks SET created_at = ? WHERE id = ?"),
                                     {std::string(createdAt), created->ID});
        EXPECT_TRUE(stamped.has_value());
        titles[created->ID] = title;
        return created->ID;
    }

    // Inserts the row directly, so a test can put a completion in a month when the task is not
    // due. A failed assertion here leaves only this helper, not the calling test.
    void completion(std::int64_t taskId, const std::string& month, bool skipped = false) {
        auto done = app.db().exec(
            app.db().q("INSERT INTO completions (task_id, month, skipped) VALUES (?, ?, ?)"),
            {taskId, month, std::int64_t{skipped ? 1 : 0}});
        ASSERT_TRUE(done.has_value()) << done.error().message;
    }

    // The query brings its own question mark, or is empty. The caller is the fixture's user, so
    // rows of other users must stay out of the answer.
    HttpResponse report(const std::string& query) {
        return app.call("GET", "/api/report" + query, {}, app.as(user));
    }

    // Turns an answer into a ReportView. Invalid JSON or a missing member throws, which ends the
    // test as a failure.
    ReportView view(const std::string& query) {
        auto res = report(query);
        EXPECT_EQ(res.status, 200) << res.body;
        ReportView v;
        const auto doc = boost::json::parse(res.body);
        for (const auto& m : doc.at("months").as_array()) {
            const std::string month(m.at("month").as_string());
            v.months.push_back(month);
            v.forecast.push_back(m.at("is_forecast").as_bool());
            for (const auto& t : m.at("tasks").as_array())
                v.tasks[month].emplace_back(t.at("title").as_string());
            // Uses the completion's own month, not the enclosing one, so an entry filed under the
            // wrong month shows up in the comparison. An ID the fixture never created yields an
            // empty title.
            for (const auto& c : m.at("completions").as_array())
                v.completions[month].push_back(titles[c.at("task_id").as_int64()] + ":" +
                                               std::string(c.at("month").as_string()));
        }
        return v;
    }
};

TEST_F(ReportApi, EmptyReportHasNineMonthsAroundTheAnchorWithEmptyLists) {
    auto res = report("?anchor=2025-03");
    std::string expected = "{\"months\":[";
    const char* months[] = {"2024-09", "2024-10", "2024-11", "2024-12", "2025-01",
                            "2025-02", "2025-04", "2025-05", "2025-06"};
    // Indexes 0 to 5 are the past months and 6 to 8 the forecast; the anchor 2025-03 would lie
    // between 2025-02 and 2025-04.
    for (int i = 0; i < 9; ++i) {
        expected += std::string(i ? "," : "") + "{\"month\":\"" + months[i] +
                    "\",\"is_forecast\":" + (i >= 6 ? "true" : "false") +
                    ",\"tasks\":[],\"completions\":[]}";
    }
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, expected + "]}\n");

    // With a January anchor the year changes right at the anchor: all past months fall in 2024 and
    // the forecast starts at 2025-02.
    const auto turn = view("?anchor=2025-01");
    EXPECT_EQ(turn.months,
              (std::vector<std::string>{"2024-07", "2024-08", "2024-09", "2024-10", "2024-11",
                                        "2024-12", "2025-02", "2025-03", "2025-04"}));
    EXPECT_EQ(turn.forecast,
              (std::vector<bool>{false, false, false, false, false, false, true, true, true}));
}

TEST_F(ReportApi, RefusesAnchorsThatAreNotYearMonths) {
    // In turn: month above 12, one-digit month, month zero, no digits, and a trailing day.
    for (const char* anchor : {"2025-13", "2025-3", "2025-00", "march", "2025-03-01"}) {
        auto res = report(std::string("?anchor=") + anchor);
        EXPECT_EQ(res.status, 400) << anchor;
        EXPECT_EQ(res.body, "{\"error\":\"anchor must be YYYY-MM format\"}\n") << anchor;
    }
}

TEST_F(ReportApi, SelectsDueTasksPerMonthAndHistoryCompletionsOnly) {
    // Archiving keeps the task in the past months but takes it out of the forecast, where its
    // interval of 1 would otherwise make it due.
    const auto monthly = task("archived monthly", "2024-01");
    ASSERT_TRUE(db::ArchiveTask(app.db(), monthly).has_value());
    // Due in 2025-01 and 2025-04; the next turn, 2025-07, is past the window.
    const auto quarterly = task("quarterly", "2025-01", 3);
    // The end month is inclusive, so 2024-12 is still due and 2025-01 is not.
    task("ended", "2024-01", 1, "2024-12");
    task("later", "2025-05");
    // 2023-11 plus 12 months gives 2024-11, its one turn inside the window.
    task("yearly", "2023-11", 12);
    // Starts before "later" but is created after it, so 2025-05 shows that tasks are ordered by
    // creation and not by start month.
    task("ends in forecast", "2025-04", 1, "2025-05");
    auto bob = app.createUser("bob");
    // Would be due in all nine months if the report did not filter by owner.
    const auto foreign = task("foreign", "2024-01", 1, "", &bob);

    completion(quarterly, "2025-02");  // not due then, still reported
    // A skipped completion is reported like any other.
    completion(monthly, "2024-10", true);
    completion(monthly, "2024-09");
    completion(quarterly, "2025-03");  // the anchor is not part of the report
    completion(quarterly, "2025-04");  // forecast months never carry completions
    completion(monthly, "2024-08");    // before the window
    // Lies in a past month of the window, so only its owner keeps it out.
    completion(foreign, "2024-10");

    const auto v = view("?anchor=2025-03");
    const std::map<std::string, std::vector<std::string>> expectedTasks = {
        {"2024-09", {"archived monthly", "ended"}},
        {"2024-10", {"archived monthly", "ended"}},
        {"2024-11", {"archived monthly", "ended", "yearly"}},
        {"2024-12", {"archived monthly", "ended"}},
        {"2025-01", {"archived monthly", "quarterly"}},
        {"2025-02", {"archived monthly"}},
        {"2025-04", {"quarterly", "ends in forecast"}},
        {"2025-05", {"later", "ends in forecast"}},
        {"2025-06", {"later"}},
    };
    EXPECT_EQ(v.tasks, expectedTasks);
    std::map<std::string, std::vector<std::string>> completions = v.completions;
    // Sorted so that the comparison does not depend on the order of completions within a month.
    for (auto& [month, list] : completions)
        std::sort(list.begin(), list.end());
    const std::map<std::string, std::vector<std::string>> expectedCompletions = {
        {"2024-09", {"archived monthly:2024-09"}},
        {"2024-10", {"archived monthly:2024-10"}},
        {"2025-02", {"quarterly:2025-02"}},
    };
    EXPECT_EQ(completions, expectedCompletions);
}

// A task is written out in full in every month it is due, each time exactly as the task list
// writes it: escaped texts, compacted metadata, every member in order.
TEST_F(ReportApi, EveryMonthCarriesTheWholeTextOfEachTask) {
    // Starts in the first month of the window and is therefore due in all nine; the second task
    // joins it in the three forecast months.
    const auto first = task("say \"hi\" <now> \u00e9", "2024-09");
    const auto second = task("from April", "2025-04", 1, "2025-12");
    // The stored text has spare blanks, a raw less-than sign and 2.50. The answer must drop the
    // blanks, escape the sign and keep the number's digits as written.
    auto stored = app.db().exec(app.db().q("UPDATE tasks SET metadata = ? WHERE id = ?"),
                                {std::string(R"({ "amount" : "1<2", "n": [1, 2.50] })"), first});
    ASSERT_TRUE(stored.has_value());
    // Inserts title and metadata unchanged, so callers pass them already in their escaped form.
    const auto text = [&](std::int64_t id, const std::string& title, const std::string& metadata,
                          const std::string& createdAt, const std::string& start,
                          const std::string& end) {
        return R"({"id":)" + std::to_string(id) + R"(,"title":")" + title +
               R"(","description":"","type":"bill","metadata":)" + metadata + R"(,"created_at":")" +
               createdAt + R"(","start_date":")" + start + R"(","end_date":")" + end +
               R"(","user_id":)" + std::to_string(user.ID) + R"(,"interval":1})";
    };
    const std::string a =
        text(first,
             R"(say \"hi\" \u003cnow\u003e )"
             "\u00e9",
             R"({"amount":"1\u003c2","n":[1,2.50]})", "2020-01-01T00:00:00Z", "2024-09", "");
    const std::string b =
        text(second, "from April", "{}", "2020-01-01T00:00:01Z", "2025-04", "2025-12");

    const auto res = report("?anchor=2025-03");
    ASSERT_EQ(res.status, 200) << res.body;
    const auto count = [&](const std::string& needle) {
        std::size_t n = 0;
        for (auto at = res.body.find(needle); at != std::string::npos;
             at = res.body.find(needle, at + 1))
            ++n;
        return n;
    };
    // The closing bracket matters: without it the three months where the second task follows would
    // match too, giving 9.
    EXPECT_EQ(count(R"("tasks":[)" + a + "]"), 6u) << res.body;
    EXPECT_EQ(count(R"("tasks":[)" + a + "," + b + "]"), 3u) << res.body;
}

// POSIX zone strings count hours west of UTC as positive, so XST-14 is fourteen hours ahead.
TEST_F(ReportApi, DefaultAnchorIsTheLocalMonth) {
    // A zone far ahead of UTC, so that the local month differs from the UTC one near the turn of
    // a month; restored afterwards.
    const char* previous = std::getenv("TZ");
    // Copied because setenv may invalidate the text getenv returned; afterwards the pointer is
    // only tested for null.
    const std::string saved = previous ? previous : "";
    ::setenv("TZ", "XST-14", 1);
    ::tzset();
    const auto v = view("");
    const auto emptyAnchor = view("?anchor=");
    // Must be computed before the old zone comes back, or it could name another month than the
    // report did.
    const std::string local = handlers::localYearMonth(std::time(nullptr));
    if (previous)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    // Fatal, because the next checks index into the list.
    ASSERT_EQ(v.months.size(), 9u);
    // YYYY-MM texts sort by date, so the local month has to fall in the gap between the last past
    // month and the first forecast month.
    EXPECT_LT(v.months[5], local);
    EXPECT_GT(v.months[6], local);
    // An empty anchor counts as absent instead of being refused with 400.
    EXPECT_EQ(emptyAnchor.months, v.months);
}

}  // namespace
}  // namespace kelvra::test
