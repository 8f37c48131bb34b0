// The task store on both engines: column mappings, the amount backfill and its transaction,
// archive order, receipts and cascading deletes.
#include <set>
#include <string>

#include "db/tasks.h"
#include "db/users.h"
#include "db_test_helpers.h"
#include "domain/due_tasks.h"
#include "handlers/json_shapes.h"

// Designated initialisers name only the fields a case sets; the others stay empty on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kelvra::db {
namespace {

// Exercises the functions that create, read, update, archive and delete tasks, on whichever engine
// DbTest provides. SetUp opens a migrated database and creates one user, whose id in owner is
// given to every task made through create. Tests write through the store, or with raw SQL where a
// row must take a form the store does not write. They read back through the store and also as
// plain column text, because a Task shows an empty string where the table holds NULL.
class TaskStoreTest : public DbTest {
  protected:
    void SetUp() override {
        db = testing::openMigrated(database);
        auto made = CreateUser(*db, "owner", "x", false);
        ASSERT_TRUE(made) << made.error().message;
        owner = made->ID;
    }

    Task create(TaskFields fields) {
        // A helper that returns a value cannot use the ASSERT macros, so a failure is recorded and
        // a blank Task returned.
        auto task = CreateTask(*db, fields, owner);
        EXPECT_TRUE(task) << task.error().message;
        return task.value_or(Task{});
    }

    void addCompletion(std::int64_t taskId, const std::string& month, const std::string& amount,
                       const std::string& receipt = "") {
        // Writes the row directly, without the store's completion logic. Columns not named here
        // take the table's defaults.
        mustExec(*db,
                 db->q("INSERT INTO completions (task_id, month, amount, receipt_file) VALUES (?, "
                       "?, ?, ?)"),
                 {taskId, month, amount, receipt});
    }

    // Ordered by month, so that a position in the result stands for a known month in the expected
    // lists.
    std::vector<std::string> amounts(std::int64_t taskId) {
        return firstColumn(*db,
                           db->q("SELECT amount FROM completions WHERE task_id = ? ORDER BY "
                                 "month"),
                           {taskId});
    }

    std::unique_ptr<DB> db;
    std::int64_t owner = 0;
};

TEST_F(TaskStoreTest, CreateAppliesTheWriteMappingAndReadsBack) {
    // Interval 0 is passed on purpose and must be stored as 1, just as the metadata left out must
    // become an empty object.
    Task task = create({.Title = "Rent", .Interval = 0});
    EXPECT_EQ(task.Metadata, "{}");
    EXPECT_EQ(task.Interval, 1);
    EXPECT_EQ(task.StartDate, "");
    EXPECT_EQ(task.UserID, owner);
    EXPECT_FALSE(task.ArchivedAt);
    // Twenty characters is the length of a UTC time in whole seconds, such as
    // 2025-01-01T00:00:00Z.
    EXPECT_EQ(task.CreatedAt.size(), 20u) << task.CreatedAt;
    EXPECT_EQ(task.CreatedAt.back(), 'Z');
    EXPECT_EQ(firstColumn(*db, "SELECT start_date FROM tasks"), std::vector<std::string>{"<null>"});
    EXPECT_EQ(firstColumn(*db, "SELECT end_date FROM tasks"), std::vector<std::string>{"<null>"});
    // Metadata appears as a nested object, not as a quoted string, and an unset archive time
    // leaves its key out altogether. The encoder ends its output with a newline.
    EXPECT_EQ(json::encode(task),
              "{\"id\":" + std::to_string(task.ID) +
                  ",\"title\":\"Rent\",\"description\":\"\",\"type\":\"\",\"metadata\":{},"
                  "\"created_at\":\"" +
                  task.CreatedAt + "\",\"start_date\":\"\",\"end_date\":\"\",\"user_id\":" +
                  std::to_string(owner) + ",\"interval\":1}\n");
}

TEST_F(TaskStoreTest, ReadMappingOfRowsWrittenElsewhere) {
    // Rows of older versions or other writers: empty texts, interval 0, no owner.
    mustExec(*db,
             "INSERT INTO tasks (title, metadata, start_date, end_date, interval, created_at) "
             "VALUES ('old', '', '', '', 0, '2024-05-01T00:00:00Z')");
    // The raw insert hands back no id, so the id of the table's only row is read as text.
    auto id = firstColumn(*db, "SELECT id FROM tasks").at(0);
    auto task = GetTaskByID(*db, std::stoll(id));
    ASSERT_TRUE(task) << task.error().message;
    EXPECT_EQ(task->Metadata, "{}");
    EXPECT_EQ(task->Interval, 1);
    EXPECT_EQ(task->UserID, 0);
    EXPECT_EQ(task->StartDate, "");
    EXPECT_EQ(task->EndDate, "");

    auto missing = GetTaskByID(*db, 999999);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().isNotFound());
}

