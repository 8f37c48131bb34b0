// The server binary killed with SIGKILL while requests are in flight: after a restart every
// request took effect completely or not at all, every change answered 200 is there, and no
// completion names a receipt file that is missing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "api/fault_server.h"

namespace kelvra::test {
namespace {

using namespace std::chrono_literals;

// No HTTP response has status 0, so it can't be confused with a real answer.
constexpr int kNoAnswer = 0;

// Sends requests 0..count-1 from `threads` threads, each thread taking the next index when its
// previous request ended, and SIGKILLs the server once `killAfter` of them were answered 200 (or
// 60 s passed), with the others in flight. The status of each request, kNoAnswer for those the
// kill cut off or that never started.
std::vector<int> killDuringBurst(FaultServer& server, int count, int threads, int killAfter,
                                 const std::function<HttpResponse(int)>& send) {
    std::vector<int> statuses(static_cast<std::size_t>(count), kNoAnswer);
    // Handing out indexes from one atomic counter gives each request to exactly one thread, in
    // rising order.
    std::atomic<int> next{0};
    std::atomic<bool> killed{false};
    std::mutex mu;
    std::condition_variable answered;
    int ok = 0;
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&] {
            // `killed` is checked before each send, so threads stop taking work once the server is
            // going down. A thread already past the check may still call a dead server; the
            // exception leaves its status at kNoAnswer.
            for (int i = next++; i < count && !killed; i = next++) {
                int status = kNoAnswer;
                try {
                    status = send(i).status;
                } catch (const std::exception&) {
                    // cut off by the kill
                }
                // The lock guards both `statuses` and `ok`, and is taken only after the request
                // has ended, so sends overlap freely.
                std::lock_guard lock(mu);
                statuses[static_cast<std::size_t>(i)] = status;
                ok += status == 200 ? 1 : 0;
                answered.notify_all();
            }
        });
    }
    {
        std::unique_lock lock(mu);
        // The predicate also covers answers that came in before this wait began. On timeout the
        // kill goes ahead all the same, so a stuck server can't hang the test.
        answered.wait_for(lock, 60s, [&] { return ok >= killAfter; });
    }
    // Set before the kill so that senders whose requests break off don't go on to start the rest.
    killed = true;
    server.process->kill();
    // Joining first means no thread still writes to `statuses` when it's returned, and none
    // outlives the locals it captured by reference.
    for (auto& sender : senders)
        sender.join();
    return statuses;
}

bool anyCutOff(const std::vector<int>& statuses, int started) {
    for (int i = 0; i < started && i < static_cast<int>(statuses.size()); ++i) {
        if (statuses[static_cast<std::size_t>(i)] == kNoAnswer)
            return true;
    }
    return false;
}

std::int64_t countOf(db::DB& store, const std::string& sql, const db::Params& params) {
    auto row = store.queryRow(store.q(sql), params);
    EXPECT_TRUE(row.has_value()) << sql << ": " << (row ? "" : row.error().message);
    // -1 differs from every expected count, so a failed query can't satisfy a check for zero rows.
    return row ? row->int64(0) : -1;
}

// Turns a running index into a month counted from January 2020: 0 gives 2020-01, 11 gives 2020-12
// and 12 gives 2021-01. Different indexes give different months, so each can stand for one
// completion.
std::string month(int index) {
    const int year = 2020 + index / 12;
    const int m = index % 12 + 1;
    return std::to_string(year) + (m < 10 ? "-0" : "-") + std::to_string(m);
}

// A completed month of a bill, in the export format.
void appendCsvRow(std::string& csv, const std::string& title, const std::string& month,
                  const std::string& amount) {
    // Values go in unquoted, so titles must hold no commas, quotes or line breaks. An empty amount
    // gives a row such as `U0,bill,2020-01,completed,,no`.
    csv.append(title).append(",bill,").append(month).append(",completed,").append(amount);
    csv.append(",no\n");
}

// `prefix` followed by the number, such as U7.
std::string label(std::string prefix, int n) {
    return prefix.append(std::to_string(n));
}

