#include "ratelimit/client_ip.h"

#include <string_view>

namespace kelvra::ratelimit {

namespace {

std::string_view trimSpace(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::string clientIP(const http::Request& request, bool trustProxy) {
    if (trustProxy) {
        auto forwarded = request.headers.get("X-Forwarded-For");
        if (forwarded && !forwarded->empty()) {
            return std::string(trimSpace(forwarded->substr(0, forwarded->find(','))));
        }
    }
    std::string_view remote = request.remoteAddr;
    return std::string(remote.substr(0, remote.rfind(':')));
}

}  // namespace kelvra::ratelimit
