// The composition root's shutdown: work a request left behind is finished, and no thread
// outlives the service.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/test_app.h"

namespace kelvra::test {
namespace {

std::size_t threadsOfThisProcess() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

TEST(Service, StopWritesPendingAuditRecordsAndLeavesNoThreadBehind) {
    const std::size_t before = threadsOfThisProcess();
    for (int round = 0; round < 3; ++round) {
        TestApp app;
        const auto owner = app.as(app.createUser("ann"));
        // Busy background threads, so the audit records are still queued when the stop begins.
        for (unsigned i = 0; i < app::kBackgroundThreads; ++i)
            app.background().spawn(
                [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(app.call("POST", "/api/tasks", R"({"title":"rent"})", owner).status, 201);
        }
        app.stopService();
        auto audited = app.db().queryRow("SELECT COUNT(*) FROM audit_logs WHERE action = 'create'");
        ASSERT_TRUE(audited);
        EXPECT_EQ(audited->int64(0), 5) << "round " << round;
        EXPECT_ANY_THROW(app.call("GET", "/api/tasks", {}, owner));  // no longer listening
    }
    EXPECT_EQ(threadsOfThisProcess(), before);
}

}  // namespace
}  // namespace kelvra::test
