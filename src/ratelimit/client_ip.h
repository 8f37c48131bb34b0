#pragma once
// The address a request is counted under by the login limiter. Pure; thread-safe.
#include <string>

#include "http/types.h"

namespace kelvra::ratelimit {

// With trustProxy and a first X-Forwarded-For header that is not empty, the part of it before
// the first ",", trimmed of white space and otherwise taken as sent (it may even be empty).
// Otherwise the peer address without its port: the text before the last ":" ("[::1]" for
// "[::1]:54321"), or the whole address when it has no ":".
std::string clientIP(const http::Request& request, bool trustProxy);

}  // namespace kelvra::ratelimit
