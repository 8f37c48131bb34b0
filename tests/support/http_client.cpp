/*
 * Runs a server inside the test process on a free loopback port and talks to it over a blocking
 * socket whose reads are bounded by poll. A request is built as one string, written by sendRaw and
 * answered through readResponse, so normal and raw requests share one path. Bytes received beyond
 * the end of a response stay in buffer_, which later reads must look at before the socket.
 */
#include "support/http_client.h"

#include <poll.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <stdexcept>

namespace kelvra::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using Tcp = asio::ip::tcp;

namespace {

// The socket seen through a read that gives up after a time-out; Beast's sync reads use it.
struct TimedStream {
    // Borrowed from the client, so a TimedStream must not outlive it; readResponse makes one on
    // its stack for each response.
    Tcp::socket& socket;
    std::chrono::milliseconds timeout;

    using executor_type = Tcp::socket::executor_type;
    executor_type get_executor() { return socket.get_executor(); }

    template <class Buffers>
    std::size_t read_some(const Buffers& buffers, boost::system::error_code& ec) {
        // A closed connection also counts as readable, so read_some then reports end of file
        // without waiting. The limit applies to each read, so a response arriving in pieces can
        // take longer than timeout in total.
        pollfd fd{socket.native_handle(), POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(timeout.count())) == 0) {
            ec = asio::error::timed_out;
            return 0;
        }
        return socket.read_some(buffers, ec);
    }
    template <class Buffers>
    std::size_t read_some(const Buffers& buffers) {
        boost::system::error_code ec;
        std::size_t n = read_some(buffers, ec);
        if (ec)
            throw boost::system::system_error(ec);
        return n;
    }
};

}  // namespace

// Joining lets queued work finish, where the pools' own destructors would stop them first. Joining
// again after TestServer has done so is harmless.
TestPools::~TestPools() {
    workers.join();
    hashing.join();
}

TestServer::TestServer(http::Handler handler, unsigned threads, http::ServerOptions options)
    : server_(std::move(handler), pools_.pools(), options) {
    start(threads);
}

TestServer::TestServer(http::Router router, unsigned threads)
    : server_(std::move(router), pools_.pools()) {
    start(threads);
}

void TestServer::start(unsigned threads) {
    // Listening comes before the first thread: a throw here skips the destructor, and a joinable
    // thread left in threads_ would then terminate the program.
    if (auto listening = server_.listen("127.0.0.1", "0"); !listening) {
        throw std::runtime_error(listening.error().message);
    }
    for (unsigned i = 0; i < threads; ++i)
        threads_.emplace_back([this] { server_.run(); });
}

// The threads return from run() only after stop(), so it comes first. The pools are joined here
// because server_ is destroyed before pools_, and work still queued must finish while the server
// exists.
TestServer::~TestServer() {
    server_.stop();
    for (std::thread& thread : threads_)
        thread.join();
    pools_.workers.join();
    pools_.hashing.join();
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (beast::iequals(k, name))
            return v;
    }
    return std::nullopt;
}

std::vector<std::string> HttpResponse::headerValues(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : headers) {
        if (beast::iequals(k, name))
            out.push_back(v);
    }
    return out;
}

HttpClient::HttpClient(unsigned short port, std::chrono::milliseconds timeout)
    : socket_(io_), timeout_(timeout) {
    socket_.connect(Tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
}

HttpClient::~HttpClient() {
    boost::system::error_code ignored;
    socket_.close(ignored);
}

HttpResponse HttpClient::request(std::string_view method, std::string_view target,
                                 const HeaderList& headers, std::string_view body) {
    std::string out =
        std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // A length or transfer encoding given by the caller, in any letter case, replaces the computed
    // one, so a test can send a wrong length or a body it has chunked itself. Otherwise the body
    // "abc" gets Content-Length: 3 and an empty body gets no length.
    bool hasLength = false;
    for (const auto& [k, v] : headers) {
        out += k + ": " + v + "\r\n";
        hasLength = hasLength || beast::iequals(k, "Content-Length") ||
                    beast::iequals(k, "Transfer-Encoding");
    }
    if (!hasLength && !body.empty())
        out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "\r\n";
    out += body;
    sendRaw(out);
    return readResponse(method == "HEAD");
}

void HttpClient::sendRaw(std::string_view bytes) {
    asio::write(socket_, asio::buffer(bytes.data(), bytes.size()));
}

HttpResponse HttpClient::readResponse(bool headRequest) {
    bhttp::response_parser<bhttp::string_body> parser;
    // Lifts Beast's default limit on body size, which would fail large responses.
    parser.body_limit(boost::none);
    // An answer to HEAD may announce a length but carries no body; without the skip the parser
    // would wait for it until the time-out.
    parser.skip(headRequest);
    TimedStream stream{socket_, timeout_};
    boost::system::error_code ec;
    bhttp::read(stream, buffer_, parser, ec);
    if (ec)
        throw std::runtime_error("reading the response failed: " + ec.message());
    HttpResponse response;
    const auto& message = parser.get();
    response.status = static_cast<int>(message.result_int());
    for (const auto& field : message) {
        response.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    response.body = message.body();
    return response;
}

bool HttpClient::waitReadable(std::chrono::milliseconds wait) {
    // Bytes already moved into buffer_ are invisible to poll.
    if (buffer_.size() > 0)
        return true;
    pollfd fd{socket_.native_handle(), POLLIN, 0};
    return ::poll(&fd, 1, static_cast<int>(wait.count())) > 0;
}

std::string HttpClient::readAvailable(std::chrono::milliseconds quiet) {
    // The leftover bytes are taken and consumed before the loop; while any remained, waitReadable
    // would return true at once and the read after it could block.
    std::string out(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    buffer_.consume(buffer_.size());
    char chunk[4096];
    // The quiet time starts anew after each chunk: with 100 ms, data at 80 ms and 160 ms is all
    // collected and the call returns at about 260 ms.
    while (waitReadable(quiet)) {
        boost::system::error_code ec;
        std::size_t n = socket_.read_some(asio::buffer(chunk), ec);
        out.append(chunk, n);
        if (ec)
            break;
    }
    return out;
}

bool HttpClient::closedByServer(std::chrono::milliseconds wait) {
    if (buffer_.size() > 0 || !waitReadable(wait))
        return false;
    char byte;
    boost::system::error_code ec;
    // Readable means either data or a close, and reading one byte tells them apart. A data byte
    // goes into buffer_, empty at this point, so the next read still sees the stream in order.
    std::size_t n = socket_.read_some(asio::buffer(&byte, 1), ec);
    if (n == 1)
        buffer_.commit(asio::buffer_copy(buffer_.prepare(1), asio::buffer(&byte, 1)));
    return n == 0 && ec;
}

HttpResponse httpRequest(unsigned short port, std::string_view method, std::string_view target,
                         const HeaderList& headers, std::string_view body) {
    HttpClient client(port);
    return client.request(method, target, headers, body);
}

}  // namespace kelvra::test
