#pragma once
// Incremental parser of one HTTP/1.x request that fills a Request directly: method, target,
// version and the header fields (any length up to the header limit). The body, when the server
// reads it, is collected in body(); the trailer fields of a chunked body are dropped. One parser
// per request; used on one strand. Internal to the server.
#include <boost/beast/http/basic_parser.hpp>
#include <string>

#include "http/types.h"

namespace kelvra::http {

class RequestParser final : public boost::beast::http::basic_parser<true> {
  public:
    Request& request() { return request_; }
    int httpVersion() const { return version_; }  // 10 or 11
    std::string& body() { return body_; }

  private:
    using ErrorCode = boost::beast::error_code;
    using StringView = boost::beast::string_view;

    void on_request_impl(boost::beast::http::verb, StringView method, StringView target,
                         int version, ErrorCode&) override;
    void on_response_impl(int, StringView, int, ErrorCode&) override {}
    void on_field_impl(boost::beast::http::field, StringView name, StringView value,
                       ErrorCode&) override;
    void on_header_impl(ErrorCode&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>& length, ErrorCode&) override;
    std::size_t on_body_impl(StringView data, ErrorCode&) override;
    void on_chunk_header_impl(std::uint64_t, StringView, ErrorCode&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, StringView data, ErrorCode&) override;
    void on_finish_impl(ErrorCode&) override {}

    Request request_;
    int version_ = 11;
    std::string body_;
};

}  // namespace kelvra::http
