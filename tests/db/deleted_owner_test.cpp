// Writes that name a user (or a user's task) deleted meanwhile: both engines report them as a
// missing reference, which the answer helpers turn into 401 instead of a server fault.
#include "db/api_tokens.h"
#include "db/completions.h"
#include "db/settings.h"
#include "db/tasks.h"
#include "db/users.h"
#include "db/webhooks.h"
#include "db_test_helpers.h"

namespace kelvra::db {
namespace {

class DeletedOwnerTest : public DbTest {
  protected:
    void SetUp() override {
        auto opened = initDB(database.dataSource, database.driver);
        ASSERT_TRUE(opened) << opened.error().message;
        db = std::move(*opened);
    }
    std::unique_ptr<DB> db;
};

template <class T>
void expectMissingReference(const Result<T>& result, std::string_view what) {
    ASSERT_FALSE(result.has_value()) << what;
    EXPECT_TRUE(result.error().isMissingReference()) << what << ": " << result.error().message;
}

TEST_F(DeletedOwnerTest, WritesForAVanishedUserOrTaskAreMissingReferences) {
    auto user = CreateUser(*db, "leaving", "hash", false);
    ASSERT_TRUE(user);
    const TaskFields fields{"t", "", "bill", "", "", "{}", 1};
    auto task = CreateTask(*db, fields, user->ID);
    ASSERT_TRUE(task);
    ASSERT_TRUE(DeleteTask(*db, task->ID));
    ASSERT_TRUE(DeleteUser(*db, user->ID));

    expectMissingReference(CreateTask(*db, fields, user->ID), "task");
    expectMissingReference(CreateWebhook(*db, user->ID, "http://127.0.0.1:1/", "month.digest", ""),
                           "webhook");
    expectMissingReference(CreateToken(*db, user->ID, "n", "digest"), "token");
    expectMissingReference(SaveSettings(*db, user->ID, {{"currency", "$"}}), "settings");
    // Toggling finds the task gone before it writes; the engine's refusal of the row itself:
    expectMissingReference(db->exec(db->q("INSERT INTO completions (task_id, month) VALUES (?, ?)"),
                                    {task->ID, std::string("2025-03")}),
                           "completion");

    // Other failures keep their kind.
    auto duplicate = CreateUser(*db, "twice", "hash", false);
    ASSERT_TRUE(duplicate);
    auto again = CreateUser(*db, "twice", "hash", false);
    ASSERT_FALSE(again);
    EXPECT_FALSE(again.error().isMissingReference());
}

}  // namespace
}  // namespace kelvra::db
