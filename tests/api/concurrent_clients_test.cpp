// Several users at once, through session cookies and API tokens, toggling, skipping, uploading
// receipts, importing CSV files and editing tasks while their webhooks fire and the month digest
// goes out: no request meets a server error, and what is stored, delivered and audited adds up to
// what the answers said. Built with ThreadSanitizer, this is the race detector's workload.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/auth_helpers.h"
#include "support/digest_clock.h"
#include "support/webhook_receiver.h"
#include "webhooks/digest.h"
#include "webhooks/scheduler.h"

namespace kelvra::test {
namespace {

// Each user has two client threads, so 4 users make 8 threads, and the digest thread is the ninth.
// Each client runs 8 rounds.
constexpr int kUsers = 4;
constexpr int kRounds = 8;
// Rounds in which both of a user's clients import the same file at the same time.
constexpr int kImportRounds[] = {0, kRounds / 2};

// Three rows name only two titles, and "Imported rent" appears in two months. An import therefore
// has two tasks to create, which is the number in kImportedTasks.
const std::string kImportCsv =
    "Title,Type,Month,Status,Amount,Has Receipt\n"
    "Imported rent,bill,2024-01,completed,10,\n"
    "Imported rent,bill,2024-02,skipped,,\n"
    "Imported gym,subscription,2024-01,completed,25,\n";
constexpr int kImportedTasks = 2;

// Builds a form with one file field. The boundary XB must match the one in the Content-Type header
// the callers send, the line ends must be CRLF, and the data must not contain the delimiter --XB
// itself.
std::string multipart(const std::string& fileName, const std::string& data) {
    return "--XB\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n--XB--\r\n";
}

// The index counts from 0, so month(2026, 0) is "2026-01", index 8 gives "2026-09" and index 9
// gives "2026-10" without the padding zero. Valid indexes are 0 to 11.
std::string month(int year, int index) {
    return std::to_string(year) + "-" + (index < 9 ? "0" : "") + std::to_string(index + 1);
}

// What one user's requests were answered, tallied by both of the user's clients.
struct Tally {
    // Guards all the fields below, since the token client and the cookie client of a user write to
    // them at the same time.
    std::mutex mu;
    std::map<std::string, int> answers;           // "route status body-kind" -> count
    std::map<std::string, std::string> receipts;  // stored name -> bytes sent
    std::vector<std::string> failures;            // unexpected answers, whole
    int tasksCreatedByImports = 0;

    void note(const std::string& what, const HttpResponse& res, bool expected) {
        std::lock_guard lock(mu);
        ++answers[what];
        // A server error counts as a failure even if the caller called the answer expected. The
        // body is kept so that the final comparison prints it.
        if (!expected || res.status >= 500)
            failures.push_back(what + " -> " + std::to_string(res.status) + " " + res.body);
    }
    // Takes the lock itself, so it must not be called with mu held, because std::mutex cannot be
    // locked twice by one thread. Asking for an unknown key inserts it with 0, which is why the
    // method is not const.
    int count(const std::string& what) {
        std::lock_guard lock(mu);
        return answers[what];
    }
};

// A user with two ways to sign in, a session cookie and an API token, and the one task that both
// clients work on. The tally holds a mutex, so a Client can be neither copied nor moved.
struct Client {
    db::User user;
    HeaderList cookie;
    HeaderList token;
    std::string tokenText;
    std::int64_t taskId = 0;
    Tally tally;
};

class ConcurrentClients : public ::testing::Test {
  protected:
    TestApp app;
    Receiver receiver;
    // Held by pointer because Client cannot move. The threads use references to the clients, and
    // the vector does not change once SetUp is done.
    std::vector<std::unique_ptr<Client>> clients;

