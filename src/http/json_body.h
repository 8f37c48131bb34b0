#pragma once
// Reading a request body and decoding it under the shared request-decoding rules.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "http/types.h"
#include "json/decode.h"

namespace kelvra::http {

// Reads the body (at most `limit` bytes, and never more than the route allows) and decodes it
// into `fields`. False when the body cannot be read, is over the limit, or does not decode; the
// caller answers 400 "invalid body".
bool decodeBody(Request& req, const json::Fields& fields, std::size_t limit = SIZE_MAX);

// The first `cap` bytes of the body (read under the route's limit), for endpoints whose JSON value
// must end within them while later bytes are never looked at. Empty when the body cannot be read.
std::optional<std::string> readBodyPrefix(Request& req, std::size_t cap);

}  // namespace kelvra::http
