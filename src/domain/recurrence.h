#pragma once
// The recurrence rule: in which months a task falls due. A task's start month is its start date,
// or else the month of its creation; it falls due in month M when
//   1. the start month is not later than M,
//   2. it has no end date, or the end date is not earlier than M (the end month is included), and
//   3. the months from the start month to M are a whole number of its interval.
// Months compare as texts, which for YearMonth texts is calendar order.
//
// The rule exists twice: in memory (taskActiveInMonth, for the report's many months at once) and as
// SQL conditions on the tasks table (so a month's list is one query). Invariant: for every task row
// this system writes (interval of at least 1, start and end dates YearMonth texts or empty, a UTC
// creation time) both forms give the same answer for every month; the agreement test over a grid
// of tasks and months on both engines proves it. Change the two together.
//
// Pure functions; thread-safe.
#include <string>
#include <string_view>

#include "db/db.h"
#include "db/tasks.h"

namespace kelvra::domain {

// The rule in memory. Looks neither at the owner nor at the archive time, and never fails: on
// malformed texts it still answers by the rules above (an empty start month precedes every month).
bool taskActiveInMonth(const db::Task& task, std::string_view month);

// The SQL form, in the dialect of `db`. Placeholders are "?", for db.q().

// The YearMonth of a timestamp column.
std::string ymExpr(const db::DB& db, std::string_view column);
// The start month of a task row.
std::string startMonthSql(const db::DB& db);
// Rules 1 and 2 over a window of months: the task may fall due somewhere in it. Two placeholders:
// the window's last month, then its first (the same month twice for one month).
std::string dueWindowSql(const db::DB& db);
// Rule 3. One placeholder: monthIndex of the month asked about. Meant to follow rule 1, which
// keeps the difference from going negative.
std::string intervalCheckSql(const db::DB& db);

}  // namespace kelvra::domain