    void SetUp() override {
        for (int i = 0; i < kUsers; ++i) {
            auto client = std::make_unique<Client>();
            client->user = app.createUser("user" + std::to_string(i));
            client->cookie = app.as(client->user);
            client->tokenText = tokenText(createToken(app, client->cookie));
            client->token = bearer(client->tokenText);
            // Each user's hook has its own path, /u0 to /u3, by which eventsOf() later sorts the
            // deliveries on the shared receiver.
            auto hook = app.call("POST", "/api/webhooks",
                                 R"({"url":")" + receiver.url("/u" + std::to_string(i)) +
                                     R"(","events":["task.completed","task.uncompleted",)"
                                     R"("task.skipped","month.digest"],"secret":"s"})",
                                 client->cookie);
            ASSERT_EQ(hook.status, 201) << hook.body;
            // Created with the token, so the token has been used even before the clients start.
            // This is the single "create" in the audit counts.
            auto task = app.call("POST", "/api/tasks", taskBody("Bills"), client->token);
            ASSERT_EQ(task.status, 201) << task.body;
            client->taskId = integerOf(parseJson(task.body).at("id"));
            clients.push_back(std::move(client));
        }
        // Background work from the set-up is finished before the test begins, so it does not mix
        // with the load.
        app.settle();
    }