// A row of fixed cells, as an engine would hand it over.
class CellsRow final : public RowView {
  public:
    // Holds views and does not copy the text behind them, so that text must outlive the row. The
    // literals used below live as long as the program.
    explicit CellsRow(std::vector<std::optional<std::string_view>> cells)
        : cells_(std::move(cells)) {}
    std::size_t size() const override { return cells_.size(); }
    std::optional<std::string_view> cell(std::size_t i) const override { return cells_.at(i); }

  private:
    std::vector<std::optional<std::string_view>> cells_;
};

TEST_F(TaskStoreTest, ScanTaskRefusesNullInRequiredColumns) {
    // Builds a valid row of eleven cells, in which 6, 7, 8 and 10 are already null, and then
    // clears the one asked for.
    auto cells = [](std::size_t nullAt) {
        std::vector<std::optional<std::string_view>> c = {
            "1",          "t",          "",           "",  "{}",        "2025-01-01T00:00:00Z",
            std::nullopt, std::nullopt, std::nullopt, "1", std::nullopt};
        c.at(nullAt) = std::nullopt;
        return CellsRow(c);
    };
    for (std::size_t column : {1u, 2u, 3u, 4u, 5u, 9u})
        EXPECT_FALSE(scanTask(cells(column))) << column;
    // Cell 6 is null from the start, so this is the unaltered row. Its acceptance shows that the
    // refusals above come from the single cleared cell.
    EXPECT_TRUE(scanTask(cells(6)));
}

TEST_F(TaskStoreTest, GetTasksLeavesOutArchivedAndOtherUsersTasks) {
    auto other = CreateUser(*db, "other", "x", false);
    ASSERT_TRUE(other);
    // All three tasks start in the same month, so only the archive time and the owner can keep one
    // out of the list.
    Task mine = create({.Title = "mine", .StartDate = "2025-01"});
    Task archived = create({.Title = "archived", .StartDate = "2025-01"});
    ASSERT_TRUE(CreateTask(*db, {.Title = "theirs", .StartDate = "2025-01"}, other->ID));
    ASSERT_TRUE(ArchiveTask(*db, archived.ID));

    auto listed = domain::GetTasks(*db, "2025-03", owner);
    ASSERT_TRUE(listed) << listed.error().message;
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().ID, mine.ID);
    auto stillReadable = GetTaskByID(*db, archived.ID);
    ASSERT_TRUE(stillReadable);
    EXPECT_TRUE(stillReadable->ArchivedAt);
    // The month before the start, in which the owner's active task is not due either.
    auto none = domain::GetTasks(*db, "2024-12", owner);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST_F(TaskStoreTest, AmountBackfillPinsTheOldDefaultOnly) {
    struct Case {
        std::string name, before, after;
        std::vector<std::string> expected;  // amounts of 2025-01 (empty), 2025-02 (own "99")
    };
    // The old amount is written into completions without one when it was a string and the new
    // metadata no longer holds that same string. In the first case 10 becomes 12, so the empty
    // 2025-01 gets "10" and 2025-02 keeps its own "99". Nothing is written when there was no old
    // amount, when it was a number, or when only the spacing of the JSON differs.
    const Case cases[] = {
        {"changed", R"({"amount":"10"})", R"({"amount":"12"})", {"10", "99"}},
        {"removed", R"({"amount":"10","x":1})", R"({"x":1})", {"10", "99"}},
        {"cleared metadata", R"({"amount":"10"})", "", {"10", "99"}},
        {"number instead", R"({"amount":"10"})", R"({"amount":10})", {"10", "99"}},
        {"added", R"({})", R"({"amount":"12"})", {"", "99"}},
        {"same", R"({"amount":"10"})", R"({ "amount" : "10" })", {"", "99"}},
        {"old is a number", R"({"amount":10})", R"({"amount":"12"})", {"", "99"}},
    };
    for (const Case& c : cases) {
        // The cases share one database, so each gets a task of its own and amounts are read by its
        // id.
        Task task = create({.Title = "t", .Metadata = c.before});
        addCompletion(task.ID, "2025-01", "");
        addCompletion(task.ID, "2025-02", "99");
        auto updated = UpdateTaskWithAmountBackfill(
            *db, task.ID, {.Title = "new", .Metadata = c.after, .Interval = 3});
        ASSERT_TRUE(updated) << c.name << ": " << updated.error().message;
        // Metadata comes back exactly as given, spacing included; only an empty text is replaced.
        EXPECT_EQ(updated->Metadata, c.after.empty() ? "{}" : c.after) << c.name;
        EXPECT_EQ(updated->Title, "new");
        EXPECT_EQ(updated->Interval, 3);
        EXPECT_EQ(amounts(task.ID), c.expected) << c.name;
    }
}

