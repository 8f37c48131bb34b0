/*
 * Decides whether a repeating task falls in a month, and reads the amount from JSON metadata.
 * taskActiveInMonth() checks the start and end bounds by comparing texts, then uses monthIndex()
 * to count the months between for the interval.
 */
#include <cstdint>

#include "db/tasks.h"
#include "json/scan.h"
#include "json/validate.h"
#include "util/parse_int.h"

namespace kelvra::db {

namespace {

constexpr std::size_t kYearMonthLength = 7;

// Month texts come from clients and old rows, so indexes far outside any calendar are possible;
// the arithmetic wraps instead of overflowing.
std::int64_t wrappingSum(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

std::int64_t wrappingDifference(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

std::int64_t wrappingProduct(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

// The result views the task's own strings, so the task must outlive it.
std::string_view startMonth(const Task& task) {
    if (!task.StartDate.empty())
        return task.StartDate;
    if (task.CreatedAt.size() >= kYearMonthLength)
        return std::string_view(task.CreatedAt).substr(0, kYearMonthLength);
    return {};
}

}  // namespace

std::int64_t monthIndex(std::string_view month) {
    if (month.size() < kYearMonthLength)
        return 0;
    const std::int64_t year = parseDecimal<std::int64_t>(month.substr(0, 4)).value_or(0);
    const std::int64_t mon = parseDecimal<std::int64_t>(month.substr(5)).value_or(0);
    // "2024-03" gives 2024 * 12 + 2 = 24290; a part that does not parse counts as 0.
    return wrappingSum(wrappingProduct(year, 12), wrappingDifference(mon, 1));
}

bool taskActiveInMonth(const Task& task, std::string_view month) {
    const std::string_view start = startMonth(task);
    // Text order matches calendar order for zero-padded year-month texts; an empty start sorts
    // first, so it excludes no month.
    if (start > month)
        return false;
    if (!task.EndDate.empty() && task.EndDate < month)
        return false;
    // Zero or less means every month, which also keeps the remainder below from dividing by zero.
    // With start 2024-01 and interval 3, 2024-04 is active (3 % 3 = 0) and 2024-05 is not (4 % 3 =
    // 1).
    const std::int64_t interval = task.Interval <= 0 ? 1 : task.Interval;
    const std::int64_t elapsed = wrappingDifference(monthIndex(month), monthIndex(start));
    return elapsed % interval == 0;
}

std::string extractAmount(std::string_view metadata) {
    const std::size_t start = json::skipWhitespace(metadata, 0);
    if (!metadata.substr(start).starts_with('{') || !json::isOneValue(metadata))
        return {};
    // The last member of that name counts, as when the object is read into a map.
    std::string amount;
    for (const json::Member& member : json::membersOf(metadata.substr(start))) {
        // A later non-string value clears an earlier string: {"amount":"5","amount":7} gives an
        // empty result.
        if (json::decodeString(member.key) == "amount")
            amount = member.value.front() == '"' ? json::decodeString(member.value) : "";
    }
    return amount;
}

}  // namespace kelvra::db
