#pragma once
// The service's own middleware. Each returns a Middleware whose handlers are safe to run
// concurrently; the values they close over are fixed when they are made.
#include <string>
#include <string_view>

#include "http/types.h"

namespace kelvra::http {

// The security headers every answer carries, set before the next handler runs.
// `scriptHash` is the base64 SHA-256 digest the content security policy allows for the inline
// script of the client's page. `secure` adds Strict-Transport-Security and
// "upgrade-insecure-requests", which only make sense behind HTTPS.
Middleware securityHeaders(bool secure, std::string_view scriptHash);

// The content security policy text securityHeaders() sends.
std::string contentSecurityPolicy(bool secure, std::string_view scriptHash);

// Turns an exception thrown below into a 500 answer with an empty body (nothing is written for
// a connection-upgrade request) and reports it on standard error; the server keeps serving.
Middleware recoverer();

// Sets X-Api-Version: 1, replacing any earlier value, before the next handler runs.
Middleware apiVersion();

}  // namespace kelvra::http