    // The title goes into the JSON without escaping, so it must not contain quotes or backslashes.
    static std::string taskBody(const std::string& title) {
        return R"({"title":")" + title +
               R"(","type":"bill","start_date":"2025-01","interval":1,"metadata":{"amount":"5"}})";
    }
    static std::string taskMonth(std::int64_t id, const std::string& m) {
        return "{\"task_id\":" + std::to_string(id) + ",\"month\":\"" + m + "\"}";
    }

    void importFile(Client& c, const HeaderList& auth) {
        auto res =
            app.call("POST", "/api/import/completions.csv", multipart("history.csv", kImportCsv),
                     with(auth, {{"Content-Type", "multipart/form-data; boundary=XB"}}));
        c.tally.note("import " + std::to_string(res.status), res, res.status == 200);
        if (res.status == 200) {
            // note() has released the lock by now, and taking it any earlier would deadlock there.
            // Both clients add to one sum, so two overlapping imports that each claimed to have
            // created the tasks would give 4 instead of 2.
            std::lock_guard lock(c.tally.mu);
            c.tally.tasksCreatedByImports += integerOf(parseJson(res.body).at("tasks_created"));
        }
    }

    // Token client: toggles and skips one month each, renames the task, imports.
    void tokenClient(Client& c) {
        for (int r = 0; r < kRounds; ++r) {
            if (std::ranges::find(kImportRounds, r) != std::end(kImportRounds))
                importFile(c, c.token);
            // Only this thread touches 2025-03 of the task, so the answers alternate, starting
            // with complete. 8 rounds give 4 completions and 4 removals, and the skips of 2025-04
            // follow the same pattern.
            auto toggled = app.call("POST", "/api/completions/toggle",
                                    taskMonth(c.taskId, "2025-03"), c.token);
            const bool done = toggled.body == "{\"completed\":true}\n";
            const bool undone = toggled.body == "{\"completed\":false}\n";
            // An answer that is neither of the two bodies is tallied as "uncomplete", but it is
            // passed as unexpected and so lands in the failures.
            c.tally.note(done ? "complete" : "uncomplete", toggled,
                         toggled.status == 200 && (done || undone));

            auto skipped =
                app.call("POST", "/api/completions/skip", taskMonth(c.taskId, "2025-04"), c.token);
            const bool unskip = skipped.body == "{\"skipped\":false}\n";
            // The completion inside the answer carries a time, so only the text around it is
            // compared.
            const bool skip = skipped.body.starts_with("{\"completion\":{") &&
                              skipped.body.ends_with(",\"skipped\":true}\n");
            c.tally.note(skip ? "skip" : "unskip", skipped,
                         skipped.status == 200 && (skip || unskip));

            // The title changes with the round while the other client works on the same task. The
            // updates of one thread run one after the other, so "Bills 7" is the last.
            auto updated = app.call("PUT", "/api/tasks/" + std::to_string(c.taskId),
                                    taskBody("Bills " + std::to_string(r)), c.token);
            c.tally.note("update", updated, updated.status == 200);
        }
    }

    // Cookie client: marks a fresh month done, attaches a receipt, reads it back, imports.
    void cookieClient(Client& c, int index) {
        for (int r = 0; r < kRounds; ++r) {
            if (std::ranges::find(kImportRounds, r) != std::end(kImportRounds))
                importFile(c, c.cookie);
            // The rounds use 2026-01 to 2026-08, a new month each time, so a toggle that answers
            // anything but completed is a failure.
            const std::string m = month(2026, r);
            auto toggled =
                app.call("POST", "/api/completions/toggle", taskMonth(c.taskId, m), c.cookie);
            const bool done = toggled.body == "{\"completed\":true}\n";
            c.tally.note("complete", toggled, toggled.status == 200 && done);

            // User and round are written into the content, so a receipt served for the wrong
            // upload would differ in its bytes.
            const std::string bytes =
                "%PDF-1.4\n%user " + std::to_string(index) + " round " + std::to_string(r) + "\n";
            auto uploaded = app.call(
                "POST", "/api/completions/" + std::to_string(c.taskId) + "/" + m + "/receipt",
                multipart("bill.pdf", bytes),
                with(c.cookie, {{"Content-Type", "multipart/form-data; boundary=XB"}}));
            c.tally.note("upload " + std::to_string(uploaded.status), uploaded,
                         uploaded.status == 200);
            if (uploaded.status == 200) {
                // The server picks the stored name, so it is taken from the answer. The final
                // check uses it to fetch the file and compare it with these bytes.
                const std::string name = textOf(parseJson(uploaded.body).at("receipt_file"));
                std::lock_guard lock(c.tally.mu);
                c.tally.receipts[name] = bytes;
            }
        }
    }

    // The scheduler on a hand-moved clock crossing two month turns, while the first of those
    // months is fired directly as well, as a second instance sharing the database would.
    void digests() {
        using namespace std::chrono;
        // The clock starts at 23:00 UTC on 30 April 2025, an hour before the first turn. The two
        // turns fire the digests of 2025-05 and 2025-06.
        const webhooks::DigestSchedule schedule = test::twoMonthTurnsFrom(
            sys_days{year{2025} / 4 / 30} + hours{23}, [&](const std::string& m) {
                webhooks::FireMonthDigest(app.deliveries(), app.background(), app.db(), m);
            });
        // Declared after schedule, so it is joined before the schedule it refers to is destroyed.
        // digests() therefore returns only when the scheduler run has ended.
        std::jthread scheduler([&] { webhooks::runMonthDigestScheduler(schedule); });
        // Runs against the scheduler's own call for the same month. Whichever comes first, each
        // user must get one digest for May.
        webhooks::FireMonthDigest(app.deliveries(), app.background(), app.db(), "2025-05");
    }

    // The events each user's subscription received, by event name and digest month.
    std::map<std::string, int> eventsOf(const std::vector<ReceivedRequest>& received, int user) {
        std::map<std::string, int> events;
        for (const ReceivedRequest& r : received) {
            if (r.path != "/u" + std::to_string(user))
                continue;
            auto body = parseJson(r.body).as_object();
            std::string name = textOf(body.at("event"));
            // The month becomes part of the key, so the two digests are counted apart, and a
            // second one for the same month would show as 2.
            if (name == "month.digest")
                name += " " + textOf(body.at("month"));
            ++events[name];
        }
        return events;
    }

    // Audit records of the user, by action.
    std::map<std::string, int> auditOf(const db::User& user) {
        auto rows = app.db().query(
            app.db().q("SELECT action, COUNT(*) FROM audit_logs WHERE user_id = ? GROUP BY action"),
            {user.ID});
        EXPECT_TRUE(rows.has_value());
        std::map<std::string, int> actions;
        // If the query failed, the loop gets an empty list and the map stays empty, so the
        // caller's comparison fails as well.
        for (const db::Row& row : rows ? *rows : std::vector<db::Row>{})
            actions[row.text(0)] = static_cast<int>(row.int64(1));
        return actions;
    }
};

