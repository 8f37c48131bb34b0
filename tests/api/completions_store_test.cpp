#include <gtest/gtest.h>

#include <string>

#include "api/completions_fixture.h"
#include "db/completions.h"

namespace kelvra::test {
namespace {

using CompletionStore = CompletionApi;

TEST_F(CompletionStore, MissingRowsAreNoErrorAndSettersCreateNothing) {
    db::DB& db = app.db();
    auto none = db::GetCompletion(db, taskId, "2025-03");
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->found);

    for (auto set : {db::SetCompletionAmount, db::SetCompletionNote, db::SetCompletionReceipt}) {
        auto result = set(db, taskId, "2025-03", "5");
        ASSERT_TRUE(result.has_value()) << result.error().message;
        EXPECT_EQ(result->TaskID, 0);
        EXPECT_EQ(result->Month, "");
    }
    auto cleared = db::ClearCompletionReceipt(db, taskId, "2025-03");
    ASSERT_TRUE(cleared.has_value());
    EXPECT_EQ(completionsTable(), "");
}

TEST_F(CompletionStore, APairHoldsOneRowAndADoneMonthCannotBeSkipped) {
    db::DB& db = app.db();
    auto added = db::AddCompletion(db, taskId, "2025-03");
    ASSERT_TRUE(added.has_value()) << added.error().message;
    ASSERT_TRUE(db::SetCompletionAmount(db, taskId, "2025-03", "12.5").has_value());
    const std::string before = completionsTable();

    EXPECT_FALSE(db::AddCompletion(db, taskId, "2025-03").has_value());
    auto skipped = db::SkipCompletion(db, taskId, "2025-03");
    ASSERT_FALSE(skipped.has_value());
    EXPECT_EQ(skipped.error().message, "task is already completed");
    EXPECT_EQ(completionsTable(), before);
}

TEST_F(CompletionStore, AReceiptBelongsOnlyToTheOwnerOfItsTask) {
    const std::string name = "0f8fad5b-d9cb-469f-a165-70867728950e.png";
    seed(taskId, "2025-03", false, "", "", name);
    struct Case {
        std::string file;
        const db::User* user;
        bool owned;
    };
    for (const Case& c : {Case{name, &alice, true}, Case{name, &bob, false},
                          Case{"1f8fad5b-d9cb-469f-a165-70867728950e.png", &alice, false}}) {
        auto owned = db::ReceiptBelongsToUser(app.db(), c.file, c.user->ID);
        ASSERT_TRUE(owned.has_value());
        EXPECT_EQ(*owned, c.owned) << c.file << " " << c.user->Username;
    }
}

}  // namespace
}  // namespace kelvra::test
