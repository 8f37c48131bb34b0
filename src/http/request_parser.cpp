#include "http/request_parser.h"

#include "http/wire.h"

namespace kelvra::http {

namespace {

std::string_view view(boost::beast::string_view s) {
    return {s.data(), s.size()};
}

}  // namespace

void RequestParser::on_request_impl(boost::beast::http::verb, StringView method, StringView target,
                                    int version, ErrorCode&) {
    request_.method.assign(view(method));
    request_.target.assign(view(target));
    version_ = version;
}

// Trailer fields of a chunked body arrive here too, after the framing checks and the handler's
// first run have read the header section. They are dropped: a field sent after the body (a second
// Host, an Authorization) must not change what those checks saw.
void RequestParser::on_field_impl(boost::beast::http::field, StringView name, StringView value,
                                  ErrorCode&) {
    if (is_header_done())
        return;
    request_.headers.add(view(name), std::string(trimBlanks(view(value))));
}

// The server checks a declared length against the route's limit before the body is read, so
// reserving it up front is bounded.
void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& length, ErrorCode&) {
    if (length)
        body_.reserve(static_cast<std::size_t>(*length));
}

std::size_t RequestParser::on_body_impl(StringView data, ErrorCode&) {
    body_.append(data.data(), data.size());
    return data.size();
}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, StringView data, ErrorCode&) {
    body_.append(data.data(), data.size());
    return data.size();
}

}  // namespace kelvra::http
