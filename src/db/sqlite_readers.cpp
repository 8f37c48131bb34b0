/*
 * A lease reuses the connection returned last and creates a new one only when none is idle and the
 * limit allows; otherwise it waits until a Lease's destructor calls giveBack().
 */
#include "db/sqlite_readers.h"

namespace kelvra::db {

SqliteReaders::Lease SqliteReaders::lease() {
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [this] { return !idle_.empty() || opened_ < limit_; });
    if (!idle_.empty()) {
        auto conn = std::move(idle_.back());
        idle_.pop_back();
        return Lease(*this, std::move(conn));
    }
    ++opened_;
    return Lease(*this, std::make_unique<SqliteConnection>(path_, SqliteRole::Reader));
}

void SqliteReaders::giveBack(std::unique_ptr<SqliteConnection> conn) {
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(conn));
    }
    // Notifies after unlocking, so the woken thread can take the mutex.
    returned_.notify_one();
}

}  // namespace kelvra::db
