/*
 * Reads request bodies, either decoded into JSON fields or as a raw prefix.
 */
#include "json/body.h"

namespace kelvra::json {

bool decodeBody(http::Request& req, const Fields& fields, std::size_t limit) {
    auto body = req.readBody(limit);
    return body && decodeObject(*body, fields);
}

std::optional<std::string> readBodyPrefix(http::Request& req, std::size_t cap) {
    auto body = req.readBody();
    if (!body)
        return std::nullopt;
    // Trims only after a full read, so an oversized body still gives nullopt.
    if (body->size() > cap)
        body->resize(cap);
    return std::move(*body);
}

}  // namespace kelvra::json
