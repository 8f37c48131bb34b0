#pragma once
// Pieces of the HTTP/1.1 wire format the server needs. Pure, thread-safe.
#include <optional>
#include <string>
#include <string_view>

#include "http/types.h"

namespace kelvra::http {

struct TargetParts {
    std::string path;  // percent-decoded
    std::string rawQuery;
};

// Splits an origin-form ("/a/b?x=1"), absolute-form ("http://host/a?x=1") or asterisk-form
// ("*") request target. nullopt when the target is malformed or its path has a bad escape.
std::optional<TargetParts> parseTarget(std::string_view target);

enum class ConnectionHeader { None, Close, KeepAlive };

// Status line and headers of `res`, ending with the blank line. Adds Date unless set, and
// Content-Length (the body's size, or for HEAD the handler's own value when it set one) unless
// the status forbids a body; the handler's own Connection header is replaced by `connection`.
// Line breaks inside header values are replaced by blanks so a value can never start a header
// of its own.
std::string serializeResponseHead(const Response& res, bool headRequest,
                                  ConnectionHeader connection, std::string_view date);

// `s` without the blanks and tabs around it (HTTP's optional white space).
std::string_view trimBlanks(std::string_view s);

// True when a response with this status carries no body (1xx, 204, 304).
bool statusHasNoBody(int status);

}  // namespace kelvra::http
