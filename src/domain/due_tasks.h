#pragma once
// A user's month list: the tasks due in one month, chosen by the recurrence rule inside the
// database. Thread-safe; database errors are returned unchanged.
#include <cstdint>
#include <string>
#include <vector>

#include "db/db.h"
#include "db/tasks.h"

namespace kelvra::domain {

// The user's active (not archived) tasks due in `month`, oldest first; one query.
Result<std::vector<db::Task>> GetTasks(db::DB& db, const std::string& month, std::int64_t userId);
// The same tasks, each handed to `visit` while its row is read (see db::forEachTask), for an
// answer written as the rows arrive.
Status forEachDueTask(db::DB& db, const std::string& month, std::int64_t userId,
                      const db::TaskVisitor& visit);

}  // namespace kelvra::domain
