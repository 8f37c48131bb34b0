#pragma once
// Request framing checks the parser leaves to the server: a request whose body length is
// ambiguous, or an HTTP/1.1 request without exactly one Host, is refused before any handler
// runs, so a body can never be taken for a second request. Pure, thread-safe.
#include "http/types.h"

namespace kelvra::http {

// True when the request may be served: every Transfer-Encoding it carries ends with a single
// "chunked" and comes without Content-Length, a Content-Length is one field of decimal digits,
// and an HTTP/1.1 request has exactly one Host.
bool framingAcceptable(const Headers& headers, int httpVersion);

}  // namespace kelvra::http
