#pragma once
// One SQLite connection and its cache of prepared statements, for the SQLite engine's use only.
// Not thread-safe: its owner lets one thread at a time use it. Opened at its first statement.
// Errors carry the engine's message and a kind from its extended result code.
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/db.h"

namespace kelvra::db {

enum class SqliteRole {
    Writer,  // switches the file to write-ahead logging; every write of the process runs here
    Reader,  // refuses writes, so that a statement routed here by mistake fails loudly
};

class SqliteConnection {
  public:
    SqliteConnection(std::string path, SqliteRole role) : path_(std::move(path)), role_(role) {}
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    Status open();
    Result<ExecResult> exec(std::string_view sql, const Params& params);
    Status forEachRow(std::string_view sql, const Params& params, const RowVisitor& visit);
    Status execScript(std::string_view sql);
    // Whether the statement only reads the database (prepared and cached on the way).
    Result<bool> isReadOnly(std::string_view sql);
    // True while a transaction begun on the connection is still open.
    bool inTransaction() const { return db_ != nullptr && sqlite3_get_autocommit(db_) == 0; }

  private:
    struct StatementDeleter {
        void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
    };
    using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;
    // Finds cached statements by string_view, so that a look-up copies no SQL text.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    using Cache = std::unordered_map<std::string, StatementPtr, TextHash, std::equal_to<>>;

    Status applySettings();
    std::unexpected<Error> engineError() const;
    Result<sqlite3_stmt*> prepare(std::string_view sql, StatementPtr& oneUse);
    Status run(std::string_view sql, const Params& params, const RowVisitor* visit);

    std::string path_;
    SqliteRole role_;
    sqlite3* db_ = nullptr;
    Cache cache_;
};

}  // namespace kelvra::db