// A file that can't be opened reads as an empty string, which then fails the comparison with the
// expected bytes.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(KillDuring, CsvImportsEachLandWhollyOrNotAtAll) {
    FaultServer server;
    ASSERT_TRUE(server.listening);
    // Each import carries 40 tasks with 25 months, 1000 rows in all, so the kill has a good chance
    // of landing in the middle of one. Titles such as I3-T7 are unique to their import and let its
    // rows be told apart later.
    constexpr int kImports = 12, kTasks = 40, kMonths = 25;
    auto csvOf = [&](int import) {
        std::string csv = "Title,Type,Month,Status,Amount,Has Receipt\n";
        for (int t = 0; t < kTasks; ++t) {
            for (int m = 0; m < kMonths; ++m) {
                appendCsvRow(csv, label(label("I", import) + "-T", t), month(m), "12.50");
            }
        }
        return csv;
    };
    const auto statuses =
        killDuringBurst(server, kImports, 2, 2, [&](int i) { return server.importCsv(csvOf(i)); });
    EXPECT_TRUE(anyCutOff(statuses, kImports)) << "the kill found no import in flight";
    ASSERT_TRUE(server.restart());

    auto store = server.store();
    for (int i = 0; i < kImports; ++i) {
        SCOPED_TRACE("import " + std::to_string(i) + " answered " +
                     std::to_string(statuses[static_cast<std::size_t>(i)]));
        // The hyphen keeps import 1 apart from 10 and 11: `I1-%` matches I1-T0 but not I10-T0.
        const std::string prefix = label("I", i) + "-%";
        const auto tasks =
            countOf(*store, "SELECT COUNT(*) FROM tasks WHERE title LIKE ?", {prefix});
        const auto completions = countOf(*store,
                                         "SELECT COUNT(*) FROM completions c JOIN tasks t ON t.id "
                                         "= c.task_id WHERE t.title LIKE ?",
                                         {prefix});
        // An import that got no answer may still have been committed before the kill. One task
        // found is therefore enough to demand all 40 tasks and 1000 completions, just as a 200
        // does.
        if (statuses[static_cast<std::size_t>(i)] == 200 || tasks != 0) {
            EXPECT_EQ(tasks, kTasks);
            EXPECT_EQ(completions, kTasks * kMonths);
        } else {
            EXPECT_EQ(completions, 0);
        }
    }
    // The database takes imports again.
    EXPECT_EQ(server.importCsv(csvOf(kImports)).status, 200);
}

TEST(KillDuring, ReceiptUploadsNeverLeaveANameWithoutItsWholeFile) {
    FaultServer server;
    ASSERT_TRUE(server.listening);
    constexpr int kMonths = 30;
    const std::int64_t task = server.createTask("Rent");
    // The months are ticked done first so that each upload has a completion to attach its receipt
    // to.
    for (int m = 0; m < kMonths; ++m)
        ASSERT_EQ(server.toggle(task, month(m)).status, 200);
    // Large enough that writing one takes a while; each month's bytes are its own.
    auto receiptOf = [](int m) {
        // The letter repeats after 26 months, but the month text keeps the bytes distinct: months
        // 0 and 26 both fill with `a`, yet one holds 2020-01 and the other 2022-03.
        std::string bytes = kPdfHead;
        bytes.append(month(m));
        bytes.append(std::size_t{3} << 20, static_cast<char>('a' + m % 26));
        return bytes;
    };
    const auto statuses = killDuringBurst(server, kMonths, 3, 3, [&](int m) {
        return server.uploadReceipt(task, month(m), receiptOf(m));
    });
    EXPECT_TRUE(anyCutOff(statuses, kMonths)) << "the kill found no upload in flight";
    ASSERT_TRUE(server.restart());

    auto store = server.store();
    expectEveryNamedReceiptExists(*store, server.receiptsDir());
    for (int m = 0; m < kMonths; ++m) {
        SCOPED_TRACE(month(m) + " answered " +
                     std::to_string(statuses[static_cast<std::size_t>(m)]));
        auto row = store->queryRow(
            store->q("SELECT receipt_file FROM completions WHERE task_id = ? AND month = ?"),
            {task, month(m)});
        ASSERT_TRUE(row.has_value());
        const std::string name = row->text(0);
        // A 200 demands a recorded name. Without an answer either outcome is accepted, but a name
        // that is there must lead to the complete file.
        if (statuses[static_cast<std::size_t>(m)] == 200) {
            EXPECT_NE(name, "");
        }
        if (!name.empty()) {
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of content on a
            // mismatch.
            EXPECT_TRUE(readFile(server.receiptsDir() / name) == receiptOf(m)) << name;
        }
    }
    EXPECT_EQ(server.uploadReceipt(task, month(kMonths - 1), kPdfHead).status, 200);
}

