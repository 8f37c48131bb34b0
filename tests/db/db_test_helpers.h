#pragma once
// Shared pieces of the database tests: a fixture with a fresh database of the engine under test,
// and short readers that fail the test on a database error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/db.h"
#include "support/test_db.h"

namespace kelvra::db {

// Runs a statement that the test needs to succeed.
inline void mustExec(Executor& on, std::string_view sql, const Params& params = {}) {
    auto done = on.exec(sql, params);
    ASSERT_TRUE(done.has_value()) << sql << ": " << done.error().message;
}

// The first column of every row, NULL read as "<null>".
inline std::vector<std::string> firstColumn(Executor& on, std::string_view sql,
                                            const Params& params = {}) {
    auto rows = on.query(sql, params);
    EXPECT_TRUE(rows.has_value()) << sql << ": " << (rows ? "" : rows.error().message);
    std::vector<std::string> values;
    for (const Row& row : rows.value_or(std::vector<Row>{})) {
        values.push_back(row.optText(0).value_or("<null>"));
    }
    return values;
}

class DbTest : public ::testing::Test {
  protected:
    // Declared first, destroyed last: every handle on the database closes before it is dropped.
    testing::TestDatabase database = testing::makeTestDatabase();
};

}  // namespace kelvra::db
