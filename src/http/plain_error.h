#pragma once
// Plain-text error answers, the form the router and the file server use for their own refusals
// (not the JSON envelope of the API).
#include <string_view>

#include "http/types.h"

namespace kelvra::http {

// Status `status` with body `message` + "\n", "Content-Type: text/plain; charset=utf-8" and
// "X-Content-Type-Options: nosniff", replacing any body written so far.
void writePlainError(Response& res, std::string_view message, int status);

// Reason phrase of a status code ("Not Found"); empty for codes that have none.
std::string_view statusText(int status);

}  // namespace kelvra::http
