/*
 * Writes import rows as tasks and completions. ImportCompletionsCSV() begins a transaction, locks
 * the user's row, runs importRows() and commits. For each row, RowImporter first resolves the task
 * id and then stores the completion under it. The importer carries the resolved ids and the
 * running counts from row to row, so one instance serves one user and one transaction. The first
 * error ends the run, and no counts are returned.
 */
#include "db/import.h"

#include "db/store_util.h"

#include <map>
#include <utility>

#include "util/quote.h"
#include "util/time.h"

namespace kelvra::db {

namespace {

constexpr std::string_view kInsertTask =
    "INSERT INTO tasks (title, description, type, metadata, user_id, interval) "
    "VALUES (?, ?, ?, ?, ?, ?)";

// One import's statements on its transaction, with the tasks it has already resolved.
class RowImporter {
  public:
    RowImporter(const DB& db, Executor& tx, std::int64_t userId)
        : db_(db), tx_(tx), userId_(userId) {}

    Status import(const ImportRow& row) {
        auto taskId = resolveTask(row);
        if (!taskId)
            return std::unexpected(taskId.error());
        return storeCompletion(row, *taskId);
    }

    const ImportResult& result() const { return result_; }

  private:
    Result<std::int64_t> resolveTask(const ImportRow& row) {
        const auto key = std::make_pair(row.Title, row.Type);
        // A title and type seen before needs no statement: twelve months of one task cost one
        // lookup.
        if (auto known = taskIds_.find(key); known != taskIds_.end())
            return known->second;
        auto found =
            tx_.queryRow(db_.q("SELECT id FROM tasks WHERE user_id = ? AND title = ? AND type = ?"),
                         {userId_, row.Title, row.Type});
        // Not found is the normal answer for a new task and leads to createTask(); any other error
        // ends the import.
        if (!found && !found.error().isNotFound())
            return std::unexpected(wrap("lookup task " + quotedText(row.Title), found.error()));
        auto id = found ? Result<std::int64_t>(found->int64(0)) : createTask(row);
        // Created tasks are remembered as well as found ones, so later rows reuse the id and
        // TasksCreated counts the task once. A failure is not stored.
        if (id)
            taskIds_.emplace(key, *id);
        return id;
    }

    Result<std::int64_t> createTask(const ImportRow& row) {
        // The order follows the column list of kInsertTask: the description is empty, the metadata
        // an empty JSON object and the interval 1.
        const Params params = {row.Title,         std::string(), row.Type,
                               std::string("{}"), userId_,       std::int64_t{1}};
        auto id = insertTask(params);
        if (!id)
            return std::unexpected(wrap("create task " + quotedText(row.Title), id.error()));
        ++result_.TasksCreated;
        return id;
    }

    Result<std::int64_t> insertTask(const Params& params) {
        return insertReturningID(db_, tx_, kInsertTask, params);
    }

    Status storeCompletion(const ImportRow& row, std::int64_t taskId) {
        const std::string where = quotedText(row.Title) + " " + row.Month;
        const std::int64_t skipped = row.Status == "skipped" ? 1 : 0;
        // Counting first tells an update from an insert, which the result reports separately. Two
        // rows for the same new task and month give one created and one updated, and the later
        // row's amount and status remain.
        auto count =
            tx_.queryRow(db_.q("SELECT COUNT(*) FROM completions WHERE task_id = ? AND month = ?"),
                         {taskId, row.Month});
        if (!count)
            return std::unexpected(wrap("check completion " + where, count.error()));
        if (count->int64(0) > 0) {
            // Overwrites the amount and the skipped flag only; completed_at keeps its stored
            // value.
            auto updated = tx_.exec(
                db_.q("UPDATE completions SET amount = ?, skipped = ? WHERE task_id = ? AND "
                      "month = ?"),
                {row.Amount, skipped, taskId, row.Month});
            if (!updated)
                return std::unexpected(wrap("update completion " + where, updated.error()));
            ++result_.CompletionsUpdated;
            return {};
        }
        // A skipped month imported fresh has no completion time.
        const std::string completedAt = skipped ? "" : utcNowText();
        auto inserted = tx_.exec(
            db_.q("INSERT INTO completions (task_id, month, amount, skipped, completed_at) "
                  "VALUES (?, ?, ?, ?, ?)"),
            {taskId, row.Month, row.Amount, skipped, completedAt});
        if (!inserted)
            return std::unexpected(wrap("insert completion " + where, inserted.error()));
        ++result_.CompletionsCreated;
        return {};
    }

    // Serves to adapt the SQL to the engine. Statements go to tx_, because with SQLite the handle
    // would wait for this same transaction to end.
    const DB& db_;
    Executor& tx_;
    std::int64_t userId_;
    std::map<std::pair<std::string, std::string>, std::int64_t> taskIds_;
    ImportResult result_;
};

}  // namespace

Result<ImportResult> importRows(const DB& db, Executor& tx, std::int64_t userId,
                                const std::vector<ImportRow>& rows) {
    RowImporter importer(db, tx, userId);
    for (const ImportRow& row : rows) {
        // Rows stored before the failing one are still pending on the transaction, so a caller
        // that gets an error must roll back to keep the import whole.
        if (auto stored = importer.import(row); !stored)
            return std::unexpected(stored.error());
    }
    return importer.result();
}

Result<ImportResult> ImportCompletionsCSV(DB& db, std::int64_t userId,
                                          const std::vector<ImportRow>& rows) {
    auto tx = db.begin();
    if (!tx)
        return std::unexpected(tx.error());
    // Imports of one user run one after another, so a title that one of them creates is seen by
    // the next one's lookup instead of being created twice.
    if (auto locked = lockRow(db, **tx, "users", userId); !locked)
        return std::unexpected(wrap("lock user", locked.error()));
    auto result = importRows(db, **tx, userId, rows);
    if (!result)
        return result;  // the transaction rolls back as it goes out of scope
    if (auto committed = (*tx)->commit(); !committed)
        return std::unexpected(committed.error());
    return result;
}

}  // namespace kelvra::db
