#include "domain/recurrence.h"

#include "domain/year_month.h"

namespace kelvra::domain {

namespace {

std::string_view startMonth(const db::Task& task) {
    if (!task.StartDate.empty())
        return task.StartDate;
    return yearMonthOf(task.CreatedAt);
}

}  // namespace

bool taskActiveInMonth(const db::Task& task, std::string_view month) {
    const std::string_view start = startMonth(task);
    if (start > month)
        return false;
    if (!task.EndDate.empty() && task.EndDate < month)
        return false;
    // Every month of the window for a monthly task, as in the SQL form; the report asks this for
    // every task and month.
    if (task.Interval <= 1)
        return true;
    return monthsBetween(start, month) % task.Interval == 0;
}

std::string ymExpr(const db::DB& db, std::string_view column) {
    if (db.isPostgres())
        return "to_char(" + std::string(column) + "::timestamp, 'YYYY-MM')";
    return "strftime('%Y-%m', " + std::string(column) + ")";
}

std::string startMonthSql(const db::DB& db) {
    // NULL and '' are one: rows of older versions hold either (NULL <> '' is NULL, so ELSE).
    // A CASE reads the column in place, where SQLite's NULLIF copies it on every evaluation.
    return "CASE WHEN start_date <> '' THEN start_date ELSE " + ymExpr(db, "created_at") + " END";
}

std::string dueWindowSql(const db::DB& db) {
    return startMonthSql(db) + " <= ? AND (end_date IS NULL OR end_date = '' OR end_date >= ?)";
}

std::string intervalCheckSql(const db::DB& db) {
    const std::string start = startMonthSql(db);
    // An interval of one (or, like the rule in memory, below one) is every month, which spares
    // most tasks the arithmetic. Both engines' % truncates towards zero like C++'s; rule 1 keeps
    // the left side >= 0.
    return "(interval <= 1 OR (? - (CAST(SUBSTR(" + start +
           ", 1, 4) AS INTEGER) * 12 + CAST(SUBSTR(" + start +
           ", 6, 2) AS INTEGER) - 1)) % interval = 0)";
}

}  // namespace kelvra::domain
