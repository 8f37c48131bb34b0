#pragma once
// The database handle. One per process, safe for concurrent use. Statements are written once with
// "?" placeholders and passed through q() before they run. With SQLite every statement and
// transaction of the process runs on one connection, one after another; with PostgreSQL a pool of
// up to 25 connections serves them. Result sets are always read to the end before returning.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "util/error.h"

namespace kelvra::db {

using Param = std::variant<std::nullptr_t, std::int64_t, std::string>;
using Params = std::vector<Param>;

// One result row; every column arrives as text or NULL (integers in decimal).
class Row {
  public:
    explicit Row(std::vector<std::optional<std::string>> cells) : cells_(std::move(cells)) {}
    std::size_t size() const { return cells_.size(); }
    bool isNull(std::size_t i) const { return !cells_.at(i).has_value(); }
    // Text of the column; NULL reads as the empty text.
    const std::string& text(std::size_t i) const;
    std::optional<std::string> optText(std::size_t i) const { return cells_.at(i); }
    // The text of the column, moved out: the row reads it as NULL afterwards.
    std::optional<std::string> takeText(std::size_t i) { return std::exchange(cells_.at(i), {}); }
    // Integer value of the column; NULL or a non-integer reads as 0.
    std::int64_t int64(std::size_t i) const;

  private:
    std::vector<std::optional<std::string>> cells_;
};

// A row as the engine holds it while a query is read one row at a time: the texts point into
// the engine's own buffers and are valid only until the visitor returns. Cells read as Row's do.
class RowView {
  public:
    virtual std::size_t size() const = 0;
    // The text of the column, or nullopt for NULL.
    virtual std::optional<std::string_view> cell(std::size_t i) const = 0;
    bool isNull(std::size_t i) const { return !cell(i).has_value(); }
    std::string_view text(std::size_t i) const { return cell(i).value_or(std::string_view()); }
    // Integer value of the column; NULL or a non-integer reads as 0. An engine that holds the
    // integer itself may hand it over without going through its text.
    virtual std::int64_t int64(std::size_t i) const;

  protected:
    ~RowView() = default;
};

using RowVisitor = std::function<void(const RowView&)>;

struct ExecResult {
    std::int64_t rowsAffected = 0;
    std::int64_t lastInsertId = 0;  // SQLite only
};

// Something statements run on: the handle itself or an open transaction.
class Executor {
  public:
    virtual ~Executor() = default;
    virtual Result<ExecResult> exec(std::string_view sql, const Params& params = {}) = 0;
    // Hands each row to `visit` as it is read, so that a large result is never held whole. The
    // visitor must not run statements: the connection is busy with this one until it ends.
    virtual Status forEachRow(std::string_view sql, const Params& params,
                              const RowVisitor& visit) = 0;
    // Every row, read into text cells.
    Result<std::vector<Row>> query(std::string_view sql, const Params& params = {});
    // The first row, or the not-found error when there is none.
    Result<Row> queryRow(std::string_view sql, const Params& params = {});
};

// A transaction; rolled back on destruction unless committed.
class Tx : public Executor {
  public:
    virtual Status commit() = 0;
    virtual Status rollback() = 0;
};

// Engine-specific connection pool behind the handle. Destroying it closes every connection; no
// transaction of it may outlive it.
class Engine : public Executor {
  public:
    virtual Result<std::unique_ptr<Tx>> begin() = 0;
    // Runs several ";"-separated statements without parameters, in order, stopping at the first
    // failure. Meant for schema scripts.
    virtual Status execScript(std::string_view sql) = 0;
};

class DB : public Executor {
  public:
    DB(std::unique_ptr<Engine> engine, std::string driver)
        : engine_(std::move(engine)), driver_(std::move(driver)) {}

    const std::string& driver() const { return driver_; }
    bool isPostgres() const { return driver_ == "postgres"; }

    // "?" -> "$1", "$2", ... for PostgreSQL; unchanged for SQLite.
    std::string q(std::string_view sql) const;

    Result<ExecResult> exec(std::string_view sql, const Params& params = {}) override {
        return engine_->exec(sql, params);
    }
    Status forEachRow(std::string_view sql, const Params& params,
                      const RowVisitor& visit) override {
        return engine_->forEachRow(sql, params, visit);
    }
    // While a transaction is open, its statements run on it, never on the handle: with SQLite the
    // handle waits for the transaction to end.
    Result<std::unique_ptr<Tx>> begin() { return engine_->begin(); }
    Status execScript(std::string_view sql) { return engine_->execScript(sql); }

  private:
    std::unique_ptr<Engine> engine_;
    std::string driver_;
};

// Store operations are free functions taking DB&, declared one header per entity
// (db/users.h, db/tasks.h, ...), so that each entity's statements live in one file.

// Opens the pool for the driver ("postgres": dataSource is a connection URL; anything else is
// SQLite: dataSource is the database file path). No connection is made until the first statement.
std::unique_ptr<DB> openDB(const std::string& dataSource, const std::string& driver);

// openDB, then the schema migration; a migration error closes the pool and is returned unchanged.
Result<std::unique_ptr<DB>> initDB(const std::string& dataSource, const std::string& driver);

}  // namespace kelvra::db
