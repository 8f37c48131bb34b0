#include "http/session.h"

#include <poll.h>

#include <array>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <optional>
#include <string>

#include "http/http_date.h"
#include "http/request_parser.h"
#include "http/wire.h"
#include "util/log.h"

namespace kelvra::http {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using BodyResult = std::expected<std::string, BodyError>;

// The largest request header accepted: 1 MiB of fields plus room for the request line.
constexpr std::uint32_t kHeaderLimit = (1u << 20) + 4096;
// How long a connection closed with request bytes still unread is drained before the close, so
// the client sees the answer instead of a reset.
constexpr auto kLingerTime = std::chrono::milliseconds(500);
// How often a body read waiting for bytes looks whether the server is stopping.
constexpr int kStopCheckMillis = 50;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

std::string formatRemoteAddr(const tcp::socket& socket) {
    beast::error_code ec;
    tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec)
        return {};
    asio::ip::address address = peer.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    }
    std::string port = std::to_string(peer.port());
    return address.is_v6() ? "[" + address.to_string() + "]:" + port
                           : address.to_string() + ":" + port;
}

// The connection's (non-blocking) socket as a blocking stream for the body read on the handler's
// thread. It waits for bytes in slices so that a stopping server is never held by a client that
// stopped sending.
class StoppableReader {
  public:
    StoppableReader(tcp::socket& socket, const std::atomic<bool>& stopping)
        : socket_(socket), stopping_(stopping) {}

    template <class Buffers>
    std::size_t read_some(const Buffers& buffers, beast::error_code& ec) {
        for (;;) {
            std::size_t n = socket_.read_some(buffers, ec);
            if (ec != asio::error::would_block)
                return n;
            if (!waitReadable(ec))
                return 0;
        }
    }

    template <class Buffers>
    std::size_t read_some(const Buffers& buffers) {
        beast::error_code ec;
        std::size_t n = read_some(buffers, ec);
        if (ec)
            throw beast::system_error(ec);
        return n;
    }

  private:
    bool waitReadable(beast::error_code& ec) {
        pollfd fd{socket_.native_handle(), POLLIN, 0};
        for (;;) {
            if (stopping_.load()) {
                ec = asio::error::operation_aborted;
                return false;
            }
            int ready = ::poll(&fd, 1, kStopCheckMillis);
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR) {
                ec.assign(errno, beast::system_category());
                return false;
            }
        }
    }

    tcp::socket& socket_;
    const std::atomic<bool>& stopping_;
};

class Session : public std::enable_shared_from_this<Session>, private BodySource {
  public:
    Session(tcp::socket socket, const SessionContext& context)
        : socket_(std::move(socket)),
          context_(context),
          linger_(socket_.get_executor()),
          remoteAddr_(formatRemoteAddr(socket_)) {
        // Answers are first written straight from the handler's thread; only what the socket
        // does not take at once is left to an asynchronous write.
        beast::error_code ignored;
        socket_.non_blocking(true, ignored);
    }

    void readHeader();

  private:
    void onHeader(beast::error_code ec);
    bool prepareRequest();
    bool runHandler();
    void writeResponse();
    void afterResponse(bool close, bool unread);
    void refuse(std::string_view statusLine);
    BodyResult readAll(std::size_t limit) override;
    BodyResult readBody(std::size_t limit);
    bool expectsContinue();
    void lingerClose();
    void drain();
    void closeSocket();

    tcp::socket socket_;
    const SessionContext& context_;
    asio::steady_timer linger_;
    std::string remoteAddr_;
    beast::flat_buffer buffer_;
    // The current request lives in the parser until the next one is read.
    std::optional<RequestParser> parser_;
    Response res_;
    std::optional<BodyResult> body_;
    std::string head_;
};

void Session::readHeader() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(boost::none);  // the route's limit is applied when the body is read
    bhttp::async_read_header(
        socket_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
}

void Session::onHeader(beast::error_code ec) {
    if (ec == bhttp::error::header_limit)
        return refuse("431 Request Header Fields Too Large");
    if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message)
        return closeSocket();
    if (ec && ec.category() == bhttp::make_error_code(bhttp::error::end_of_stream).category()) {
        return refuse("400 Bad Request");  // malformed request
    }
    if (ec)
        return closeSocket();
    if (!prepareRequest())
        return refuse("400 Bad Request");
    // The handler runs here, on the thread that read the header: handing it to another thread
    // and back cost more than most requests. Other connections are served by the other threads.
    if (!runHandler())
        return closeSocket();
    writeResponse();
}