TEST(KillDuring, TaskUpdatesChangeTheTaskAndBackfillTogether) {
    FaultServer server;
    ASSERT_TRUE(server.listening);
    // Each task gets 80 completions, so an update has many rows to backfill besides the task
    // itself, which widens the gap a kill could expose.
    constexpr int kTasks = 30, kMonths = 80;
    std::vector<std::int64_t> ids;
    std::string csv = "Title,Type,Month,Status,Amount,Has Receipt\n";
    for (int t = 0; t < kTasks; ++t) {
        ids.push_back(server.createTask(label("U", t), R"({"amount":"10"})"));
        // The rows repeat the title and type of the task just created, so the import adds months
        // to it; the counts by task id below depend on that. Their amounts stay empty, leaving
        // them to the task's default of 10.
        for (int m = 0; m < kMonths; ++m)
            appendCsvRow(csv, label("U", t), month(m), "");
    }
    auto imported = server.importCsv(csv);
    ASSERT_EQ(imported.status, 200) << imported.body;

    const auto statuses = killDuringBurst(server, kTasks, 3, 4, [&](int t) {
        return server.call("PUT", "/api/tasks/" + std::to_string(ids[static_cast<std::size_t>(t)]),
                           R"({"title":"U)" + std::to_string(t) +
                               R"( v2","type":"bill","interval":1,"start_date":"2025-01",)"
                               R"("metadata":{"amount":"25"}})");
    });
    EXPECT_TRUE(anyCutOff(statuses, kTasks)) << "the kill found no update in flight";
    ASSERT_TRUE(server.restart());

    auto store = server.store();
    for (int t = 0; t < kTasks; ++t) {
        SCOPED_TRACE("task " + std::to_string(t) + " answered " +
                     std::to_string(statuses[static_cast<std::size_t>(t)]));
        const std::int64_t id = ids[static_cast<std::size_t>(t)];
        auto task =
            store->queryRow(store->q("SELECT title, metadata FROM tasks WHERE id = ?"), {id});
        ASSERT_TRUE(task.has_value());
        // The title shows whether the update landed, even when no answer arrived. If it did, the
        // metadata must say 25 and all 80 completions must hold 10; if not, the metadata still
        // says 10 and all 80 amounts are empty.
        const bool updated = task->text(0).ends_with(" v2");
        if (statuses[static_cast<std::size_t>(t)] == 200) {
            EXPECT_TRUE(updated);
        }
        EXPECT_EQ(task->text(1), updated ? R"({"amount":"25"})" : R"({"amount":"10"})");
        // The months recorded under the old default keep it exactly when the update landed.
        EXPECT_EQ(
            countOf(*store, "SELECT COUNT(*) FROM completions WHERE task_id = ? AND amount = ?",
                    {id, std::string(updated ? "10" : "")}),
            kMonths);
    }
}

TEST(KillDuring, ToggleBurstsKeepEveryAnsweredChangeAndNoDanglingReceipt) {
    FaultServer server;
    ASSERT_TRUE(server.listening);
    constexpr int kWithReceipts = 30, kOpen = 90;
    const std::int64_t paid = server.createTask("Paid");
    const std::int64_t due = server.createTask("Due");
    for (int m = 0; m < kWithReceipts; ++m) {
        ASSERT_EQ(server.toggle(paid, month(m)).status, 200);
        ASSERT_EQ(server.uploadReceipt(paid, month(m), kPdfHead + month(m)).status, 200);
    }
    // Requests below kWithReceipts tick a done month with a receipt open; the rest tick open
    // months done.
    auto target = [&](int i) {
        // With 30 receipts, request 29 maps to the paid task in 2022-06 and request 30 to the due
        // task in 2020-01. No two requests share a task and month, so one answered toggle fixes
        // the expected end state.
        return i < kWithReceipts ? std::pair{paid, month(i)}
                                 : std::pair{due, month(i - kWithReceipts)};
    };
    // Forty answers are more than the 30 receipt toggles, so at least ten answered requests are
    // ticks of open months and both directions get checked.
    const auto statuses = killDuringBurst(server, kWithReceipts + kOpen, 4, 40, [&](int i) {
        auto [task, m] = target(i);
        return server.toggle(task, m);
    });
    EXPECT_TRUE(anyCutOff(statuses, kWithReceipts + kOpen)) << "the kill found no toggle in flight";
    ASSERT_TRUE(server.restart());

    auto store = server.store();
    expectEveryNamedReceiptExists(*store, server.receiptsDir());
    for (int i = 0; i < kWithReceipts + kOpen; ++i) {
        // A toggle without an answer may have landed or not, so its row count proves nothing; the
        // receipt check above still covers it.
        if (statuses[static_cast<std::size_t>(i)] != 200)
            continue;
        auto [task, m] = target(i);
        SCOPED_TRACE(std::to_string(task) + " " + m);
        // Ticking an open month adds its completion row, and ticking a done month removes it.
        EXPECT_EQ(
            countOf(*store, "SELECT COUNT(*) FROM completions WHERE task_id = ? AND month = ?",
                    {task, m}),
            task == due ? 1 : 0);
    }
    // The burst reaches no further than 2027-06, so this month is still open and the toggle is a
    // fresh write after the restart.
    EXPECT_EQ(server.toggle(due, "2030-01").status, 200);
}

}  // namespace
}  // namespace kelvra::test
