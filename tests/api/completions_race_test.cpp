// Many requests on one task and month at once: every one is answered, the month ends in the state
// the answers add up to, and one event goes out per change.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "api/completions_fixture.h"
#include "db/webhooks.h"
#include "support/webhook_receiver.h"

namespace kelvra::test {
namespace {

// 8 clients times 25 requests make 200 requests per hammer call. The test that runs two hammers
// side by side therefore sends 400 from 16 threads.
constexpr int kClients = 8;
constexpr int kRequestsPerClient = 25;
constexpr int kRequests = kClients * kRequestsPerClient;

class CompletionRace : public CompletionApi {
  protected:
    Receiver receiver;

    // The answers of kRequests concurrent posts of the task and month to `path`, as "status body"
    // (the body without its closing line feed), with how often each came.
    std::map<std::string, int> hammer(const std::string& path, const std::string& month) {
        std::mutex mu;
        std::map<std::string, int> answers;
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            // Capturing by reference is sound only because hammer joins every client before its
            // locals mu and answers go out of scope.
            clients.emplace_back([&] {
                for (int r = 0; r < kRequestsPerClient; ++r) {
                    HttpResponse res = call("POST", path, taskMonthBody(taskId, month));
                    if (res.body.ends_with('\n'))
                        res.body.pop_back();
                    // The lock is taken after the answer has arrived and covers only the map.
                    // Holding it across call would put the requests in a queue, and nothing would
                    // overlap any more.
                    std::lock_guard lock(mu);
                    ++answers[std::to_string(res.status) + " " + res.body];
                }
            });
        }
        for (auto& client : clients)
            client.join();
        return answers;
    }

    // Counts deliveries by event name. Background work is settled first, then the receiver gets up
    // to 30 seconds to see the expected number.
    std::map<std::string, int> eventsArrived(std::size_t expected) {
        app.settle();
        std::map<std::string, int> events;
        for (const ReceivedRequest& r : receiver.waitFor(expected, std::chrono::seconds(30))) {
            // 9 is the length of the searched text "event":" with its quotes. In a body starting
            // {"event":"task.skipped" the match is at 1, so start is 10, the closing quote is at
            // 22 and the 12 characters between are the name.
            const auto start = r.body.find("\"event\":\"") + 9;
            ++events[r.body.substr(start, r.body.find('"', start) - start)];
        }
        return events;
    }
};

TEST_F(CompletionRace, ConcurrentTogglesAnswerEachChangeAndSendOneEventPerChange) {
    auto hook = db::CreateWebhook(app.db(), alice.ID, receiver.url(),
                                  "task.completed,task.uncompleted", "");
    ASSERT_TRUE(hook.has_value()) << hook.error().message;
    // The month starts done, so the first toggle to get through must remove the row.
    seed(taskId, "2025-03", false);

    auto answers = hammer("/completions/toggle", "2025-03");
    // Indexing the map gives 0 for an answer that never came, so a missing kind shows up in the
    // sum below rather than as a lookup failure.
    const int completed = answers["200 {\"completed\":true}"];
    const int uncompleted = answers["200 {\"completed\":false}"];
    EXPECT_EQ(completed + uncompleted, kRequests) << ::testing::PrintToString(answers);
    // Starting from done, the changes alternate: one more removal than additions, or as many.
    const int net = completed - uncompleted;
    ASSERT_TRUE(net == 0 || net == -1) << ::testing::PrintToString(answers);
    const db::FoundCompletion final = stored(taskId, "2025-03");
    // Net 0 means that as many toggles added the row as removed it, so the seeded row's state is
    // back. With all 200 answers counted that is 100 of each.
    EXPECT_EQ(final.found, net == 0);
    EXPECT_FALSE(final.completion.Skipped);

    const auto events = eventsArrived(static_cast<std::size_t>(kRequests));
    EXPECT_EQ(events, (std::map<std::string, int>{{"task.completed", completed},
                                                  {"task.uncompleted", uncompleted}}));
}

TEST_F(CompletionRace, ConcurrentSkipsAnswerEachChangeAndSendOneEventPerSkip) {
    auto hook = db::CreateWebhook(app.db(), alice.ID, receiver.url(), "task.skipped", "");
    ASSERT_TRUE(hook.has_value()) << hook.error().message;

    // Nothing is seeded for this month, so the first skip creates the row and net can only be 0 or
    // 1.
    auto answers = hammer("/completions/skip", "2025-04");
    int skipped = 0;
    int unskipped = 0;
    for (const auto& [answer, count] : answers) {
        // A skip answers with the whole completion including its time, so the same outcome can
        // come under several keys. Matching the start and the end adds them together.
        if (answer.starts_with("200 {\"completion\":{") && answer.ends_with("\"skipped\":true}"))
            skipped += count;
        else if (answer == "200 {\"skipped\":false}")
            unskipped += count;
    }
    EXPECT_EQ(skipped + unskipped, kRequests) << ::testing::PrintToString(answers);
    const int net = skipped - unskipped;
    ASSERT_TRUE(net == 0 || net == 1) << ::testing::PrintToString(answers);
    const db::FoundCompletion final = stored(taskId, "2025-04");
    EXPECT_EQ(final.found, net == 1);
    EXPECT_EQ(final.completion.Skipped, net == 1);

    // Only the skips are expected here, since lifting a skip sends no event. 200 alternating
    // answers give 100 events.
    const auto events = eventsArrived(static_cast<std::size_t>(skipped));
    EXPECT_EQ(events, (std::map<std::string, int>{{"task.skipped", skipped}}));
}

TEST_F(CompletionRace, TogglesAndSkipsTogetherNeverFail) {
    std::map<std::string, int> answers;
    std::thread skips([&] { answers = hammer("/completions/skip", "2025-05"); });
    auto toggles = hammer("/completions/toggle", "2025-05");
    // The other thread assigns answers, so it may be read only after this join.
    skips.join();
    int completed = 0;
    int uncompleted = 0;
    for (const auto& [answer, count] : toggles) {
        EXPECT_TRUE(answer.starts_with("200 ")) << answer;
        completed += answer == "200 {\"completed\":true}" ? count : 0;
        uncompleted += answer == "200 {\"completed\":false}" ? count : 0;
    }
    for (const auto& [answer, count] : answers) {
        // A skip that meets a done month is refused with this 400, which is a proper outcome here.
        // Toggles have no such refusal, so the loop above accepts nothing but 200.
        EXPECT_TRUE(answer.starts_with("200 ") ||
                    answer == "400 {\"error\":\"task is already completed, unmark it first\"}")
            << answer;
    }
    // Only a toggle makes a month done and only a toggle undoes it.
    const db::FoundCompletion final = stored(taskId, "2025-05");
    // Skips move the month only between open and skipped, so they drop out of the sum. A
    // difference of 1 means the last toggle left the month done, and 0 means it is open or
    // skipped.
    EXPECT_EQ(final.found && !final.completion.Skipped, completed - uncompleted == 1)
        << completed << " " << uncompleted;
}

}  // namespace
}  // namespace kelvra::test