bool Session::prepareRequest() {
    Request& req = parser_->request();
    auto target = parseTarget(req.target);
    if (!target)
        return false;
    req.path = std::move(target->path);
    req.rawQuery = std::move(target->rawQuery);
    req.version = parser_->httpVersion() == 10 ? "HTTP/1.0" : "HTTP/1.1";
    req.remoteAddr = remoteAddr_;
    req.bodySource = this;
    res_ = Response();
    body_.reset();
    return true;
}

bool Session::runHandler() {
    try {
        context_.handler(parser_->request(), res_);
        return true;
    } catch (const std::exception& e) {
        log::line("http: panic serving " + remoteAddr_ + ": " + e.what());
    } catch (...) {
        log::line("http: panic serving " + remoteAddr_ + ": unknown exception");
    }
    return false;
}

void Session::writeResponse() {
    bool unread = !parser_->is_done();
    bool close = unread || res_.closeConnection || !parser_->keep_alive();
    ConnectionHeader connection = close                          ? ConnectionHeader::Close
                                  : parser_->httpVersion() == 10 ? ConnectionHeader::KeepAlive
                                                                 : ConnectionHeader::None;
    bool head = parser_->request().method == "HEAD";
    head_ = serializeResponseHead(res_, head, connection, formatHttpDate(std::time(nullptr)));
    bool sendBody = !head && !statusHasNoBody(res_.effectiveStatus());
    std::array<asio::const_buffer, 2> buffers{
        asio::buffer(head_), sendBody ? asio::buffer(res_.body) : asio::const_buffer()};
    // Most answers fit the socket's send buffer and leave with this one call.
    beast::error_code ec;
    std::size_t sent = socket_.write_some(buffers, ec);
    if (ec && ec != asio::error::would_block)
        return closeSocket();
    if (sent == asio::buffer_size(buffers))
        return afterResponse(close, unread);
    beast::buffers_suffix<std::array<asio::const_buffer, 2>> rest(buffers);
    rest.consume(sent);
    asio::async_write(
        socket_, rest,
        [self = shared_from_this(), close, unread](beast::error_code ec, std::size_t) {
            if (ec)
                return self->closeSocket();
            self->afterResponse(close, unread);
        });
}

void Session::afterResponse(bool close, bool unread) {
    if (!close)
        return readHeader();
    if (unread)
        return lingerClose();
    closeSocket();
}

void Session::refuse(std::string_view statusLine) {
    auto answer = std::make_shared<std::string>("HTTP/1.1 ");
    *answer += statusLine;
    *answer += "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";
    *answer += statusLine;
    asio::async_write(socket_, asio::buffer(*answer),
                      [self = shared_from_this(), answer](beast::error_code, std::size_t) {
                          self->lingerClose();
                      });
}

BodyResult Session::readAll(std::size_t limit) {
    if (!body_)
        body_ = readBody(limit);
    if (body_->has_value() && (*body_)->size() > limit)
        return std::unexpected(BodyError::TooLarge);
    return *body_;
}

// Runs on the handler's thread, which owns the connection until the handler returns, so the
// read is synchronous and never waits for another thread.
BodyResult Session::readBody(std::size_t limit) {
    if (parser_->is_done())
        return std::string();
    auto length = parser_->content_length();
    if (length && *length > limit)
        return std::unexpected(BodyError::TooLarge);
    parser_->body_limit(limit);
    beast::error_code ec;
    if (expectsContinue()) {
        // Nothing else is queued on the socket while the handler runs, so this small write
        // goes out at once.
        asio::write(socket_, asio::buffer(kContinue.data(), kContinue.size()), ec);
        if (ec)
            return std::unexpected(BodyError::Io);
    }
    StoppableReader reader(socket_, context_.stopping);
    bhttp::read(reader, buffer_, *parser_, ec);
    if (ec == bhttp::error::body_limit)
        return std::unexpected(BodyError::TooLarge);
    if (ec)
        return std::unexpected(BodyError::Io);
    return std::move(parser_->body());
}

bool Session::expectsContinue() {
    auto expect = parser_->request().headers.get("Expect");
    return parser_->httpVersion() >= 11 && expect && beast::iequals(*expect, "100-continue");
}

void Session::lingerClose() {
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    linger_.expires_after(kLingerTime);
    linger_.async_wait([self = shared_from_this()](beast::error_code) { self->closeSocket(); });
    drain();
}

void Session::drain() {
    buffer_.consume(buffer_.size());
    socket_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                if (!ec)
                                    return self->drain();
                                self->linger_.cancel();
                                self->closeSocket();
                            });
}

void Session::closeSocket() {
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
}

}  // namespace

void startSession(boost::asio::ip::tcp::socket socket, const SessionContext& context) {
    std::make_shared<Session>(std::move(socket), context)->readHeader();
}

}  // namespace kelvra::http