TEST_F(TaskStoreTest, UpdateKeepsOwnerCreationAndArchiveAndClearsFields) {
    // Every field is filled first, so that the update below, which names only the title, shows
    // that it replaces the whole set of fields and does not merge them.
    Task task = create({.Title = "t",
                        .Description = "d",
                        .Type = "bill",
                        .StartDate = "2025-01",
                        .EndDate = "2025-09",
                        .Metadata = R"({"a":1})",
                        .Interval = 6});
    ASSERT_TRUE(ArchiveTask(*db, task.ID));
    auto updated = UpdateTaskWithAmountBackfill(*db, task.ID, {.Title = "only", .Interval = 0});
    ASSERT_TRUE(updated) << updated.error().message;
    EXPECT_EQ(updated->UserID, owner);
    EXPECT_EQ(updated->CreatedAt, task.CreatedAt);
    EXPECT_TRUE(updated->ArchivedAt);
    EXPECT_EQ(updated->Description, "");
    EXPECT_EQ(updated->Type, "");
    EXPECT_EQ(updated->Metadata, "{}");
    EXPECT_EQ(updated->StartDate, "");
    EXPECT_EQ(updated->Interval, 1);
    // Read from the table itself, as a Task would show an empty string for both NULL and an empty
    // text.
    EXPECT_EQ(firstColumn(*db, db->q("SELECT end_date FROM tasks WHERE id = ?"), {task.ID}),
              std::vector<std::string>{"<null>"});
}

TEST_F(TaskStoreTest, UpdateOfAnUnknownIdIsNotFoundAndChangesNothing) {
    Task task = create({.Title = "keep"});
    auto updated = UpdateTaskWithAmountBackfill(*db, task.ID + 1000, {.Title = "x"});
    ASSERT_FALSE(updated);
    EXPECT_TRUE(updated.error().isNotFound());
    EXPECT_EQ(firstColumn(*db, "SELECT title FROM tasks"), std::vector<std::string>{"keep"});
    // The transaction is over: the handle serves statements again.
    EXPECT_TRUE(GetTaskByID(*db, task.ID));
}

