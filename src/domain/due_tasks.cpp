#include "domain/due_tasks.h"

#include "domain/recurrence.h"
#include "domain/year_month.h"

namespace kelvra::domain {

Result<std::vector<db::Task>> GetTasks(db::DB& db, const std::string& month, std::int64_t userId) {
    const std::string sql = std::string(db::kTaskSelect) + " WHERE " + dueWindowSql(db) +
                            " AND user_id = ? AND archived_at IS NULL AND " + intervalCheckSql(db) +
                            // Tasks made in the same second keep the order they were made in,
                            // whichever index the engine reads them through.
                            " ORDER BY created_at ASC, id ASC";
    return db::queryTasks(db, db.q(sql), {month, month, userId, monthIndex(month)});
}

}  // namespace kelvra::domain
