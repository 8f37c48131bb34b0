#include "domain/due_tasks.h"

#include "domain/recurrence.h"
#include "domain/year_month.h"

namespace kelvra::domain {

Status forEachDueTask(db::DB& db, const std::string& month, std::int64_t userId,
                      const db::TaskVisitor& visit) {
    const std::string sql = std::string(db::kTaskSelect) + " WHERE " + dueWindowSql(db) +
                            " AND user_id = ? AND archived_at IS NULL AND " + intervalCheckSql(db) +
                            // Tasks made in the same second keep the order they were made in,
                            // whichever index the engine reads them through.
                            " ORDER BY created_at ASC, id ASC";
    return db::forEachTask(db, db.q(sql), {month, month, userId, monthIndex(month)}, visit);
}

Result<std::vector<db::Task>> GetTasks(db::DB& db, const std::string& month, std::int64_t userId) {
    std::vector<db::Task> tasks;
    auto read = forEachDueTask(db, month, userId,
                               [&tasks](const db::Task& task) { tasks.push_back(task); });
    if (!read)
        return std::unexpected(std::move(read.error()));
    return tasks;
}

}  // namespace kelvra::domain
