/*
 * Runs SQL on PostgreSQL through libpq, over pooled connections with prepared statements. A call
 * on PostgresEngine takes a Lease from the Pool, works on its Connection, and gives the connection
 * back when the Lease ends. begin() moves the Lease into a PostgresTx instead, which keeps that
 * one connection until commit, rollback or destruction. Connection has no lock of its own, because
 * only the holder of the lease uses it; the Pool's mutex guards what threads share. A Lease refers
 * to its Pool, so a transaction must end before its engine is destroyed.
 */
#include "db/postgres_engine.h"

#include <libpq-fe.h>
#include <poll.h>

#include <charconv>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace kelvra::db {
namespace {

using Clock = std::chrono::steady_clock;

// Statements built at run time must not grow a connection's cache without end; beyond this they
// are prepared unnamed, for one use.
constexpr std::size_t kMaxCachedStatements = 256;

constexpr std::string_view kForeignKeyState = "23503";  // foreign_key_violation

struct ResultDeleter {
    void operator()(PGresult* res) const { PQclear(res); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

// libpq ends its messages with a newline, which would otherwise land in the middle of a wrapped
// error text. A null message gives an empty string.
std::string trimmed(const char* message) {
    std::string text = message != nullptr ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// The kind of a failure the server reported, from its SQLSTATE.
ErrorKind kindOf(const PGresult* res) {
    const char* code = res != nullptr ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    if (code == nullptr) {
        return ErrorKind::Failure;
    }
    const std::string_view state(code);
    if (state == "23505") {  // unique_violation, primary keys included
        return ErrorKind::Conflict;
    }
    // Has to come before the test for class 23 below: "23503" starts with "23" too and would come
    // out as Refused.
    if (state == kForeignKeyState) {
        return ErrorKind::MissingReference;
    }
    // Class 23: the other integrity refusals (NOT NULL, CHECK, exclusion); class 22:
    // a value the server cannot take (bad encoding, out of range, too long).
    if (state.starts_with("23") || state.starts_with("22")) {
        return ErrorKind::Refused;
    }
    return ErrorKind::Failure;
}

// The server's primary message ("relation \"x\" does not exist"), without severity or detail
// lines; libpq's own message when the failure never reached the server.
std::unexpected<Error> resultError(PGconn* conn, const PGresult* res) {
    if (res != nullptr) {
        if (const char* primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY)) {
            return fail(primary, kindOf(res));
        }
        if (auto text = trimmed(PQresultErrorMessage(res)); !text.empty()) {
            return fail(std::move(text), kindOf(res));
        }
    }
    return fail(trimmed(PQerrorMessage(conn)));
}

// Two statuses count as success: a command without rows and a query with rows, even zero of them.
// A null result, which libpq returns when it is out of memory or could not send, reads as a fatal
// error here, so callers need no null check first.
bool succeeded(const PGresult* res) {
    const auto status = PQresultStatus(res);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// One row of a result that libpq holds whole.
class ResultRow final : public RowView {
  public:
    ResultRow(const PGresult* res, int row)
        : res_(res), row_(row), size_(static_cast<std::size_t>(PQnfields(res))) {}
    std::size_t size() const override { return size_; }
    // The view points into the PGresult and is valid only until that result is cleared, so a
    // visitor that keeps a cell must copy it. SQL NULL gives nullopt, an empty text gives an empty
    // view.
    std::optional<std::string_view> cell(std::size_t i) const override {
        if (i >= size_) {
            throw std::out_of_range("column index out of range");
        }
        const int c = static_cast<int>(i);
        if (PQgetisnull(res_, row_, c)) {
            return std::nullopt;
        }
        return std::string_view(PQgetvalue(res_, row_, c),
                                static_cast<std::size_t>(PQgetlength(res_, row_, c)));
    }

  private:
    const PGresult* res_;
    int row_;
    std::size_t size_;
};

// The count arrives as text: an UPDATE of three rows gives "3". Statements without a count, such
// as CREATE TABLE, give an empty text; from_chars then leaves count at 0.
std::int64_t affectedRows(PGresult* res) {
    const std::string_view tuples = PQcmdTuples(res);
    std::int64_t count = 0;
    std::from_chars(tuples.data(), tuples.data() + tuples.size(), count);
    return count;
}

// One server connection with its prepared statements. Used by one thread at a time.
class Connection {
  public:
    Connection(PGconn* conn, Clock::time_point born) : conn_(conn), born_(born) {}
    ~Connection() { PQfinish(conn_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Clock::time_point born() const { return born_; }
    // A broken connection or one left inside a transaction must not serve anyone else.
    bool reusable() const {
        return PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE;
    }

    // An idle connection has nothing to say: anything readable on its socket (the farewell of a
    // server that shut down or restarted, or the end of the stream) means it is gone. Checked
    // when it leaves the pool, so no request runs its first statement on a dead connection.
    bool quietWhileIdle() const {
        // PQstatus alone knows only what libpq has already noticed, hence the look at the socket.
        // The zero timeout makes poll return at once, which matters because acquire() calls this
        // with the pool's mutex held. A poll error (-1) also counts as not quiet.
        pollfd socket{PQsocket(conn_), POLLIN, 0};
        return PQstatus(conn_) == CONNECTION_OK && ::poll(&socket, 1, 0) == 0;
    }

    // Sends one statement with its parameters as text and returns the whole result. Preparing
    // comes first, so a faulty statement is reported before its parameters are looked at.
    Result<ResultPtr> run(std::string_view sql, const Params& params) {
        auto name = prepared(sql);
        if (!name) {
            return std::unexpected(std::move(name.error()));
        }
        std::vector<std::string> numbers;
        // The reserve is needed for correctness: values keeps c_str() pointers into these strings,
        // and a growing vector would move them, leaving pointers to short strings dangling.
        numbers.reserve(params.size());
        std::vector<const char*> values;
        values.reserve(params.size());
        for (const Param& param : params) {
            if (const auto* number = std::get_if<std::int64_t>(&param)) {
                values.push_back(numbers.emplace_back(std::to_string(*number)).c_str());
            } else if (const auto* text = std::get_if<std::string>(&param)) {
                // libpq would end the value at the NUL: refuse rather than store a shorter text.
                if (text->find('\0') != std::string::npos) {
                    // values holds the parameters already taken, so its size plus one is the
                    // 1-based position: with two taken, the message names parameter 3.
                    return fail("text parameter " + std::to_string(values.size() + 1) +
                                    " contains a NUL character",
                                ErrorKind::Refused);
                }
                values.push_back(text->c_str());
            } else {
                // A null pointer is how libpq is told that a parameter is SQL NULL.
                values.push_back(nullptr);
            }
        }
        // Null lengths and formats mean that every parameter is NUL-terminated text; the final 0
        // asks for text results, which is what ResultRow hands out.
        ResultPtr res(PQexecPrepared(conn_, name->c_str(), static_cast<int>(values.size()),
                                     values.data(), nullptr, nullptr, 0));
        if (!succeeded(res.get())) {
            return resultError(conn_, res.get());
        }
        return res;
    }

    // Uses the simple query protocol, which accepts several statements in one text, while a
    // prepared statement holds exactly one. That is why scripts come through here. It takes no
    // parameters and leaves the statement cache alone.
    Status runPlain(const std::string& sql) {
        ResultPtr res(PQexec(conn_, sql.c_str()));
        if (!succeeded(res.get())) {
            return resultError(conn_, res.get());
        }
        return {};
    }

    // COMMIT of a transaction in which a statement failed answers ROLLBACK instead of an error.
    Status commit() {
        ResultPtr res(PQexec(conn_, "COMMIT"));
        if (!succeeded(res.get())) {
            return resultError(conn_, res.get());
        }
        if (std::string_view(PQcmdStatus(res.get())) != "COMMIT") {
            return fail("commit: the transaction had failed and was rolled back");
        }
        return {};
    }

  private:
    // The name of the server-side statement for the text, preparing it on first use.
    Result<std::string> prepared(std::string_view sql) {
        // The full SQL text is the cache key, so texts that differ by a single space are prepared
        // separately.
        std::string text(sql);
        if (auto it = statements_.find(text); it != statements_.end()) {
            return it->second;
        }
        // Entries are never removed, so size plus one is an unused name: with 2 cached, the next
        // is "s3". At 256 entries the name stays empty, which is PostgreSQL's unnamed statement,
        // replaced by the next unnamed prepare.
        const bool cacheIt = statements_.size() < kMaxCachedStatements;
        std::string name;
        if (cacheIt)
            name.append("s").append(std::to_string(statements_.size() + 1));
        ResultPtr res(PQprepare(conn_, name.c_str(), text.c_str(), 0, nullptr));
        if (!succeeded(res.get())) {
            return resultError(conn_, res.get());
        }
        // Recorded only after the server accepted it. A failed prepare leaves the size unchanged,
        // so the next attempt may take the same name.
        if (cacheIt) {
            statements_.emplace(std::move(text), name);
        }
        return name;
    }

    PGconn* conn_;
    Clock::time_point born_;
    // Kept per connection because prepared statements belong to the server session and vanish with
    // it.
    std::unordered_map<std::string, std::string> statements_;
};

class Pool {
  public:
    Pool(std::string url, PoolLimits limits) : url_(std::move(url)), limits_(limits) {}

    // Prefers an idle connection, then opens a new one while below the limit, and otherwise waits.
    // After a wake-up the whole search starts again, since another thread may have been quicker or
    // the wake-up spurious.
    Result<std::unique_ptr<Connection>> acquire() {
        std::unique_lock lock(mutex_);
        for (;;) {
            while (!idle_.empty()) {
                // Takes the connection returned last, so under light load the others stay unused
                // at the front.
                auto conn = std::move(idle_.back());
                idle_.pop_back();
                if (!expired(*conn) && conn->quietWhileIdle()) {
                    return conn;
                }
                // The discarded connection no longer counts, which leaves room to open its
                // replacement below.
                --open_;
            }
            if (open_ < limits_.maxOpen) {
                // The place is claimed before the mutex is let go, so that connecting, which can
                // be slow, does not block other threads and still cannot exceed the limit. With
                // maxOpen 25 and 24 open, the first caller raises the count to 25 and a second one
                // waits.
                ++open_;
                lock.unlock();
                auto conn = connect();
                if (!conn) {
                    lock.lock();
                    --open_;
                    // The claimed place is free again; a waiting thread must be told, or it could
                    // sleep on although it may now connect.
                    freed_.notify_one();
                }
                return conn;
            }
            freed_.wait(lock);
        }
    }

    void release(std::unique_ptr<Connection> conn) {
        // Declared outside the locked block so that a connection not kept is closed after the
        // mutex is released; PQfinish talks to the network.
        std::unique_ptr<Connection> closing;
        {
            std::lock_guard lock(mutex_);
            if (conn->reusable() && !expired(*conn) && idle_.size() < limits_.maxIdle) {
                idle_.push_back(std::move(conn));
            } else {
                closing = std::move(conn);
                --open_;
            }
        }
        // Needed in both cases: the waiter finds either an idle connection or room to open one.
        freed_.notify_one();
    }

  private:
    // Age counts from connecting, not from last use, and is looked at only on taking and
    // returning. A connection in use is never cut off by it.
    bool expired(const Connection& conn) const {
        return Clock::now() - conn.born() >= limits_.maxLifetime;
    }

    Result<std::unique_ptr<Connection>> connect() const {
        PGconn* raw = PQconnectdb(url_.c_str());
        if (raw == nullptr) {
            return fail("out of memory");
        }
        if (PQstatus(raw) != CONNECTION_OK) {
            // The message belongs to the connection, so it is copied before PQfinish frees it.
            // libpq returns an object even for a failed attempt, and that object has to be
            // finished too.
            auto error = fail(trimmed(PQerrorMessage(raw)));
            PQfinish(raw);
            return error;
        }
        // Notices such as "relation already exists, skipping" are expected, not news.
        PQsetNoticeProcessor(
            raw, [](void*, const char*) {}, nullptr);
        return std::make_unique<Connection>(raw, Clock::now());
    }

    const std::string url_;
    const PoolLimits limits_;
    std::mutex mutex_;
    std::condition_variable freed_;
    // Holds at most maxIdle connections, the most recently returned at the back.
    std::vector<std::unique_ptr<Connection>> idle_;
    // Connections idle, leased or still being made; changed only under the mutex and never above
    // maxOpen.
    std::size_t open_ = 0;
};

// A connection taken from the pool, given back when the lease ends.
class Lease {
  public:
    Lease(Pool& pool, std::unique_ptr<Connection> conn) : pool_(pool), conn_(std::move(conn)) {}
    // release() dereferences the pointer, so a Lease must be built with a connection and hold it
    // to its end.
    ~Lease() { pool_.release(std::move(conn_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    Connection& operator*() const { return *conn_; }
    Connection* operator->() const { return conn_.get(); }

  private:
    Pool& pool_;
    std::unique_ptr<Connection> conn_;
};

Result<ExecResult> execOn(Connection& conn, std::string_view sql, const Params& params) {
    auto res = conn.run(sql, params);
    if (!res) {
        return std::unexpected(std::move(res.error()));
    }
    // lastInsertId stays 0 on this engine: PostgreSQL returns generated keys as rows of a
    // RETURNING clause, not with the command's outcome.
    return ExecResult{.rowsAffected = affectedRows(res->get()), .lastInsertId = 0};
}

// libpq has the complete result before the first visit, so a statement that fails on the server
// fails before any row is handed out.
Status readOn(Connection& conn, std::string_view sql, const Params& params,
              const RowVisitor& visit) {
    auto res = conn.run(sql, params);
    if (!res) {
        return std::unexpected(std::move(res.error()));
    }
    const int rowCount = PQntuples(res->get());
    for (int r = 0; r < rowCount; ++r) {
        visit(ResultRow(res->get(), r));
    }
    return {};
}

// An open transaction on one leased connection. A null lease_ marks it as finished, and every
// later call then gets the txDone error.
class PostgresTx : public Tx {
  public:
    explicit PostgresTx(std::unique_ptr<Lease> lease) : lease_(std::move(lease)) {}
    ~PostgresTx() override {
        // A transaction dropped without commit is undone. The result is discarded because a
        // destructor cannot report it; if ROLLBACK fails, the pool finds the connection not
        // reusable and closes it.
        if (lease_) {
            (void)rollback();
        }
    }

    Result<ExecResult> exec(std::string_view sql, const Params& params) override {
        if (!lease_) {
            return txDone();
        }
        return execOn(**lease_, sql, params);
    }
    Status forEachRow(std::string_view sql, const Params& params,
                      const RowVisitor& visit) override {
        if (!lease_) {
            return txDone();
        }
        return readOn(**lease_, sql, params, visit);
    }

    Status commit() override {
        if (!lease_) {
            return txDone();
        }
        auto result = (*lease_)->commit();
        // The transaction is over even when COMMIT fails, so the connection goes back either way
        // and a following rollback() reports txDone.
        lease_.reset();
        return result;
    }
    Status rollback() override {
        if (!lease_) {
            return txDone();
        }
        auto result = (*lease_)->runPlain("ROLLBACK");
        lease_.reset();
        return result;
    }

  private:
    static std::unexpected<Error> txDone() {
        return fail("transaction has already been committed or rolled back");
    }

    std::unique_ptr<Lease> lease_;
};

class PostgresEngine : public Engine {
  public:
    PostgresEngine(std::string url, PoolLimits limits) : pool_(std::move(url), limits) {}

    Result<ExecResult> exec(std::string_view sql, const Params& params) override {
        auto lease = take();
        if (!lease) {
            return std::unexpected(std::move(lease.error()));
        }
        // The three stars go from the Result to the unique_ptr, to the Lease, to the Connection.
        // The lease lives until the return, so the connection stays taken while the statement
        // runs.
        return execOn(***lease, sql, params);
    }
    Status forEachRow(std::string_view sql, const Params& params,
                      const RowVisitor& visit) override {
        auto lease = take();
        if (!lease) {
            return std::unexpected(std::move(lease.error()));
        }
        return readOn(***lease, sql, params, visit);
    }
    Status execScript(std::string_view sql) override {
        auto lease = take();
        if (!lease) {
            return std::unexpected(std::move(lease.error()));
        }
        return (**lease)->runPlain(std::string(sql));
    }
    Result<std::unique_ptr<Tx>> begin() override {
        auto lease = take();
        if (!lease) {
            return std::unexpected(std::move(lease.error()));
        }
        // When BEGIN fails, the lease ends on return and the pool decides whether the connection
        // can be kept.
        if (auto begun = (**lease)->runPlain("BEGIN"); !begun) {
            return std::unexpected(std::move(begun.error()));
        }
        return std::make_unique<PostgresTx>(std::move(*lease));
    }

  private:
    // The Lease lives on the heap because it can be neither copied nor moved, yet has to pass
    // through the Result and on into a PostgresTx.
    Result<std::unique_ptr<Lease>> take() {
        auto conn = pool_.acquire();
        if (!conn) {
            return std::unexpected(std::move(conn.error()));
        }
        return std::make_unique<Lease>(pool_, std::move(*conn));
    }

    Pool pool_;
};

}  // namespace

std::unique_ptr<Engine> openPostgresEngine(std::string url, PoolLimits limits) {
    return std::make_unique<PostgresEngine>(std::move(url), limits);
}

}  // namespace kelvra::db
