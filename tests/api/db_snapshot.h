#pragma once
// Rows of a query as one text, to show that requests left stored data exactly as it was.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "db/db.h"

namespace kelvra::test {

// One line per row, cells separated by "|", NULL shown as "<null>". A failed query fails the test.
inline std::string rowsAsText(db::DB& db, std::string_view statement,
                              const db::Params& params = {}) {
    auto rows = db.query(db.q(statement), params);
    EXPECT_TRUE(rows.has_value()) << statement << ": " << (rows ? "" : rows.error().message);
    std::string out;
    for (const db::Row& row : rows.value_or(std::vector<db::Row>{})) {
        for (std::size_t i = 0; i < row.size(); ++i)
            out += (row.isNull(i) ? std::string("<null>") : row.text(i)) + "|";
        out += "\n";
    }
    return out;
}

}  // namespace kelvra::test
