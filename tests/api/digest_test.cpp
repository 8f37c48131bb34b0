// The month digest over the real store: who receives it, what it lists, and how failures are
// survived.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <thread>

#include "db/tasks.h"
#include "db/webhooks.h"
#include "support/digest_clock.h"
#include "support/test_app.h"
#include "support/test_db.h"
#include "support/webhook_receiver.h"
#include "webhooks/digest.h"
#include "webhooks/scheduler.h"

namespace kelvra::test {
namespace {

std::int64_t addTask(TestApp& app, const db::User& owner, const std::string& title,
                     const std::string& type, const std::string& start, std::int64_t interval,
                     const std::string& metadata) {
    // The fields are filled by position, so their order here must follow the declaration of
    // TaskFields.
    auto task = db::CreateTask(
        app.db(), db::TaskFields{title, "", type, start, "", metadata, interval}, owner.ID);
    // GoogleTest evaluates the streamed message only when the check fails, so error() isn't
    // reached on success.
    EXPECT_TRUE(task) << task.error().message;
    return task ? task->ID : 0;
}

db::Webhook addHook(TestApp& app, const db::User& owner, const std::string& url,
                    const std::string& events, const std::string& secret = "") {
    auto hook = db::CreateWebhook(app.db(), owner.ID, url, events, secret);
    EXPECT_TRUE(hook) << hook.error().message;
    return hook.value_or(db::Webhook{});
}

std::string withoutTimestamp(const std::string& body) {
    // The timestamp depends on when the test runs, so it's replaced by a fixed T. The search comes
    // first because regex_replace returns its input unchanged when nothing matches, which would
    // hide a wrong format.
    static const std::regex stamp(R"("timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")");
    EXPECT_TRUE(std::regex_search(body, stamp)) << body;
    return std::regex_replace(body, stamp, "\"timestamp\":\"T\"");
}

std::string fireCapturingLog(TestApp& app, const std::string& month) {
    ::testing::internal::CaptureStderr();
    webhooks::FireMonthDigest(app.deliveries(), app.background(), app.db(), month);
    // Waits for the queued deliveries before the capture ends, so that lines logged by failing
    // sends are in the returned text.
    app.settle();
    return ::testing::internal::GetCapturedStderr();
}

TEST(MonthDigest, ListsEachUsersDueTasksToTheirDigestSubscriptions) {
    TestApp app;
    auto ann = app.createUser("ann");
    auto bob = app.createUser("bob");
    auto cid = app.createUser("cid");
    // Only bob's endpoint fails, which shows that one refused delivery doesn't keep the others
    // from arriving.
    Receiver receiver([](const http::Request& req, http::Response& res) {
        res.writeHeader(req.path == "/bob" ? 500 : 200);
    });
    // The subscriptions cover the digest listed second, alone, first and not at all. Cid's
    // `month.digest.x` merely starts with the event name, so it catches matching by prefix or
    // substring instead of by whole entry.
    addHook(app, ann, receiver.url("/ann1"), "task.completed,month.digest", "k1");
    addHook(app, ann, receiver.url("/ann2"), "month.digest", "k2");
    addHook(app, ann, receiver.url("/ann-tasks"), "task.completed");
    auto bobs = addHook(app, bob, receiver.url("/bob"), "month.digest,task.completed");
    addHook(app, cid, receiver.url("/cid"), "task.completed,month.digest.x");

    // For 2025-05, Rent, Power and Gym are due. Quarterly starts in January with interval 3, so it
    // falls in January, April and July; Old is archived and Later starts in June. Cid's task is
    // due but he has no digest subscription.
    const auto rent = addTask(app, ann, "Rent", "bill", "2025-01", 1, R"({"amount":"10"})");
    const auto power =
        addTask(app, ann, "Power & <gas>", "bill", "2025-03", 1, R"({"amount":"2.5"})");
    const auto gym = addTask(app, ann, "Gym", "", "2025-02", 1, "{}");
    addTask(app, ann, "Quarterly", "payment", "2025-01", 3, R"({"amount":"100"})");
    const auto old = addTask(app, ann, "Old", "bill", "2025-01", 1, R"({"amount":"50"})");
    ASSERT_TRUE(db::ArchiveTask(app.db(), old));
    addTask(app, ann, "Later", "bill", "2025-06", 1, R"({"amount":"7"})");
    addTask(app, cid, "Cid's", "bill", "2025-01", 1, R"({"amount":"1"})");

    const std::string log = fireCapturingLog(app, "2025-05");

    std::map<std::string, ReceivedRequest> byPath;
    // Arrival order isn't fixed, so requests are looked up by path.
    for (auto& request : receiver.requests())
        byPath[request.path] = request;
    ASSERT_EQ(byPath.size(), 3u);
    ASSERT_TRUE(byPath.contains("/ann1") && byPath.contains("/ann2") && byPath.contains("/bob"));

    const std::string annBody = byPath["/ann1"].body;
    EXPECT_EQ(withoutTimestamp(annBody),
              R"({"event":"month.digest","month":"2025-05","task_count":3,"tasks":[)"
              R"({"id":)" +
                  std::to_string(rent) +
                  R"(,"title":"Rent","type":"bill","amount":"10"},)"
                  R"({"id":)" +
                  std::to_string(power) +
                  R"(,"title":"Power \u0026 \u003cgas\u003e","type":"bill","amount":"2.5"},)"
                  R"({"id":)" +
                  std::to_string(gym) +
                  R"(,"title":"Gym","type":""}],"total_amount":"12.50","timestamp":"T"})");
    // Compared with the timestamp left in, so both of ann's hooks must receive identical bytes;
    // only the signatures differ, each made with its hook's own secret.
    EXPECT_EQ(byPath["/ann2"].body, annBody);
    EXPECT_EQ(byPath["/ann1"].header("X-Kelvra-Signature"), expectedSignature("k1", annBody));
    EXPECT_EQ(byPath["/ann2"].header("X-Kelvra-Signature"), expectedSignature("k2", annBody));

    // A subscriber with nothing due still gets a digest, with an empty list and no total_amount
    // member.
    EXPECT_EQ(withoutTimestamp(byPath["/bob"].body),
              R"({"event":"month.digest","month":"2025-05","task_count":0,"tasks":[],)"
              R"("timestamp":"T"})");
    // This hook was created with an empty secret, so its request carries no signature header.
    EXPECT_FALSE(byPath["/bob"].headers.has("X-Kelvra-Signature"));
    EXPECT_NE(log.find("FireMonthDigest(" + std::to_string(bobs.ID) + "): remote returned 500\n"),
              std::string::npos)
        << log;
}

TEST(MonthDigest, UnreadableSubscriptionsAreLoggedAndTheSchedulerGoesOn) {
    TestApp app;
    auto ann = app.createUser("ann");
    auto bob = app.createUser("bob");
    // Removing the table makes the lookup of each user's hooks fail while the users themselves can
    // still be read. Postgres needs CASCADE if other objects depend on the table.
    ASSERT_TRUE(app.db().exec(app.db().isPostgres() ? "DROP TABLE webhooks CASCADE"
                                                    : "DROP TABLE webhooks"));

    // Two month turns on a hand-moved clock, each running the digest on the broken store.
    using namespace std::chrono;
    // Starting at 23:00 on 31 March, the two turns are those into April and May, hence 2025-04 and
    // 2025-05 below.
    std::vector<std::string> fired;
    const webhooks::DigestSchedule schedule = test::twoMonthTurnsFrom(
        sys_days{year{2025} / 3 / 31} + hours{23}, [&](const std::string& month) {
            fired.push_back(month);
            webhooks::FireMonthDigest(app.deliveries(), app.background(), app.db(), month);
        });
    ::testing::internal::CaptureStderr();
    webhooks::runMonthDigestScheduler(schedule);
    app.settle();
    const std::string log = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(fired, (std::vector<std::string>{"2025-04", "2025-05"}));
    for (const auto& user : {ann, bob}) {
        const std::regex line(" FireMonthDigest: hooks for user " + std::to_string(user.ID) +
                              ": [^\n]*webhooks[^\n]*\n");
        auto found = std::sregex_iterator(log.begin(), log.end(), line);
        // Two lines per user, one for each month: the failure for ann doesn't stop bob's turn, and
        // the failed April run doesn't stop May's.
        EXPECT_EQ(std::distance(found, std::sregex_iterator()), 2) << log;
    }
}

TEST(MonthDigest, GoesOutOncePerSubscriptionHoweverManyInstancesFireIt) {
    // Two service instances on one database, each with its own handle and pool, as two processes
    // would have.
    const testing::TestDatabase database = testing::makeTestDatabase();
    const auto first = testing::openMigrated(database);
    const auto second = testing::openMigrated(database);
    Receiver receiver;
    auto owner = db::CreateUser(*first, "ann", "hash", false);
    ASSERT_TRUE(owner);
    for (const char* path : {"/a", "/b"}) {
        ASSERT_TRUE(db::CreateWebhook(*first, owner->ID, receiver.url(path),
                                      "task.completed,month.digest", ""));
    }

    boost::asio::thread_pool threads(2);
    BackgroundWork background(threads.get_executor());
    webhooks::DeliveryLoop loop;
    // The loop runs on a thread of its own, since run() would otherwise hold up the test until
    // stop() is called.
    std::thread loopThread([&loop] { loop.run(); });
    // Fires the same month from both handles at once. The join comes before drain() so that work
    // queued by the second instance is also waited for.
    const auto fireOnBoth = [&](const std::string& month) {
        std::thread other([&] { webhooks::FireMonthDigest(loop, background, *second, month); });
        webhooks::FireMonthDigest(loop, background, *first, month);
        other.join();
        background.drain();
    };
    fireOnBoth("2025-04");
    // Repeating April must send nothing new, even after the first round has finished; May then
    // shows that the limit applies to each month and doesn't silence the hook for good.
    fireOnBoth("2025-04");
    fireOnBoth("2025-05");
    loop.stop();
    loopThread.join();

    std::map<std::string, int> sends;  // "path month" -> deliveries
    for (const auto& request : receiver.requests()) {
        // The 9 skips the key, colon and opening quote in `"month":"`, and the 7 takes a month
        // such as 2025-04.
        const auto month = request.body.substr(request.body.find("\"month\":\"") + 9, 7);
        ++sends[request.path + " " + month];
    }
    // Comparing the whole map catches a missing delivery as well as a duplicate, which would raise
    // a count to 2.
    EXPECT_EQ(sends,
              (std::map<std::string, int>{
                  {"/a 2025-04", 1}, {"/b 2025-04", 1}, {"/a 2025-05", 1}, {"/b 2025-05", 1}}));
}

}  // namespace
}  // namespace kelvra::test
