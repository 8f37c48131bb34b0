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
    using error_code = boost::beast::error_code;
    using string_view = boost::beast::string_view;

    void on_request_impl(boost::beast::http::verb, string_view method, string_view target,
                         int version, error_code&) override;
    void on_response_impl(int, string_view, int, error_code&) override {}
    void on_field_impl(boost::beast::http::field, string_view name, string_view value,
                       error_code&) override;
    void on_header_impl(error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override;
    std::size_t on_body_impl(string_view data, error_code&) override;
    void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, string_view data, error_code&) override;
    void on_finish_impl(error_code&) override {}

    Request request_;
    int version_ = 11;
    std::string body_;
};

}  // namespace kelvra::http
