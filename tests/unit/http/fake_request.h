#pragma once
// Requests built in memory for handler tests that need no server.
#include <string>
#include <string_view>

#include "http/types.h"

namespace kelvra::http::testing {

// `target` is split into path and query the way the server does (no decoding: tests use plain
// paths).
inline Request fakeRequest(
    std::string_view method, std::string_view target,
    std::initializer_list<std::pair<std::string_view, std::string_view>> headers = {}) {
    Request req;
    req.method = std::string(method);
    req.target = std::string(target);
    std::size_t q = target.find('?');
    req.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos)
        req.rawQuery = std::string(target.substr(q + 1));
    req.version = "HTTP/1.1";
    req.remoteAddr = "192.0.2.7:40000";
    for (auto [name, value] : headers)
        req.headers.add(name, std::string(value));
    return req;
}

}  // namespace kelvra::http::testing
