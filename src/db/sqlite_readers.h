#pragma once
// The SQLite engine's pool of reader connections: at most a fixed number, opened when first
// needed and kept for the life of the pool. Thread-safe; a lease gives one thread a connection
// until the lease ends, waiting while every connection is leased.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "db/sqlite_connection.h"

namespace kelvra::db {

class SqliteReaders {
  public:
    class Lease {
      public:
        Lease(SqliteReaders& pool, std::unique_ptr<SqliteConnection> conn)
            : pool_(pool), conn_(std::move(conn)) {}
        ~Lease() { pool_.giveBack(std::move(conn_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        SqliteConnection& operator*() const { return *conn_; }
        SqliteConnection* operator->() const { return conn_.get(); }

      private:
        SqliteReaders& pool_;
        std::unique_ptr<SqliteConnection> conn_;
    };

    SqliteReaders(std::string path, std::size_t limit) : path_(std::move(path)), limit_(limit) {}

    // False for a pool of no connections, whose lease would wait forever.
    bool enabled() const { return limit_ > 0; }
    Lease lease();

  private:
    void giveBack(std::unique_ptr<SqliteConnection> conn);

    const std::string path_;
    const std::size_t limit_;
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<SqliteConnection>> idle_;
    std::size_t opened_ = 0;
};

}  // namespace kelvra::db
