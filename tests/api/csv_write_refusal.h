#pragma once
// Makes the test database refuse inserts into one table whose column holds one value, on either
// engine, so that tests can fail a store operation halfway through its transaction.
#include <gtest/gtest.h>

#include <string>

#include "db/db.h"

namespace kelvra::test {

inline void refuseInserts(db::DB& db, const std::string& table, const std::string& column,
                          const std::string& value) {
    const std::string when = "NEW." + column + " = '" + value + "'";
    std::vector<std::string> statements;
    if (db.isPostgres()) {
        statements = {
            "CREATE FUNCTION refuse_insert() RETURNS trigger LANGUAGE plpgsql AS "
            "$$ BEGIN RAISE EXCEPTION 'insert refused by test'; END $$",
            "CREATE TRIGGER refuse_insert BEFORE INSERT ON " + table + " FOR EACH ROW WHEN (" +
                when + ") EXECUTE FUNCTION refuse_insert()",
        };
    } else {
        statements = {"CREATE TRIGGER refuse_insert BEFORE INSERT ON " + table + " WHEN " + when +
                      " BEGIN SELECT RAISE(ABORT, 'insert refused by test'); END"};
    }
    for (const std::string& sql : statements) {
        auto done = db.exec(sql);
        ASSERT_TRUE(done.has_value()) << sql << ": " << done.error().message;
    }
}

}  // namespace kelvra::test
