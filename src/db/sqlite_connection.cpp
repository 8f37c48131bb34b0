#include "db/sqlite_connection.h"

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace kelvra::db {
namespace {

// Lets an outside reader of the file (a shell, a backup) hold its lock briefly without failing us.
constexpr int kBusyTimeoutMs = 5000;
// Statements built at run time must not grow the cache without end; beyond this they are
// prepared for one use.
constexpr std::size_t kMaxCachedStatements = 256;

// Write-ahead logging lets readers run beside the writer, and FULL makes every commit wait for
// the log to reach the disk, so an acknowledged change survives a power cut.
constexpr const char* kWriterSettings =
    "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON";
constexpr const char* kReaderSettings = "PRAGMA query_only = ON; PRAGMA foreign_keys = ON";

// SQLite counts every allocation under one process-wide mutex unless told otherwise before its
// first use. Nothing here reads those counts, and concurrent readers contended for that mutex.
void stopAllocationCounts() {
    static std::once_flag once;
    // Fails only when SQLite is already in use, which costs the speed-up and nothing else.
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

// The kind of a failure, from the engine's extended result code.
ErrorKind kindOf(int extendedCode) {
    switch (extendedCode) {
        case SQLITE_CONSTRAINT_PRIMARYKEY:
        case SQLITE_CONSTRAINT_UNIQUE:
        case SQLITE_CONSTRAINT_ROWID:
            return ErrorKind::Conflict;
        case SQLITE_CONSTRAINT_FOREIGNKEY:
            return ErrorKind::MissingReference;
        case SQLITE_TOOBIG:
        case SQLITE_MISMATCH:
            return ErrorKind::Refused;
        default:
            // CHECK, NOT NULL and trigger refusals share the primary code.
            return (extendedCode & 0xff) == SQLITE_CONSTRAINT ? ErrorKind::Refused
                                                              : ErrorKind::Failure;
    }
}

Status bind(sqlite3_stmt* stmt, const Params& params) {
    const int expected = sqlite3_bind_parameter_count(stmt);
    if (expected != static_cast<int>(params.size())) {
        return fail("expected " + std::to_string(expected) + " arguments, got " +
                    std::to_string(params.size()));
    }
    for (int i = 0; i < expected; ++i) {
        const Param& param = params[static_cast<std::size_t>(i)];
        int rc = SQLITE_OK;
        if (const auto* number = std::get_if<std::int64_t>(&param)) {
            rc = sqlite3_bind_int64(stmt, i + 1, *number);
        } else if (const auto* text = std::get_if<std::string>(&param)) {
            // The parameters outlive the statement's run, which clears the bindings.
            rc = sqlite3_bind_text64(stmt, i + 1, text->data(), text->size(), SQLITE_STATIC,
                                     SQLITE_UTF8);
        } else {
            rc = sqlite3_bind_null(stmt, i + 1);
        }
        if (rc != SQLITE_OK) {
            return fail(sqlite3_errstr(rc), kindOf(rc));
        }
    }
    return {};
}

// The statement's current row; SQLite renders integers and reals as text itself.
class StatementRow final : public RowView {
  public:
    explicit StatementRow(sqlite3_stmt* stmt)
        : stmt_(stmt), size_(static_cast<std::size_t>(sqlite3_column_count(stmt))) {}
    std::size_t size() const override { return size_; }
    std::optional<std::string_view> cell(std::size_t i) const override {
        sqlite3_value* value = valueOf(i);
        if (sqlite3_value_type(value) == SQLITE_NULL) {
            return std::nullopt;
        }
        const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
        const auto length = static_cast<std::size_t>(sqlite3_value_bytes(value));
        return bytes != nullptr ? std::string_view(bytes, length) : std::string_view();
    }
    std::int64_t int64(std::size_t i) const override {
        sqlite3_value* value = valueOf(i);
        return sqlite3_value_type(value) == SQLITE_INTEGER ? sqlite3_value_int64(value)
                                                           : RowView::int64(i);
    }

  private:
    // The cell as the statement holds it, read through the value API: the column API enters and
    // leaves the connection on every call, which was most of the cost of reading a row. SQLite
    // calls this value unprotected, which matters only when another thread may use the
    // connection meanwhile; a connection here serves one thread at a time.
    sqlite3_value* valueOf(std::size_t i) const {
        if (i >= size_) {
            throw std::out_of_range("column index out of range");
        }
        return sqlite3_column_value(stmt_, static_cast<int>(i));
    }

    sqlite3_stmt* stmt_;
    std::size_t size_;
};

}  // namespace

SqliteConnection::~SqliteConnection() {
    cache_.clear();
    sqlite3_close_v2(db_);
}

Status SqliteConnection::open() {
    if (db_ != nullptr) {
        return {};
    }
    stopAllocationCounts();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        auto error = engineError();
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return error;
    }
    if (auto applied = applySettings(); !applied) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return applied;
    }
    return {};
}

