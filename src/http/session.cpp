#include "http/session.h"

#include <array>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <chrono>
#include <ctime>
#include <future>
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

class Session;

// One request and its answer, shared by the strand and the worker that runs the handler. The
// handler's thread is the only one touching req/res until the answer is handed back.
struct Exchange : BodySource {
    std::shared_ptr<Session> session;
    Request req;
    Response res;
    std::optional<BodyResult> body;
    std::string head;

    BodyResult readAll(std::size_t limit) override;
};

class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket socket, const SessionContext& context)
        : socket_(std::move(socket)),
          context_(context),
          linger_(socket_.get_executor()),
          remoteAddr_(formatRemoteAddr(socket_)) {}

    void readHeader();
    // Called on the worker thread that runs the handler of `req`; blocks until the body arrived
    // or failed.
    BodyResult readBody(const Request& req, std::size_t limit);

  private:
    void onHeader(beast::error_code ec);
    std::shared_ptr<Exchange> makeExchange();
    void runHandler(const std::shared_ptr<Exchange>& exchange);
    void writeResponse(const std::shared_ptr<Exchange>& exchange);
    void refuse(std::string_view statusLine);
    void startBodyRead(bool wantsContinue, std::size_t limit,
                       const std::shared_ptr<std::promise<BodyResult>>& done);
    void readBodyNow(const std::shared_ptr<std::promise<BodyResult>>& done);
    bool expectsContinue(const Request& req) const;
    void lingerClose();
    void drain();
    void closeSocket();

    tcp::socket socket_;
    const SessionContext& context_;
    asio::steady_timer linger_;
    std::string remoteAddr_;
    beast::flat_buffer buffer_;
    std::optional<RequestParser> parser_;
    bool continueSent_ = false;
};

BodyResult Exchange::readAll(std::size_t limit) {
    if (!body)
        body = session->readBody(req, limit);
    if (body->has_value() && (*body)->size() > limit)
        return std::unexpected(BodyError::TooLarge);
    return *body;
}

void Session::readHeader() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(boost::none);  // the route's limit is applied when the body is read
    continueSent_ = false;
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
    std::shared_ptr<Exchange> exchange = makeExchange();
    if (!exchange)
        return refuse("400 Bad Request");
    asio::post(context_.workers,
               [self = shared_from_this(), exchange] { self->runHandler(exchange); });
}

std::shared_ptr<Exchange> Session::makeExchange() {
    Request& parsed = parser_->request();
    auto target = parseTarget(parsed.target);
    if (!target)
        return nullptr;
    auto exchange = std::make_shared<Exchange>();
    exchange->session = shared_from_this();
    Request& req = exchange->req;
    req.method = std::move(parsed.method);
    req.target = std::move(parsed.target);
    req.headers = std::move(parsed.headers);
    req.path = std::move(target->path);
    req.rawQuery = std::move(target->rawQuery);
    req.version = parser_->httpVersion() == 10 ? "HTTP/1.0" : "HTTP/1.1";
    req.remoteAddr = remoteAddr_;
    req.bodySource = exchange.get();
    return exchange;
}

void Session::runHandler(const std::shared_ptr<Exchange>& exchange) {
    bool failed = false;
    try {
        context_.handler(exchange->req, exchange->res);
    } catch (const std::exception& e) {
        log::line("http: panic serving " + remoteAddr_ + ": " + e.what());
        failed = true;
    } catch (...) {
        log::line("http: panic serving " + remoteAddr_ + ": unknown exception");
        failed = true;
    }
    asio::post(socket_.get_executor(), [self = shared_from_this(), exchange, failed] {
        if (failed)
            return self->closeSocket();
        self->writeResponse(exchange);
    });
}

void Session::writeResponse(const std::shared_ptr<Exchange>& exchange) {
    bool unread = !parser_->is_done();
    bool close = unread || exchange->res.closeConnection || !parser_->keep_alive();
    ConnectionHeader connection = close                          ? ConnectionHeader::Close
                                  : parser_->httpVersion() == 10 ? ConnectionHeader::KeepAlive
                                                                 : ConnectionHeader::None;
    bool head = exchange->req.method == "HEAD";
    exchange->head =
        serializeResponseHead(exchange->res, head, connection, formatHttpDate(std::time(nullptr)));
    bool sendBody = !head && !statusHasNoBody(exchange->res.effectiveStatus());
    std::array<asio::const_buffer, 2> buffers{
        asio::buffer(exchange->head),
        sendBody ? asio::buffer(exchange->res.body) : asio::const_buffer()};
    asio::async_write(
        socket_, buffers,
        [self = shared_from_this(), exchange, close, unread](beast::error_code ec, std::size_t) {
            if (ec)
                return self->closeSocket();
            if (!close)
                return self->readHeader();
            if (unread)
                return self->lingerClose();
            self->closeSocket();
        });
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

BodyResult Session::readBody(const Request& req, std::size_t limit) {
    auto done = std::make_shared<std::promise<BodyResult>>();
    std::future<BodyResult> result = done->get_future();
    asio::post(socket_.get_executor(),
               [self = shared_from_this(), wantsContinue = expectsContinue(req), limit, done] {
                   self->startBodyRead(wantsContinue, limit, done);
               });
    // The wait is cut short only when the server stops, so a stopping server never hangs on a
    // client that stopped sending.
    while (result.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout) {
        if (context_.stopping.load())
            return std::unexpected(BodyError::Io);
    }
    return result.get();
}

bool Session::expectsContinue(const Request& req) const {
    auto expect = req.headers.get("Expect");
    return parser_->httpVersion() >= 11 && expect && beast::iequals(*expect, "100-continue");
}

void Session::startBodyRead(bool wantsContinue, std::size_t limit,
                            const std::shared_ptr<std::promise<BodyResult>>& done) {
    if (parser_->is_done())
        return done->set_value(std::string());
    auto length = parser_->content_length();
    if (length && *length > limit)
        return done->set_value(std::unexpected(BodyError::TooLarge));
    parser_->body_limit(limit);
    if (!wantsContinue || continueSent_)
        return readBodyNow(done);
    continueSent_ = true;
    asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                      [self = shared_from_this(), done](beast::error_code ec, std::size_t) {
                          if (ec)
                              return done->set_value(std::unexpected(BodyError::Io));
                          self->readBodyNow(done);
                      });
}

void Session::readBodyNow(const std::shared_ptr<std::promise<BodyResult>>& done) {
    bhttp::async_read(socket_, buffer_, *parser_,
                      [self = shared_from_this(), done](beast::error_code ec, std::size_t) {
                          if (ec == bhttp::error::body_limit) {
                              return done->set_value(std::unexpected(BodyError::TooLarge));
                          }
                          if (ec)
                              return done->set_value(std::unexpected(BodyError::Io));
                          done->set_value(std::move(self->parser_->body()));
                      });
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
