/*
 * Checks that a UTC instant is turned into a year and month in the process's local zone. One
 * instant near the end of February is read under three TZ values, each set by a scoped object, as
 * TZ is shared by the whole process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "handlers/report.h"

namespace kelvra::handlers {
namespace {

// Sets TZ for the life of the object and restores the previous value.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            previous_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // An unset TZ differs from an empty one, hence the optional.
    ~ScopedTimeZone() {
        if (previous_)
            ::setenv("TZ", previous_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

  private:
    std::optional<std::string> previous_;
};

TEST(ReportAnchor, LocalMonthFollowsTheServerZoneAcrossTheTurnOfAMonth) {
    const std::time_t lateFebruaryUtc = 1740772800;  // 2025-02-28T20:00:00Z
    {
        ScopedTimeZone ahead("XST-5");  // UTC+5: already 01:00 on 1 March
        EXPECT_EQ(localYearMonth(lateFebruaryUtc), "2025-03");
    }
    {
        // POSIX counts the offset westwards, so +5 means 15:00 on 28 February.
        ScopedTimeZone behind("YST+5");
        EXPECT_EQ(localYearMonth(lateFebruaryUtc), "2025-02");
    }
    ScopedTimeZone utc("UTC0");
    EXPECT_EQ(localYearMonth(lateFebruaryUtc), "2025-02");
}

}  // namespace
}  // namespace kelvra::handlers
