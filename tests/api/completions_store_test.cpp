/*
 * Calls the completion functions of the database layer directly, without HTTP, and checks both
 * what they return and what the tables then hold. The tests start from the fixture's task, change
 * one or two months of it and compare completionsTable() or the audit journal with the expected
 * rows. Changes go through toggle and skip with an actor, whose id and label end up in the
 * journal. The journal is read straight after a call, because a change and its record have to
 * commit in one step.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/completions_fixture.h"
#include "db/completions.h"

namespace kelvra::test {
namespace {

class CompletionStore : public CompletionApi {
  protected:
    // The base fixture is constructed before this member, so alice already has her id here. The
    // label is what the journal stores as entity_label.
    const db::CompletionActor actor{alice.ID, "Rent & power"};

    // The journal as the database holds it right now, without waiting for background work.
    std::vector<std::string> committedAudit() {
        // Ordering by id gives the order of insertion. For task 7 and user 3 a row reads "complete
        // 7 Rent & power 3".
        return firstColumnOf(
            "SELECT action || ' ' || entity_id || ' ' || entity_label || ' ' || "
            "user_id FROM audit_logs ORDER BY id");
    }

    // A failed query is recorded as a test failure and yields an empty list, so callers need no
    // error check of their own.
    std::vector<std::string> firstColumnOf(const std::string& sql) {
        auto rows = app.db().query(sql);
        EXPECT_TRUE(rows.has_value()) << (rows ? "" : rows.error().message);
        std::vector<std::string> values;
        // The conditional produces a temporary vector that the range-for keeps alive for the whole
        // loop. On a failed query the loop runs zero times and *rows is not touched.
        for (const db::Row& row : rows ? *rows : std::vector<db::Row>{})
            values.push_back(row.text(0));
        return values;
    }
};

TEST_F(CompletionStore, MissingRowsAreNoErrorAndSettersCreateNothing) {
    db::DB& db = app.db();
    auto none = db::GetCompletion(db, taskId, "2025-03");
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->found);

    // The three setters share one signature, so one loop can cover them. "5" serves as amount,
    // note and receipt name alike.
    for (auto set : {db::SetCompletionAmount, db::SetCompletionNote, db::SetCompletionReceipt}) {
        auto result = set(db, taskId, "2025-03", "5");
        ASSERT_TRUE(result.has_value()) << result.error().message;
        // A default completion, with task id 0 and no month, is how a setter reports that there
        // was no row to change.
        EXPECT_EQ(result->TaskID, 0);
        EXPECT_EQ(result->Month, "");
    }
    auto cleared = db::ClearCompletionReceipt(db, taskId, "2025-03");
    ASSERT_TRUE(cleared.has_value());
    EXPECT_EQ(completionsTable(), "");
}

TEST_F(CompletionStore, ToggleAndSkipReportTheChangeTheyMade) {
    db::DB& db = app.db();
    auto done = db::ToggleCompletion(db, taskId, "2025-03", actor);
    ASSERT_TRUE(done.has_value()) << done.error().error.message;
    EXPECT_TRUE(done->completed);
    // Amount and receipt are filled in so that the snapshot below would reveal a refused skip that
    // touched them, and so that the later undo has a receipt name to hand back.
    ASSERT_TRUE(db::SetCompletionAmount(db, taskId, "2025-03", "12.5").has_value());
    ASSERT_TRUE(db::SetCompletionReceipt(db, taskId, "2025-03", "r.png").has_value());
    const std::string before = completionsTable();

    // A done month is refused as an outcome, not an error, and stays as it was.
    auto refused = db::SkipCompletion(db, taskId, "2025-03", actor);
    ASSERT_TRUE(refused.has_value()) << refused.error().message;
    EXPECT_EQ(refused->outcome, db::SkipOutcome::AlreadyCompleted);
    EXPECT_EQ(completionsTable(), before);

    auto undone = db::ToggleCompletion(db, taskId, "2025-03", actor);
    ASSERT_TRUE(undone.has_value()) << undone.error().error.message;
    EXPECT_FALSE(undone->completed);
    // Undoing deletes the row that named the receipt, so the name has to come back in the result
    // for the caller to learn it.
    EXPECT_EQ(undone->removedReceipt, "r.png");
    EXPECT_EQ(completionsTable(), "");

    auto skipped = db::SkipCompletion(db, taskId, "2025-04", actor);
    ASSERT_TRUE(skipped.has_value()) << skipped.error().message;
    EXPECT_EQ(skipped->outcome, db::SkipOutcome::Skipped);
    EXPECT_EQ(skipped->completion.TaskID, taskId);
    EXPECT_TRUE(skipped->completion.Skipped);
    // The second skip of the same month lifts the first one and deletes the row instead of
    // clearing a flag.
    auto unskipped = db::SkipCompletion(db, taskId, "2025-04", actor);
    ASSERT_TRUE(unskipped.has_value()) << unskipped.error().message;
    EXPECT_EQ(unskipped->outcome, db::SkipOutcome::Unskipped);
    EXPECT_EQ(completionsTable(), "");
}

TEST_F(CompletionStore, AChangeAndItsAuditRecordCommitOrRollBackTogether) {
    db::DB& db = app.db();
    // The leading space lets each expected line be written as action plus record, as in "skip" + "
    // 7 Rent & power 3".
    const std::string record =
        " " + std::to_string(taskId) + " Rent & power " + std::to_string(alice.ID);
    // Without the journal table the record cannot be written, so the change must not stay either.
    ASSERT_TRUE(db.exec("ALTER TABLE audit_logs RENAME TO audit_logs_away").has_value());
    auto toggled = db::ToggleCompletion(db, taskId, "2025-03", actor);
    ASSERT_FALSE(toggled.has_value());
    // The month was open, so the toggle was adding a completion when the journal write failed. The
    // error names that step.
    EXPECT_EQ(toggled.error().step, db::ToggleStep::Add);
    EXPECT_FALSE(db::SkipCompletion(db, taskId, "2025-04", actor).has_value());
    EXPECT_EQ(completionsTable(), "");
    // The table was renamed rather than dropped, so it returns with its structure, and the journal
    // checks below start from zero records.
    ASSERT_TRUE(db.exec("ALTER TABLE audit_logs_away RENAME TO audit_logs").has_value());

    // With it, each change is on disk with its record by the time the call returns.
    ASSERT_TRUE(db::ToggleCompletion(db, taskId, "2025-03", actor).has_value());
    // There is no settle() before this read. A record written later by background work could be
    // absent here and the comparison would fail.
    EXPECT_EQ(committedAudit(), std::vector<std::string>{"complete" + record});
    ASSERT_TRUE(db::SkipCompletion(db, taskId, "2025-04", actor).has_value());
    ASSERT_TRUE(db::SkipCompletion(db, taskId, "2025-04", actor).has_value());
    ASSERT_TRUE(db::ToggleCompletion(db, taskId, "2025-03", actor).has_value());
    // The months differ but are not part of the record, so only the order of the actions tells the
    // four changes apart.
    EXPECT_EQ(committedAudit(),
              (std::vector<std::string>{"complete" + record, "skip" + record, "unskip" + record,
                                        "uncomplete" + record}));
}

TEST_F(CompletionStore, AMissingTaskIsNotFoundAndNothingIsStored) {
    db::DB& db = app.db();
    // The offset of 1000 stands for an id that no task has.
    auto toggled = db::ToggleCompletion(db, taskId + 1000, "2025-03", actor);
    ASSERT_FALSE(toggled.has_value());
    EXPECT_TRUE(toggled.error().error.isNotFound()) << toggled.error().error.message;
    auto skipped = db::SkipCompletion(db, taskId + 1000, "2025-03", actor);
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
    // The last name differs from the stored one only in its first character, so a file that no
    // completion names belongs to nobody, not even to the user who owns the other one. Bob is
    // refused although the file exists.
    for (const Case& c : {Case{name, &alice, true}, Case{name, &bob, false},
                          Case{"1f8fad5b-d9cb-469f-a165-70867728950e.png", &alice, false}}) {
        auto owned = db::ReceiptBelongsToUser(app.db(), c.file, c.user->ID);
        ASSERT_TRUE(owned.has_value());
        EXPECT_EQ(*owned, c.owned) << c.file << " " << c.user->Username;
    }
}

}  // namespace
}  // namespace kelvra::test
