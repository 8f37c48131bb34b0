/*
 * Fills a response with a short text error and looks up reason phrases in Boost.Beast.
 */
#include "http/plain_error.h"

#include <ostream>  // boost/core string_view needs it complete

#include <boost/beast/http/status.hpp>
#include <string>

namespace kelvra::http {

void writePlainError(Response& res, std::string_view message, int status) {
    // A length set earlier for another body would not match this one.
    res.headers.remove("Content-Length");
    res.headers.set("Content-Type", "text/plain; charset=utf-8");
    res.headers.set("X-Content-Type-Options", "nosniff");
    res.writeHeader(status);
    res.body.assign(message);
    res.body.push_back('\n');
}

std::string_view statusText(int status) {
    namespace bhttp = boost::beast::http;
    auto phrase = bhttp::obsolete_reason(static_cast<bhttp::status>(status));
    // Beast answers "<unknown-status>" for codes it does not know, which the '<' test turns into
    // an empty result.
    if (phrase.empty() || phrase.front() == '<')
        return {};
    return {phrase.data(), phrase.size()};
}

}  // namespace kelvra::http