TEST_F(TaskStoreTest, AFailedBackfillRollsTheWholeUpdateBack) {
    Task task = create({.Title = "before", .Metadata = R"({"amount":"10"})"});
    addCompletion(task.ID, "2025-01", "");
    // The completions statement now fails after the task row was already updated.
    mustExec(*db, "ALTER TABLE completions RENAME TO completions_gone");
    // Dropping the amount from the metadata is what calls for the backfill and so reaches the
    // renamed table.
    auto updated = UpdateTaskWithAmountBackfill(*db, task.ID, {.Title = "after", .Metadata = "{}"});
    ASSERT_FALSE(updated);
    // The task does exist, so the failure must not be reported as an unknown id.
    EXPECT_FALSE(updated.error().isNotFound());
    auto stored = GetTaskByID(*db, task.ID);
    ASSERT_TRUE(stored) << stored.error().message;
    // Title and metadata were both part of the update that had gone through, and both must be back
    // at their old values.
    EXPECT_EQ(stored->Title, "before");
    EXPECT_EQ(stored->Metadata, R"({"amount":"10"})");
}

TEST_F(TaskStoreTest, ArchivedListIsNewestFirstAndUnarchiveRestores) {
    Task first = create({.Title = "first"});
    Task second = create({.Title = "second"});
    Task active = create({.Title = "active"});
    // Archive times have whole seconds, so the order is set by hand, then re-stamped.
    ASSERT_TRUE(ArchiveTask(*db, first.ID));
    ASSERT_TRUE(ArchiveTask(*db, second.ID));
    // The second task moves back to 2020, so the first one, stamped just now, must lead the list
    // although it was archived earlier.
    mustExec(*db, db->q("UPDATE tasks SET archived_at = ? WHERE id = ?"),
             {std::string("2020-01-01T00:00:00Z"), second.ID});
    auto listed = GetArchivedTasks(*db, owner);
    ASSERT_TRUE(listed) << listed.error().message;
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ(listed->at(0).ID, first.ID);
    EXPECT_EQ(listed->at(1).ID, second.ID);

    // Archiving again takes the later time.
    ASSERT_TRUE(ArchiveTask(*db, second.ID));
    auto again = GetArchivedTasks(*db, owner);
    ASSERT_TRUE(again);
    EXPECT_NE(again->at(0).ArchivedAt, "2020-01-01T00:00:00Z");
    // Both stamps may fall within the same second, hence not strictly greater. Comparing them as
    // text works because the fixed format sorts by time.
    EXPECT_GE(*GetTaskByID(*db, second.ID)->ArchivedAt, *GetTaskByID(*db, first.ID)->ArchivedAt);

    ASSERT_TRUE(UnarchiveTask(*db, first.ID));
    // This task was never archived, and restoring it must still succeed.
    ASSERT_TRUE(UnarchiveTask(*db, active.ID));
    auto remaining = GetArchivedTasks(*db, owner);
    ASSERT_TRUE(remaining);
    ASSERT_EQ(remaining->size(), 1u);
    EXPECT_EQ(remaining->front().ID, second.ID);
    EXPECT_FALSE(GetTaskByID(*db, first.ID)->ArchivedAt);
}

TEST_F(TaskStoreTest, ReceiptsAreListedAndDeleteCascades) {
    Task task = create({.Title = "t"});
    Task other = create({.Title = "o"});
    addCompletion(task.ID, "2025-01", "", "a.pdf");
    addCompletion(task.ID, "2025-02", "", "");
    addCompletion(task.ID, "2025-03", "", "b.png");
    addCompletion(other.ID, "2025-01", "", "c.pdf");
    auto receipts = GetReceiptsForTask(*db, task.ID);
    ASSERT_TRUE(receipts) << receipts.error().message;
    // Compared as a set, since no order is asked of the list. The completion without a receipt and
    // the other task's file must be absent.
    EXPECT_EQ(std::set<std::string>(receipts->begin(), receipts->end()),
              (std::set<std::string>{"a.pdf", "b.png"}));

    ASSERT_TRUE(DeleteTask(*db, task.ID));
    EXPECT_FALSE(GetTaskByID(*db, task.ID));
    // One remaining row means that all three completions of the deleted task are gone; the one
    // without a receipt would show up as an empty text.
    EXPECT_EQ(firstColumn(*db, "SELECT receipt_file FROM completions"),
              std::vector<std::string>{"c.pdf"});
    EXPECT_TRUE(DeleteTask(*db, task.ID));  // an unknown id is no error
}

}  // namespace
}  // namespace kelvra::db
