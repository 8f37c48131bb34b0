#include "db/sqlite_writer.h"

namespace kelvra::db {
namespace {

// A full group commits even while more writes wait, so that no write waits without bound.
constexpr std::size_t kMaxGroupMembers = 64;

}  // namespace

SqliteWriter::SqliteWriter(const std::string& path) : conn_(path, SqliteRole::Writer) {}

SqliteWriter::Turn SqliteWriter::take() {
    ++waiting_;
    std::unique_lock lock(mutex_);
    --waiting_;
    return Turn(*this, std::move(lock));
}

bool SqliteWriter::alone() const {
    return open_ == nullptr && waiting_.load() == 0;
}

void SqliteWriter::endGroup(Status outcome) {
    open_->outcome = std::move(outcome);
    open_->done = true;
    open_.reset();
    groupDone_.notify_all();
}

void SqliteWriter::commitGroup() {
    auto committed = conn_.exec("COMMIT", {});
    if (conn_.inTransaction()) {
        (void)conn_.exec("ROLLBACK", {});
    }
    endGroup(committed ? Status{} : Status{std::unexpected(std::move(committed.error()))});
}

// After a unit ended: the last writer in line, or the one that fills the group, commits it.
void SqliteWriter::leave() {
    if (open_ != nullptr && !conn_.inTransaction()) {
        // The engine ended the whole transaction after an error (a full disk, an I/O error):
        // every earlier unit of the group went with it.
        endGroup(fail("the write was rolled back with its group after an engine error"));
    }
    if (open_ != nullptr && (waiting_.load() == 0 || open_->members >= kMaxGroupMembers)) {
        commitGroup();
    }
}

Status SqliteWriter::Turn::enter() {
    SqliteWriter& w = writer_;
    if (w.open_ == nullptr) {
        // Taking the write lock at the start means a group never fails half-way because another
        // process wrote first, and a unit's read-then-write decides on data no one else changes.
        if (auto begun = w.conn_.exec("BEGIN IMMEDIATE", {}); !begun) {
            return std::unexpected(std::move(begun.error()));
        }
        w.open_ = std::make_shared<Group>();
    }
    group_ = w.open_;
    if (auto saved = w.conn_.exec("SAVEPOINT unit", {}); !saved) {
        group_.reset();
        w.leave();
        return std::unexpected(std::move(saved.error()));
    }
    return {};
}

Status SqliteWriter::Turn::keep() {
    SqliteWriter& w = writer_;
    auto released = w.conn_.exec("RELEASE unit", {});
    if (!released) {
        (void)drop();
        return std::unexpected(std::move(released.error()));
    }
    auto group = std::move(group_);
    ++group->members;
    w.leave();
    w.groupDone_.wait(lock_, [&] { return group->done; });
    lock_.unlock();
    return group->outcome;
}

Status SqliteWriter::Turn::drop() {
    SqliteWriter& w = writer_;
    Status outcome;
    if (group_ != nullptr && w.conn_.inTransaction()) {
        auto undone = w.conn_.exec("ROLLBACK TO unit", {});
        auto released = w.conn_.exec("RELEASE unit", {});
        if (!undone || !released) {
            outcome = std::unexpected(undone ? released.error() : undone.error());
        }
    }
    group_.reset();
    w.leave();
    lock_.unlock();
    return outcome;
}

SqliteWriter::Turn::~Turn() {
    if (lock_.owns_lock()) {
        (void)drop();
    }
}

}  // namespace kelvra::db
