#pragma once
// The validated body of task create and update, shared by both endpoints. Stateless.
#include <optional>

#include "db/tasks.h"
#include "http/types.h"

namespace kelvra::handlers {

// Reads and checks the body; on the first failed check the 400 answer has been written and the
// result is empty. Lengths are counted in bytes; the metadata limit applies to the bytes as sent.
// Texts `db` cannot store exactly are refused last.
std::optional<db::TaskFields> parseTaskBody(http::Response& res, http::Request& req,
                                            const db::DB& db);

}  // namespace kelvra::handlers
