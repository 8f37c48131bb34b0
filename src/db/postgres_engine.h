#pragma once
// The PostgreSQL engine: a pool of libpq connections. Thread-safe; callers beyond the open limit
// wait for a free connection. Connections are made on demand, so opening the pool never touches
// the server. An idle connection that the server has ended (a restart) is dropped when it is
// taken and a new one is made in its place. Errors carry the server's or libpq's message, and a
// kind from the SQLSTATE. A text parameter holding a NUL character, which PostgreSQL text cannot
// store, fails its statement as refused input instead of being cut short.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "db/db.h"

namespace kelvra::db {

struct PoolLimits {
    std::size_t maxOpen = 25;
    std::size_t maxIdle = 5;
    // A connection older than this is closed instead of being reused.
    std::chrono::steady_clock::duration maxLifetime = std::chrono::seconds(300);
};

// The URL (or key=value connection text) is handed to libpq unchanged.
std::unique_ptr<Engine> openPostgresEngine(std::string url, PoolLimits limits = {});

}  // namespace kelvra::db
