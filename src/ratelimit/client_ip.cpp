/*
 * Derives a request's address text from the forwarded header or the peer address.
 */
#include "ratelimit/client_ip.h"

#include <string_view>

#include "util/trim_space.h"

namespace kelvra::ratelimit {

std::string clientIP(const http::Request& request, bool trustProxy) {
    if (trustProxy) {
        auto forwarded = request.headers.get("X-Forwarded-For");
        if (forwarded && !forwarded->empty()) {
            // Without a comma, find gives npos and substr keeps the whole header.
            return std::string(trimSpace(forwarded->substr(0, forwarded->find(','))));
        }
    }
    std::string_view remote = request.remoteAddr;
    return std::string(remote.substr(0, remote.rfind(':')));
}

}  // namespace kelvra::ratelimit