Status SqliteConnection::applySettings() {
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    const char* settings = role_ == SqliteRole::Writer ? kWriterSettings : kReaderSettings;
    if (sqlite3_exec(db_, settings, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return engineError();
    }
    return {};
}

Result<ExecResult> SqliteConnection::exec(std::string_view sql, const Params& params) {
    if (auto stepped = run(sql, params, nullptr); !stepped) {
        return std::unexpected(std::move(stepped.error()));
    }
    return ExecResult{sqlite3_changes64(db_), sqlite3_last_insert_rowid(db_)};
}

Status SqliteConnection::forEachRow(std::string_view sql, const Params& params,
                                    const RowVisitor& visit) {
    return run(sql, params, &visit);
}

Status SqliteConnection::execScript(std::string_view sql) {
    if (auto opened = open(); !opened) {
        return opened;
    }
    const std::string text(sql);
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        return engineError();
    }
    return {};
}

Result<bool> SqliteConnection::isReadOnly(std::string_view sql) {
    if (auto opened = open(); !opened) {
        return std::unexpected(std::move(opened.error()));
    }
    StatementPtr oneUse;
    auto stmt = prepare(sql, oneUse);
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    return sqlite3_stmt_readonly(*stmt) != 0;
}

std::unexpected<Error> SqliteConnection::engineError() const {
    if (db_ == nullptr) {
        return fail("out of memory");
    }
    return fail(sqlite3_errmsg(db_), kindOf(sqlite3_extended_errcode(db_)));
}

// A prepared statement for the text, from the cache when it was seen before. Owned by the cache
// unless `oneUse` received it.
Result<sqlite3_stmt*> SqliteConnection::prepare(std::string_view sql, StatementPtr& oneUse) {
    if (auto it = cache_.find(sql); it != cache_.end()) {
        return it->second.get();
    }
    const bool cacheIt = cache_.size() < kMaxCachedStatements;
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                           cacheIt ? SQLITE_PREPARE_PERSISTENT : 0, &raw, &tail) != SQLITE_OK) {
        return engineError();
    }
    StatementPtr stmt(raw);
    if (stmt == nullptr) {
        return fail("empty statement");
    }
    if (std::string_view(tail, sql.data() + sql.size()).find_first_not_of(" \t\r\n;") !=
        std::string_view::npos) {
        return fail("more than one statement in one call");
    }
    if (!cacheIt) {
        oneUse = std::move(stmt);
        return oneUse.get();
    }
    return cache_.emplace(std::string(sql), std::move(stmt)).first->second.get();
}

// Runs the statement to its end, handing its rows to `visit` when given, and leaves it reset for
// reuse.
Status SqliteConnection::run(std::string_view sql, const Params& params, const RowVisitor* visit) {
    if (auto opened = open(); !opened) {
        return opened;
    }
    StatementPtr oneUse;
    auto stmt = prepare(sql, oneUse);
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    struct Reset {
        sqlite3_stmt* stmt;
        ~Reset() {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
        }
    } reset{*stmt};
    if (auto bound = bind(*stmt, params); !bound) {
        return bound;
    }
    for (;;) {
        const int rc = sqlite3_step(*stmt);
        if (rc == SQLITE_DONE) {
            return {};
        }
        if (rc != SQLITE_ROW) {
            return engineError();
        }
        if (visit != nullptr) {
            (*visit)(StatementRow(*stmt));
        }
    }
}

}  // namespace kelvra::db
