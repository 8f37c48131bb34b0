/*
 * Reads request bodies, either decoding them into bound fields or returning a bounded prefix.
 */
#include "http/json_body.h"

namespace kelvra::http {

bool decodeBody(Request& req, const json::Fields& fields, std::size_t limit) {
    auto body = req.readBody(limit);
    return body && json::decodeObject(*body, fields);
}

std::optional<std::string> readBodyPrefix(Request& req, std::size_t cap) {
    auto body = req.readBody();
    if (!body)
        return std::nullopt;
    // Only ever shortens: resizing a shorter body to cap would pad it with zero bytes.
    if (body->size() > cap)
        body->resize(cap);
    return std::move(*body);
}

}  // namespace kelvra::http
