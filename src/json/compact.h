#pragma once
// Compact form of JSON text: whitespace outside strings removed and string contents made safe as
// the writer makes them, while number texts and existing escapes stay exactly as they were.
// Thread-safe.
#include <string>
#include <string_view>

#include "util/error.h"

namespace kelvra::json {

// `json` must already have been validated (see validate.h).
void appendCompacted(std::string& out, std::string_view json);

// Succeeds when `text` is exactly one JSON value (surrounding whitespace allowed); the failure
// says why not.
Status checkOneValue(std::string_view text);

// Validates that `text` is exactly one JSON value (surrounding whitespace allowed) and returns
// its compact form; fails otherwise.
Result<std::string> compact(std::string_view text);

}  // namespace kelvra::json