TEST_F(ConcurrentClients, EveryAnswerHoldsAndEventsAuditAndFilesMatchTheAnswers) {
    {
        // The closing brace of this block joins all the threads, so from there on the tallies are
        // final and no more requests are being sent.
        std::vector<std::jthread> threads;
        for (int i = 0; i < kUsers; ++i) {
            // The index is captured by value because the loop variable moves on while the thread
            // is starting.
            threads.emplace_back([this, i] { tokenClient(*clients[i]); });
            threads.emplace_back([this, i] { cookieClient(*clients[i], i); });
        }
        threads.emplace_back([this] { digests(); });
    }
    app.settle();

    std::size_t expectedEvents = 0;
    for (auto& c : clients) {
        // Unskips are left out since they send no event, and 2 stands for the two digests. With
        // all answers as expected that is 12 completions, 4 removals, 4 skips and 2 digests, so 22
        // per user and 88 in all.
        expectedEvents += static_cast<std::size_t>(
            c->tally.count("complete") + c->tally.count("uncomplete") + c->tally.count("skip") + 2);
    }
    // The requests are fetched once for all users, and eventsOf() picks each user's share by path.
    const auto received = receiver.waitFor(expectedEvents, std::chrono::seconds(60));

    for (int i = 0; i < kUsers; ++i) {
        Client& c = *clients[i];
        SCOPED_TRACE(c.user.Username);
        // Comparing with an empty list makes a failing run print every unexpected answer, which
        // explains the mismatches in the counts below.
        EXPECT_EQ(c.tally.failures, std::vector<std::string>{});

        // Events: one per change the answers reported, and one digest per month however often
        // that month was fired.
        EXPECT_EQ(eventsOf(received, i), (std::map<std::string, int>{
                                             {"task.completed", c.tally.count("complete")},
                                             {"task.uncompleted", c.tally.count("uncomplete")},
                                             {"task.skipped", c.tally.count("skip")},
                                             {"month.digest 2025-05", 1},
                                             {"month.digest 2025-06", 1},
                                         }));

        // Audit: the task's creation and every update, complete and skip answered.
        EXPECT_EQ(auditOf(c.user), (std::map<std::string, int>{
                                       {"create", 1},
                                       {"create_token", 1},
                                       {"create_webhook", 1},
                                       {"update", kRounds},
                                       {"complete", c.tally.count("complete")},
                                       {"uncomplete", c.tally.count("uncomplete")},
                                       {"skip", c.tally.count("skip")},
                                       {"unskip", c.tally.count("unskip")},
                                   }));

        // Receipts: every upload answered 200 is served back, byte for byte.
        EXPECT_EQ(c.tally.count("upload 200"), kRounds);
        // The files are fetched after the load has ended, so a receipt lost or replaced by a later
        // upload would be noticed too.
        for (const auto& [name, bytes] : c.tally.receipts) {
            auto got = app.call("GET", "/api/receipts/" + name, {}, c.cookie);
            EXPECT_EQ(got.status, 200) << name;
            EXPECT_EQ(got.body, bytes) << name;
        }

        // Imports: all answered 200, each imported task created once however they overlapped.
        EXPECT_EQ(c.tally.count("import 200"), 2 * static_cast<int>(std::size(kImportRounds)));
        // Four imports per user offer the same two titles, so the sum of what they report as
        // created must stay at 2 and not reach 8.
        EXPECT_EQ(c.tally.tasksCreatedByImports, kImportedTasks);
        auto titles = app.db().query(
            app.db().q("SELECT title, COUNT(*) FROM tasks WHERE user_id = ? GROUP BY title "
                       "ORDER BY title"),
            {c.user.ID});
        ASSERT_TRUE(titles.has_value());
        // The count is kept next to the title, so a task created twice appears as 2 instead of
        // vanishing among equal keys.
        std::map<std::string, std::int64_t> tasks;
        for (const db::Row& row : *titles)
            tasks[row.text(0)] = row.int64(1);
        // The user's own task carries the title of the last round, 8 - 1 = 7. Comparing the whole
        // map also rules out tasks under any other title, such as an older name brought back.
        EXPECT_EQ(tasks,
                  (std::map<std::string, std::int64_t>{{"Bills " + std::to_string(kRounds - 1), 1},
                                                       {"Imported gym", 1},
                                                       {"Imported rent", 1}}));

        // The token's use was recorded.
        auto listed = app.call("GET", "/api/auth/tokens", {}, c.cookie);
        ASSERT_EQ(listed.status, 200);
        auto tokens = parseJson(listed.body).as_array();
        // SetUp made one token per user, and nothing in the test creates another.
        ASSERT_EQ(tokens.size(), 1u);
        EXPECT_TRUE(tokens[0].as_object().contains("last_used_at")) << listed.body;
    }
}

}  // namespace
}  // namespace kelvra::test
