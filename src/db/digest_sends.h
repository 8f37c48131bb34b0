#pragma once
// The record of month digests sent, one row per subscription and month. Claiming a row before a
// delivery makes the digest go out once however many processes share the database. Thread-safe.
#include <cstdint>
#include <string>

#include "db/db.h"

namespace kelvra::db {

// Records that the subscription's digest of `month` is being sent: true for the one caller that
// recorded it, false when it was recorded before (by this or another process).
Result<bool> ClaimDigestSend(DB& db, std::int64_t webhookId, const std::string& month);

}  // namespace kelvra::db
