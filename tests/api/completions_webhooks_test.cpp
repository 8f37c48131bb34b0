/*
 * Checks which webhook subscriptions hear of which completion changes. Several subscriptions share
 * one receiver and are told apart by the path in their URL. The test sends toggles, skips, a patch
 * and a refused skip, lets the background deliveries finish and then compares the bodies that
 * arrived at each path. Arrival order is left open, because only the set of events per path is
 * checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/completions_fixture.h"
#include "db/webhooks.h"
#include "support/webhook_receiver.h"

namespace kelvra::test {
namespace {

class CompletionEvents : public CompletionApi {
  protected:
    Receiver receiver;

    void subscribe(const db::User& owner, const std::string& path, const std::string& events) {
        auto hook = db::CreateWebhook(app.db(), owner.ID, receiver.url(path), events, "");
        // A failed ASSERT in a helper ends only the helper. The failure is recorded, but the test
        // body carries on.
        ASSERT_TRUE(hook.has_value()) << hook.error().message;
    }

    // What arrived at one path, as "event month task_id title" taken from the body.
    std::vector<std::string> arrivedAt(const std::string& path) {
        std::vector<std::string> bodies;
        for (const ReceivedRequest& r : receiver.requests()) {
            // Whole bodies are kept, so that the test can look at both their start and their end.
            if (r.path == path)
                bodies.push_back(r.body);
        }
        return bodies;
    }

    std::string payload(const char* event, const char* month) {
        return std::string(R"({"event":")") + event + R"(","task_id":)" + std::to_string(taskId) +
               R"(,"task_title":"Rent \u0026 power","month":")" + month + R"(","timestamp":")";
    }
};

TEST_F(CompletionEvents, EachSubscriptionHearsOnlyTheEventsItTakes) {
    subscribe(alice, "/done", "task.completed,month.digest");
    subscribe(alice, "/undone", "task.uncompleted");
    subscribe(alice, "/skipped", "task.skipped");
    subscribe(bob, "/bob", "task.completed,task.uncompleted,task.skipped");

    ASSERT_EQ(toggle(taskId, "2025-03").status, 200);  // open -> done
    ASSERT_EQ(toggle(taskId, "2025-03").status, 200);  // done -> open
    ASSERT_EQ(skip(taskId, "2025-04").status, 200);    // open -> skipped
    ASSERT_EQ(skip(taskId, "2025-04").status, 200);    // skipped -> open: no event
    ASSERT_EQ(skip(taskId, "2025-05").status, 200);
    ASSERT_EQ(toggle(taskId, "2025-05").status, 200);                    // skipped -> done
    ASSERT_EQ(patch(taskId, "2025-05", R"({"note":"x"})").status, 200);  // no event
    // A refused request fires nothing either.
    ASSERT_EQ(skip(taskId, "2025-05").status, 400);
    app.settle();
    // Five events are due: completed and uncompleted for March, skipped for April, skipped and
    // completed for May.
    receiver.waitFor(5);

    auto starts = [](const std::vector<std::string>& bodies, std::vector<std::string> prefixes) {
        // With equal sizes, an extra or repeated delivery fails here before the texts are
        // compared. The search that follows ignores order, and the ending checks that the
        // timestamp closes with Z and is the last field.
        if (bodies.size() != prefixes.size())
            return false;
        return std::ranges::all_of(prefixes, [&](const std::string& p) {
            return std::ranges::any_of(bodies, [&](const std::string& b) {
                return b.starts_with(p) && b.ends_with("Z\"}");
            });
        });
    };
    EXPECT_TRUE(starts(arrivedAt("/done"), {payload("task.completed", "2025-03"),
                                            payload("task.completed", "2025-05")}))
        << ::testing::PrintToString(arrivedAt("/done"));
    EXPECT_TRUE(starts(arrivedAt("/undone"), {payload("task.uncompleted", "2025-03")}))
        << ::testing::PrintToString(arrivedAt("/undone"));
    EXPECT_TRUE(starts(arrivedAt("/skipped"),
                       {payload("task.skipped", "2025-04"), payload("task.skipped", "2025-05")}))
        << ::testing::PrintToString(arrivedAt("/skipped"));
    // Bob subscribed to the same events, but the tasks that changed are alice's, so he hears
    // nothing.
    EXPECT_EQ(arrivedAt("/bob"), std::vector<std::string>{});
    // The total over all paths also catches a delivery that none of the checks above looks at.
    EXPECT_EQ(receiver.requests().size(), 5u);
}

}  // namespace
}  // namespace kelvra::test
