#include "db/sqlite_engine.h"

#include <atomic>

#include "db/sqlite_connection.h"
#include "db/sqlite_readers.h"
#include "db/sqlite_writer.h"

namespace kelvra::db {
namespace {

// Enough for reads to overlap the writer and each other on a small machine; each reader keeps
// its own page cache and statements, so more would cost memory for little gain.
constexpr std::size_t kReaderConnections = 4;

// A transaction is one unit of a group commit: its commit returns once the group is on disk.
class SqliteTx : public Tx {
  public:
    explicit SqliteTx(SqliteWriter::Turn turn) : turn_(std::move(turn)) {}

    Result<ExecResult> exec(std::string_view sql, const Params& params) override {
        if (!turn_.active()) {
            return txDone();
        }
        return turn_.connection().exec(sql, params);
    }
    Status forEachRow(std::string_view sql, const Params& params,
                      const RowVisitor& visit) override {
        if (!turn_.active()) {
            return txDone();
        }
        return turn_.connection().forEachRow(sql, params, visit);
    }

    Status commit() override { return turn_.active() ? turn_.keep() : txDone(); }
    Status rollback() override { return turn_.active() ? turn_.drop() : txDone(); }

  private:
    static std::unexpected<Error> txDone() {
        return fail("transaction has already been committed or rolled back");
    }

    SqliteWriter::Turn turn_;
};

class SqliteEngine : public Engine {
  public:
    explicit SqliteEngine(const std::string& path)
        : writer_(path), readers_(path, path == ":memory:" ? 0 : kReaderConnections) {}

    Result<ExecResult> exec(std::string_view sql, const Params& params) override {
        return onWriter([&](SqliteConnection& conn) { return conn.exec(sql, params); });
    }

    Status forEachRow(std::string_view sql, const Params& params,
                      const RowVisitor& visit) override {
        if (!readersUsable()) {
            return readOnWriter(sql, params, visit);
        }
        auto reader = readers_.lease();
        auto readOnly = reader->isReadOnly(sql);
        if (!readOnly) {
            return std::unexpected(std::move(readOnly.error()));
        }
        // A write that returns rows (INSERT ... RETURNING) belongs to the writer.
        if (!*readOnly) {
            return readOnWriter(sql, params, visit);
        }
        return reader->forEachRow(sql, params, visit);
    }

    Status execScript(std::string_view sql) override {
        auto turn = takeWriter();
        return turn.connection().execScript(sql);
    }

    Result<std::unique_ptr<Tx>> begin() override {
        auto turn = takeWriter();
        if (auto entered = turn.enter(); !entered) {
            return std::unexpected(std::move(entered.error()));
        }
        return std::make_unique<SqliteTx>(std::move(turn));
    }

  private:
    // One statement outside a transaction: on its own when no other write is in progress (as
    // before group commit, and required for pragmas), else as a unit of the open group.
    template <class Statement>
    auto onWriter(Statement statement) -> decltype(statement(std::declval<SqliteConnection&>())) {
        auto turn = takeWriter();
        if (writer_.alone()) {
            return statement(turn.connection());
        }
        if (auto entered = turn.enter(); !entered) {
            return std::unexpected(std::move(entered.error()));
        }
        auto result = statement(turn.connection());
        if (!result) {
            (void)turn.drop();
            return result;
        }
        if (auto kept = turn.keep(); !kept) {
            return std::unexpected(std::move(kept.error()));
        }
        return result;
    }

    Status readOnWriter(std::string_view sql, const Params& params, const RowVisitor& visit) {
        return onWriter(
            [&](SqliteConnection& conn) { return conn.forEachRow(sql, params, visit); });
    }

    // The writer's turn, its connection opened (an open failure shows in its next statement).
    // Readers wait until the writer has opened the file and switched it to write-ahead logging,
    // so that no reader creates the file or finds it in the old journal mode.
    SqliteWriter::Turn takeWriter() {
        auto turn = writer_.take();
        if (!readersReady_.load(std::memory_order_relaxed) && readers_.enabled() &&
            turn.connection().open()) {
            readersReady_.store(true, std::memory_order_release);
        }
        return turn;
    }

    bool readersUsable() {
        if (!readersReady_.load(std::memory_order_acquire)) {
            (void)takeWriter();
        }
        return readersReady_.load(std::memory_order_acquire);
    }

    SqliteWriter writer_;
    std::atomic<bool> readersReady_{false};
    SqliteReaders readers_;
};

}  // namespace

std::unique_ptr<Engine> openSqliteEngine(std::string path) {
    return std::make_unique<SqliteEngine>(path);
}

}  // namespace kelvra::db
