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

TEST_F(CompletionStore, ToggleAndSkipReportTheChangeTheyMade) {
    db::DB& db = app.db();
    auto done = db::ToggleCompletion(db, taskId, "2025-03");
    ASSERT_TRUE(done.has_value()) << done.error().error.message;
    EXPECT_TRUE(done->completed);
    ASSERT_TRUE(db::SetCompletionAmount(db, taskId, "2025-03", "12.5").has_value());
    ASSERT_TRUE(db::SetCompletionReceipt(db, taskId, "2025-03", "r.png").has_value());
    const std::string before = completionsTable();

    // A done month is refused as an outcome, not an error, and stays as it was.
    auto refused = db::SkipCompletion(db, taskId, "2025-03");
    ASSERT_TRUE(refused.has_value()) << refused.error().message;
    EXPECT_EQ(refused->outcome, db::SkipOutcome::AlreadyCompleted);
    EXPECT_EQ(completionsTable(), before);

    auto undone = db::ToggleCompletion(db, taskId, "2025-03");
    ASSERT_TRUE(undone.has_value()) << undone.error().error.message;
    EXPECT_FALSE(undone->completed);
    EXPECT_EQ(undone->removedReceipt, "r.png");
    EXPECT_EQ(completionsTable(), "");

    auto skipped = db::SkipCompletion(db, taskId, "2025-04");
    ASSERT_TRUE(skipped.has_value()) << skipped.error().message;
    EXPECT_EQ(skipped->outcome, db::SkipOutcome::Skipped);
    EXPECT_EQ(skipped->completion.TaskID, taskId);
    EXPECT_TRUE(skipped->completion.Skipped);
    auto unskipped = db::SkipCompletion(db, taskId, "2025-04");
    ASSERT_TRUE(unskipped.has_value()) << unskipped.error().message;
    EXPECT_EQ(unskipped->outcome, db::SkipOutcome::Unskipped);
    EXPECT_EQ(completionsTable(), "");
}

TEST_F(CompletionStore, AMissingTaskIsNotFoundAndNothingIsStored) {
    db::DB& db = app.db();
    auto toggled = db::ToggleCompletion(db, taskId + 1000, "2025-03");
    ASSERT_FALSE(toggled.has_value());
    EXPECT_TRUE(toggled.error().error.isNotFound()) << toggled.error().error.message;
    auto skipped = db::SkipCompletion(db, taskId + 1000, "2025-03");
    ASSERT_FALSE(skipped.has_value());
    EXPECT_TRUE(skipped.error().isNotFound()) << skipped.error().message;
    EXPECT_EQ(completionsTable(), "");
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
