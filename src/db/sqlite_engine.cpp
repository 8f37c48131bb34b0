#include "db/sqlite_engine.h"

#include <atomic>
#include <mutex>

#include "db/sqlite_connection.h"
#include "db/sqlite_readers.h"

namespace kelvra::db {
namespace {

// Enough for reads to overlap the writer and each other on a small machine; each reader keeps
// its own page cache and statements, so more would cost memory for little gain.
constexpr std::size_t kReaderConnections = 4;

class SqliteTx : public Tx {
  public:
    SqliteTx(SqliteConnection& conn, std::unique_lock<std::mutex> lock)
        : conn_(conn), lock_(std::move(lock)) {}
    ~SqliteTx() override {
        if (lock_.owns_lock()) {
            (void)rollback();
        }
    }

    Result<ExecResult> exec(std::string_view sql, const Params& params) override {
        if (!lock_.owns_lock()) {
            return txDone();
        }
        return conn_.exec(sql, params);
    }
    Result<std::vector<Row>> query(std::string_view sql, const Params& params) override {
        if (!lock_.owns_lock()) {
            return txDone();
        }
        return conn_.query(sql, params);
    }

    Status commit() override { return finish("COMMIT"); }
    Status rollback() override { return finish("ROLLBACK"); }

  private:
    static std::unexpected<Error> txDone() {
        return fail("transaction has already been committed or rolled back");
    }

    // Ends the transaction and hands the connection back, also when the statement fails: a failed
    // COMMIT is rolled back so that the next user of the connection starts clean.
    Status finish(const char* statement) {
        if (!lock_.owns_lock()) {
            return txDone();
        }
        auto result = conn_.exec(statement, {});
        if (conn_.inTransaction()) {
            (void)conn_.exec("ROLLBACK", {});
        }
        lock_.unlock();
        if (!result) {
            return std::unexpected(std::move(result.error()));
        }
        return {};
    }

    SqliteConnection& conn_;
    std::unique_lock<std::mutex> lock_;
};

class SqliteEngine : public Engine {
  public:
    explicit SqliteEngine(const std::string& path)
        : writer_(path, SqliteRole::Writer),
          readers_(path, path == ":memory:" ? 0 : kReaderConnections) {}

    Result<ExecResult> exec(std::string_view sql, const Params& params) override {
        auto lock = lockWriter();
        return writer_.exec(sql, params);
    }

    Result<std::vector<Row>> query(std::string_view sql, const Params& params) override {
        if (!readersUsable()) {
            return queryOnWriter(sql, params);
        }
        auto reader = readers_.lease();
        auto readOnly = reader->isReadOnly(sql);
        if (!readOnly) {
            return std::unexpected(std::move(readOnly.error()));
        }
        // A write that returns rows (INSERT ... RETURNING) belongs to the writer.
        if (!*readOnly) {
            return queryOnWriter(sql, params);
        }
        return reader->query(sql, params);
    }

    Status execScript(std::string_view sql) override {
        auto lock = lockWriter();
        return writer_.execScript(sql);
    }

    Result<std::unique_ptr<Tx>> begin() override {
        auto lock = lockWriter();
        // Every transaction of this program writes. Taking the write lock at the start means a
        // transaction never fails half-way because another writer got there first, and one
        // transaction's read-then-write decides on data no one else can change before it commits.
        if (auto begun = writer_.exec("BEGIN IMMEDIATE", {}); !begun) {
            return std::unexpected(std::move(begun.error()));
        }
        return std::make_unique<SqliteTx>(writer_, std::move(lock));
    }

  private:
    Result<std::vector<Row>> queryOnWriter(std::string_view sql, const Params& params) {
        auto lock = lockWriter();
        return writer_.query(sql, params);
    }

    // The writer, opened (an open failure shows in its next statement). Readers wait until it has
    // opened the file and switched it to write-ahead logging, so that no reader creates the file
    // or finds it in the old journal mode.
    std::unique_lock<std::mutex> lockWriter() {
        std::unique_lock lock(writerMutex_);
        if (!readersReady_.load(std::memory_order_relaxed) && readers_.enabled() &&
            writer_.open()) {
            readersReady_.store(true, std::memory_order_release);
        }
        return lock;
    }

    bool readersUsable() {
        if (!readersReady_.load(std::memory_order_acquire)) {
            (void)lockWriter();
        }
        return readersReady_.load(std::memory_order_acquire);
    }

    std::mutex writerMutex_;
    SqliteConnection writer_;
    std::atomic<bool> readersReady_{false};
    SqliteReaders readers_;
};

}  // namespace

std::unique_ptr<Engine> openSqliteEngine(std::string path) {
    return std::make_unique<SqliteEngine>(path);
}

}  // namespace kelvra::db
