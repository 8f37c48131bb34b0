#pragma once
// The SQLite engine: one connection to the database file, opened at the first statement with
// foreign-key enforcement on. Thread-safe: a mutex serialises every statement, and an open
// transaction holds that mutex until it commits or rolls back. A transaction takes the database's
// write lock when it begins. Errors carry the engine's message, and a kind from its extended result
// code.
#include <memory>
#include <string>

#include "db/db.h"

namespace kelvra::db {

// The path is used unchanged; the file is created when missing.
std::unique_ptr<Engine> openSqliteEngine(std::string path);

}  // namespace kelvra::db
