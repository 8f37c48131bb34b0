#pragma once
// The SQLite engine's writer connection, with group commit: writes that arrive while another one
// holds the connection join one transaction, each as a savepoint of its own, and that transaction
// commits (one sync of the log for all of them) when no further write waits or the group is full.
// A write returns only once its group is on disk, or with the group's error when the group failed,
// so nothing is acknowledged before it is durable. A write that fails rolls back its own
// savepoint only; the others stay in the group.
//
// Thread-safe through Turn: one turn at a time holds the connection. A thread must not take a turn
// while it holds one. Statements that cannot run inside a transaction (pragmas that change a
// connection setting) only take effect when no other write is in progress, as during migration.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "db/sqlite_connection.h"

namespace kelvra::db {

class SqliteWriter {
    struct Group;

  public:
    // Exclusive use of the writer connection until the turn ends (its destructor ends it as a
    // rollback when neither keep() nor drop() did).
    class Turn {
      public:
        Turn(SqliteWriter& writer, std::unique_lock<std::mutex> lock)
            : writer_(writer), lock_(std::move(lock)) {}
        ~Turn();
        Turn(Turn&&) = default;
        Turn& operator=(Turn&&) = delete;

        SqliteConnection& connection() { return writer_.conn_; }
        bool active() const { return lock_.owns_lock(); }
        // Starts the atomic unit of this turn: a savepoint in the open group, or a new group.
        Status enter();
        // Keeps the unit's changes and waits until they are on disk.
        Status keep();
        // Rolls the unit's changes back; the rest of its group is unaffected.
        Status drop();

      private:
        SqliteWriter& writer_;
        std::unique_lock<std::mutex> lock_;
        std::shared_ptr<Group> group_;
    };

    explicit SqliteWriter(const std::string& path);

    // Waits for the connection; the caller then opens a unit with enter(), or runs one statement
    // without a unit when alone() says no other write is in progress.
    Turn take();
    // True when the connection, held by the caller, is in no group and no write waits for it.
    bool alone() const;

  private:
    // Outcome of one group, shared by its members.
    struct Group {
        std::size_t members = 0;
        bool done = false;
        Status outcome;
    };

    void commitGroup();
    void endGroup(Status outcome);
    void leave();

    std::mutex mutex_;
    std::condition_variable groupDone_;
    std::atomic<int> waiting_{0};
    SqliteConnection conn_;
    std::shared_ptr<Group> open_;  // the group whose transaction is open, if any
};

}  // namespace kelvra::db
