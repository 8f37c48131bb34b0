#pragma once
// The SQLite engine: the database file in write-ahead-log mode, every commit synced to the disk.
// One writer connection runs every write and every transaction, one after another (an open
// transaction holds it until it commits or rolls back); writes that queue up behind each other
// share one commit (see sqlite_writer.h), and each returns once it is on disk. Statements that
// only read run on a small pool of reader connections instead, in parallel with each other and
// with the writer, each seeing what was committed when it started. Thread-safe. Foreign keys are
// enforced on every connection. Errors carry the engine's message, and a kind from its extended
// result code.
#include <memory>
#include <string>

#include "db/db.h"

namespace kelvra::db {

// The path is used unchanged; the file is created when missing. ":memory:" gets no readers, since
// each connection to it would see a database of its own.
std::unique_ptr<Engine> openSqliteEngine(std::string path);

}  // namespace kelvra::db
