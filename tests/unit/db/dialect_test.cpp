#include <gtest/gtest.h>

#include "db/db.h"

namespace kelvra::db {
namespace {

DB handleFor(const std::string& driver) {
    return DB(nullptr, driver);
}

TEST(Dialect, QRewritesPlaceholdersOnlyForPostgres) {
    struct Case {
        std::string driver, sql, want;
    };
    const Case cases[] = {
        {"postgres", "SELECT ?, ?", "SELECT $1, $2"},
        {"sqlite", "SELECT ?, ?", "SELECT ?, ?"},
        {"postgres", "SELECT 1", "SELECT 1"},
        {"sqlite", "SELECT 1", "SELECT 1"},
        // The walk knows no SQL: quoted text is rewritten too.
        {"postgres", "SELECT '?' WHERE a = ?", "SELECT '$1' WHERE a = $2"},
        // Multi-byte characters pass through and do not disturb the count.
        {"postgres", "SELECT 'é€😀', ? ,?", "SELECT 'é€😀', $1 ,$2"},
        {"postgres", std::string(10, '?'), "$1$2$3$4$5$6$7$8$9$10"},
        // Only the exact driver name selects the PostgreSQL dialect.
        {"Postgres", "SELECT ?", "SELECT ?"},
        {"postgresql", "SELECT ?", "SELECT ?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(handleFor(c.driver).q(c.sql), c.want) << c.driver << ": " << c.sql;
    }
}

TEST(Row, ReadsTextIntegersAndNull) {
    const Row row({std::string("42"), std::nullopt, std::string("-9223372036854775808"),
                   std::string("12abc"), std::string("")});
    EXPECT_EQ(row.int64(0), 42);
    EXPECT_EQ(row.text(0), "42");
    EXPECT_TRUE(row.isNull(1));
    EXPECT_EQ(row.text(1), "");
    EXPECT_EQ(row.int64(1), 0);
    EXPECT_EQ(row.optText(1), std::nullopt);
    EXPECT_EQ(row.int64(2), INT64_MIN);
    EXPECT_EQ(row.int64(3), 0);
    EXPECT_FALSE(row.isNull(4));
    EXPECT_EQ(row.int64(4), 0);
}

}  // namespace
}  // namespace kelvra::db
