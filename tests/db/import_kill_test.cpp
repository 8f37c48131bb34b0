#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

#include "db/db_test_helpers.h"
#include "db/import.h"
#include "db/users.h"

namespace kelvra::db {
namespace {

using ImportKill = DbTest;

// In a child process: open the database, run the rows inside the import's transaction, report
// how many tasks it created, then wait to be killed before any commit.
[[noreturn]] void importAndWait(const testing::TestDatabase& database, std::int64_t userId,
                                int reportFd) {
    auto db = initDB(database.dataSource, database.driver);
    if (!db)
        ::_exit(2);
    auto tx = (*db)->begin();
    if (!tx)
        ::_exit(3);
    const std::vector<ImportRow> rows = {
        {"Rent", "payment", "2025-01", "completed", "700"},
        {"Gym", "subscription", "2025-01", "skipped", ""},
        {"Gym", "subscription", "2025-02", "completed", "30"},
    };
    auto result = importRows(**db, **tx, userId, rows);
    if (!result)
        ::_exit(4);
    const std::int64_t created = result->TasksCreated + result->CompletionsCreated;
    if (::write(reportFd, &created, sizeof created) != sizeof created)
        ::_exit(5);
    for (;;)
        ::pause();
}

TEST_F(ImportKill, AnImportKilledBeforeCommitLeavesNothingBehind) {
    std::int64_t userId = 0;
    {
        auto db = testing::openMigrated(database);
        auto user = CreateUser(*db, "alice", "x", false);
        ASSERT_TRUE(user.has_value()) << user.error().message;
        userId = user->ID;
    }  // closed, so that the child starts from a quiet database

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        importAndWait(database, userId, pipeFds[1]);
    }
    ::close(pipeFds[1]);
    std::int64_t written = 0;
    const auto got = ::read(pipeFds[0], &written, sizeof written);
    ::close(pipeFds[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof written)) << "child exit " << WEXITSTATUS(status);
    EXPECT_EQ(written, 5);  // two tasks and three completions were in the transaction
    ASSERT_TRUE(WIFSIGNALED(status));

    auto db = testing::openMigrated(database);
    EXPECT_EQ(firstColumn(*db, "SELECT COUNT(*) FROM tasks"), std::vector<std::string>{"0"});
    EXPECT_EQ(firstColumn(*db, "SELECT COUNT(*) FROM completions"), std::vector<std::string>{"0"});
    // The database takes writes again: nothing of the dead transaction holds a lock.
    auto imported =
        ImportCompletionsCSV(*db, userId, {{"Rent", "payment", "2025-01", "completed", ""}});
    ASSERT_TRUE(imported.has_value()) << imported.error().message;
    EXPECT_EQ(imported->TasksCreated, 1);
}

}  // namespace
}  // namespace kelvra::db
