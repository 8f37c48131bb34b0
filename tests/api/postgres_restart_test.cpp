// The service on a PostgreSQL server that restarts: once the server is back, no request fails,
// although every pooled connection the service held was ended by the restart.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/own_postgres.h"
#include "support/test_app.h"
#include "support/test_db.h"

namespace kelvra::test {
namespace {

// Parallel requests, so that the pool opens (and then keeps) several connections. Returns the
// answers that were not 200.
std::vector<int> failedBurst(TestApp& app, const HeaderList& auth) {
    constexpr int kThreads = 8;
    constexpr int kRequestsEach = 4;
    std::mutex mu;
    std::vector<int> failed;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRequestsEach; ++i) {
                const int status = app.call("GET", "/api/tasks?month=2025-03", {}, auth).status;
                if (status != 200) {
                    std::lock_guard lock(mu);
                    failed.push_back(status);
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    return failed;
}

TEST(PostgresRestart, NoRequestFailsOnceTheServerIsBack) {
    if (!testing::testingPostgres())
        GTEST_SKIP() << "a PostgreSQL behaviour; runs with KELVRA_TEST_DB=postgres";
    testing::OwnPostgres server;
    testing::ScopedEnv url("KELVRA_TEST_PG_URL", server.url());
    TestApp app;
    const HeaderList auth = app.as(app.createUser("restarts"));
    ASSERT_EQ(failedBurst(app, auth), std::vector<int>{});

    server.restart();
    EXPECT_EQ(failedBurst(app, auth), std::vector<int>{});
}

}  // namespace
}  // namespace kelvra::test
