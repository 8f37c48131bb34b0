/*
 * Drives a connection as one coroutine loop: wait for a first byte, parse the header section, run
 * the handler chain, write the answer, then go round again or close. The chain is synchronous
 * code, so when it needs a body, another pool or an outside result it throws a Suspend, which
 * runChain() catches and runHandler() acts on before running the chain again from its start. What
 * a wait produced stays in the session, so the rerun finds it and gets further. The coroutine is
 * suspended while a pool thread runs the chain, which is why parser, buffer and response need no
 * lock.
 */
#include "http/session.h"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "http/framing.h"
#include "http/http_date.h"
#include "http/request_parser.h"
#include "http/wire.h"
#include "util/log.h"

namespace kelvra::http {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using Tcp = asio::ip::tcp;
using BodyResult = std::expected<std::string, BodyError>;

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// The first read of a request asks for this much: most header sections fit, and an idle
// connection holds no more than this.
constexpr std::size_t kFirstReadSize = 1024;

// Returns an empty string when the peer's address cannot be read, as when it has already
// disconnected. An IPv4 peer that arrives as a v4-mapped IPv6 address is turned back into plain
// IPv4; other IPv6 addresses get brackets, which keep the port apart from their own colons.
std::string formatRemoteAddr(const Tcp::socket& socket) {
    beast::error_code ec;
    Tcp::endpoint peer = socket.remote_endpoint(ec);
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

// Runs `run` on `pool` and resumes the caller on its own executor.
template <class Run>
asio::awaitable<bool> onPool(asio::thread_pool& pool, Run& run) {
    // The lambda holds `run` by reference. The caller is suspended here until the pool has
    // finished, so the frame that `run` lives in stays in place.
    co_return co_await asio::co_spawn(
        pool, [&run]() -> asio::awaitable<bool> { co_return run(); }, asio::use_awaitable);
}

// Waits, holding no thread, until `start`'s operation delivers its result. The server counts
// the wait as pending work until the result arrives, however long the callback itself is kept.
asio::awaitable<std::any> outsideResultOf(OutsideStart start) {
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::any)>(
        [](auto handler, OutsideStart begin) {
            // Tracked work keeps the I/O context from running out of work and returning while
            // nothing but this wait is outstanding.
            auto executor = asio::prefer(asio::get_associated_executor(handler),
                                         asio::execution::outstanding_work.tracked);
            using Executor = decltype(executor);
            struct Waiting {
                decltype(handler) resume;
                std::optional<Executor> work;
            };
            // The handler can be moved but not copied, so it sits behind a shared_ptr that lets
            // the callback itself be copied. The callback must be called at most once: the first
            // call empties `work` and the handler is moved from when it resumes.
            auto waiting = std::make_shared<Waiting>(Waiting{std::move(handler), executor});
            begin([waiting](std::any value) {
                Executor target = std::move(*waiting->work);
                waiting->work.reset();
                // Posting brings the result back to the session's own executor whichever thread
                // delivers it, and keeps the coroutine from resuming inside `begin` when the
                // result is there at once.
                asio::post(target, [waiting, value = std::move(value)]() mutable {
                    std::move(waiting->resume)(std::move(value));
                });
            });
        },
        asio::use_awaitable, std::move(start));
}

// Gone means a read failed or timed out, so the connection closes without an answer. TooLarge
// becomes a 431 and also covers a refused header budget claim; Malformed becomes a 400.
enum class HeaderOutcome { Ready, Gone, TooLarge, Malformed };

class Session : public Connection,
                public std::enable_shared_from_this<Session>,
                private BodySource,
                private RunState {
  public:
    // remoteAddr_ is declared before stream_ and so is initialised first, while `socket` still
    // holds the connection; swapping the two fields would read the address from a moved-from
    // socket. The buffer's maximum is one read chunk above the header limit, which leaves room to
    // prepare a chunk when the buffer is nearly full.
    Session(Tcp::socket socket, SessionContext& context)
        : remoteAddr_(formatRemoteAddr(socket)),
          stream_(std::move(socket)),
          context_(context),
          buffer_(kHeaderLimit + kHeaderReadChunk) {}
    ~Session() override { context_.remove(this); }

    // Serves the connection; `self` keeps the session alive until the coroutine ends.
    static asio::awaitable<void> serve(std::shared_ptr<Session> self);
    void closeIfWaiting() override;
    beast::tcp_stream::executor_type executor() { return stream_.get_executor(); }

  private:
    asio::awaitable<void> serveRequests();
    asio::awaitable<bool> awaitRequestStart();
    asio::awaitable<HeaderOutcome> readHeader();
    bool prepareRequest();
    asio::awaitable<bool> runHandler();
    bool runChain(std::optional<Suspend>& suspend);
    asio::awaitable<void> receiveBody(std::size_t limit);
    asio::awaitable<bool> writeResponse();
    asio::awaitable<bool> writeAll(asio::const_buffer first, asio::const_buffer second = {});
    asio::awaitable<void> refuse(std::string_view statusLine);
    asio::awaitable<void> lingerClose();
    void closeSocket();

    BodyResult readAll(std::size_t limit) override;
    BodyResult bodyFromBuffer(std::size_t limit);
    Work placement() const override { return placement_; }
    const std::any* outsideResult(std::size_t index) const override {
        return index < outsideResults_.size() ? &outsideResults_[index] : nullptr;
    }
    bool expectsContinue();

    std::string remoteAddr_;
    beast::tcp_stream stream_;
    SessionContext& context_;
    beast::flat_buffer buffer_;
    // Read and written on the connection's strand alone. True while a read for a request is
    // pending, so that a stopping server may cut the connection; false while a handler runs or an
    // answer is written.
    bool waitingOnClient_ = false;
    // The current request lives in the parser until the next one is read.
    std::optional<RequestParser> parser_;
    Response res_;
    Work placement_ = Work::Inline;
    // Empty until the body has been obtained or has failed. Once set it holds for the rest of the
    // request, so chain reruns get the same result without touching the socket.
    std::optional<BodyResult> body_;
    bool continueSent_ = false;
    // Results in the order the chain asked for them: index 0 belongs to its first outside wait. A
    // rerun has to ask in the same order to get the matching values.
    std::vector<std::any> outsideResults_;
    std::string head_;
};

asio::awaitable<void> Session::serve(std::shared_ptr<Session> self) {
    try {
        co_await self->serveRequests();
    } catch (const std::exception& e) {
        log::line("http: connection from " + self->remoteAddr_ + " failed: " + e.what());
        self->closeSocket();
    }
}

asio::awaitable<void> Session::serveRequests() {
    for (;;) {
        const bool started = co_await awaitRequestStart();
        if (!started)
            break;
        const HeaderOutcome header = co_await readHeader();
        if (header == HeaderOutcome::Gone)
            break;
        if (header == HeaderOutcome::TooLarge) {
            co_await refuse("431 Request Header Fields Too Large");
            co_return;
        }
        if (header == HeaderOutcome::Malformed || !prepareRequest()) {
            co_await refuse("400 Bad Request");
            co_return;
        }
        const bool answered = co_await runHandler();
        if (!answered)
            break;
        const bool keepOpen = co_await writeResponse();
        if (!keepOpen)
            co_return;
    }
    closeSocket();
}

// Waits for the first byte of the next request under the idle deadline; bytes a client sent
// ahead (pipelining) count as arrived.
asio::awaitable<bool> Session::awaitRequestStart() {
    // Bytes already received are served even when the server is stopping; writeResponse() then
    // closes the connection after that answer.
    if (buffer_.size() > 0)
        co_return true;
    if (context_.stopping.load())
        co_return false;
    // Nothing suspends between the stopping check and this line. A close posted to the strand
    // therefore runs either before the check or after the flag is set, and a stop raised before
    // closeWaiting() is not missed.
    waitingOnClient_ = true;
    stream_.expires_after(context_.deadlines.idle);
    auto [ec, n] = co_await stream_.async_read_some(buffer_.prepare(kFirstReadSize), kAwait);
    waitingOnClient_ = false;
    if (ec)
        co_return false;
    buffer_.commit(n);
    co_return true;
}

// Reads the rest of the header section under the header deadline, holding the memory it takes
// against the server's header budget.
asio::awaitable<HeaderOutcome> Session::readHeader() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(kHeaderLimit));
    parser_->body_limit(boost::none);  // the route's limit is applied when the body is read
    HeaderBudget::Claim claim(context_.headerBudget);
    // Set once, outside the loop, so the deadline covers the whole header section. A client
    // sending one byte at a time does not extend it.
    stream_.expires_after(context_.deadlines.header);
    waitingOnClient_ = true;
    for (;;) {
        beast::error_code ec;
        // Parsing comes before reading because the header section may already be complete in the
        // buffer. Bytes the parser did not use stay there, for the body or the next request.
        buffer_.consume(parser_->put(buffer_.data(), ec));
        if (parser_->is_header_done())
            break;
        if (ec == bhttp::error::header_limit)
            co_return HeaderOutcome::TooLarge;
        if (ec && ec != bhttp::error::need_more)
            co_return HeaderOutcome::Malformed;
        auto space = buffer_.prepare(kHeaderReadChunk);
        // prepare() may just have grown the buffer, so the claim is updated with the new capacity,
        // the memory really held, and not with the number of bytes received.
        if (!claim.update(buffer_.capacity()))
            co_return HeaderOutcome::TooLarge;
        auto [readEc, n] = co_await stream_.async_read_some(space, kAwait);
        if (readEc)
            co_return HeaderOutcome::Gone;
        buffer_.commit(n);
    }
    waitingOnClient_ = false;
    // A large header section must not stay held by the connection once it is parsed.
    if (buffer_.capacity() > kHeaderAllowance)
        buffer_.shrink_to_fit();
    co_return HeaderOutcome::Ready;
}

bool Session::prepareRequest() {
    Request& req = parser_->request();
    if (!framingAcceptable(req.headers, parser_->httpVersion()))
        return false;
    auto target = parseTarget(req.target);
    if (!target)
        return false;
    req.path = std::move(target->path);
    req.rawQuery = std::move(target->rawQuery);
    req.version = parser_->httpVersion() == 10 ? "HTTP/1.0" : "HTTP/1.1";
    req.remoteAddr = remoteAddr_;
    req.received = std::chrono::steady_clock::now();
    req.bodySource = this;
    req.runState = this;
    placement_ = context_.placement ? context_.placement(req) : Work::Inline;
    // State that must survive chain reruns is cleared here, once per request. Clearing it in
    // runHandler() would throw away the result of each wait and make the chain ask for it again.
    body_.reset();
    continueSent_ = false;
    outsideResults_.clear();
    return true;
}

// Runs the chain until a run ends without a Suspend, doing each wait a run asks for in between.
asio::awaitable<bool> Session::runHandler() {
    for (;;) {
        // A rerun starts from the top, so whatever the stopped run left in the request and
        // response is wiped first. Handler code ahead of a wait runs again too and must tolerate
        // that. A route that asks for Blocking and then a body, for example, is run three times:
        // two runs end in a Suspend and the third completes.
        Request& req = parser_->request();
        req.params.clear();
        req.user.reset();
        req.bodyRead = false;
        req.outsideWaits = 0;
        res_ = Response();
        std::optional<Suspend> suspend;
        auto run = [&] { return runChain(suspend); };
        bool ok = false;
        switch (placement_) {
            case Work::Inline:
                ok = run();
                break;
            case Work::Blocking:
                // runChain() turns what the handler throws into a return value, so control comes
                // back here and the slot is returned.
                if (context_.takeSpareNetworkThread()) {
                    ok = run();
                    context_.giveBackNetworkThread();
                } else {
                    ok = co_await onPool(context_.workers, run);
                }
                break;
            case Work::Hashing:
                ok = co_await onPool(context_.hashing, run);
                break;
        }
        if (!ok)
            co_return false;
        if (!suspend)
            co_return true;
        switch (suspend->reason) {
            case Suspend::Reason::Placement:
                // Stays in force for later reruns of this request, so the chain does not have to
                // ask for the same move twice.
                placement_ = suspend->work;
                break;
            case Suspend::Reason::Body:
                co_await receiveBody(suspend->bodyLimit);
                break;
            case Suspend::Reason::Outside:
                outsideResults_.push_back(co_await outsideResultOf(std::move(suspend->start)));
                break;
        }
    }
}

// Returns true both when the chain finished and when it stopped for a wait; `suspend` tells the
// two apart. False means the handler failed with some other exception, and the connection is then
// closed without an answer. Suspend is caught first so that it is not logged as a failure.
bool Session::runChain(std::optional<Suspend>& suspend) {
    try {
        context_.handler(parser_->request(), res_);
        return true;
    } catch (Suspend& wait) {
        suspend = std::move(wait);
        return true;
    } catch (const std::exception& e) {
        log::line("http: panic serving " + remoteAddr_ + ": " + e.what());
    } catch (...) {
        log::line("http: panic serving " + remoteAddr_ + ": unknown exception");
    }
    return false;
}

BodyResult Session::readAll(std::size_t limit) {
    // If bodyFromBuffer() throws Suspend, the assignment does not happen and body_ stays empty for
    // receiveBody() to fill.
    if (!body_)
        body_ = bodyFromBuffer(limit);
    // The stored body may have been read under a larger limit. With 5000 bytes stored, a later
    // call with limit 4096 gets TooLarge, while the body stays available to a call that allows
    // more.
    if (body_->has_value() && (*body_)->size() > limit)
        return std::unexpected(BodyError::TooLarge);
    return *body_;
}

// Takes the body from what has already arrived, without waiting; throws Suspend when more must
// arrive first. Runs on whichever thread runs the chain while the session waits for it.
BodyResult Session::bodyFromBuffer(std::size_t limit) {
    if (parser_->is_done())
        return std::move(parser_->body());
    auto length = parser_->content_length();
    // A declared length over the limit is refused before more of the body is read and before the
    // client is told to continue.
    if (length && *length > limit)
        return std::unexpected(BodyError::TooLarge);
    parser_->body_limit(limit);
    beast::error_code ec;
    while (buffer_.size() > 0 && !parser_->is_done()) {
        std::size_t used = parser_->put(buffer_.data(), ec);
        buffer_.consume(used);
        // Using no bytes means the parser needs more input than the buffer has; without this exit
        // the loop would spin on the same data. The need_more error is likewise not a failure and
        // leads to the Suspend below.
        if (ec || used == 0)
            break;
    }
    if (ec == bhttp::error::body_limit)
        return std::unexpected(BodyError::TooLarge);
    if (ec && ec != bhttp::error::need_more)
        return std::unexpected(BodyError::Io);
    if (parser_->is_done())
        return std::move(parser_->body());
    throw Suspend{Suspend::Reason::Body, Work::Inline, limit, {}};
}

// The body's wait: 100-continue goes out now (the handler's checks have passed), then bytes
// must keep arriving within the progress deadline.
asio::awaitable<void> Session::receiveBody(std::size_t limit) {
    // Each way out of this coroutine that returns normally leaves body_ set, to the body or an
    // error, so the rerun's readAll() does not ask for the same wait again. Parsing carries on
    // from what bodyFromBuffer() has already fed to the parser.
    if (expectsContinue() && !continueSent_) {
        continueSent_ = true;
        const bool sent = co_await writeAll(asio::buffer(kContinue.data(), kContinue.size()));
        if (!sent) {
            body_ = std::unexpected(BodyError::Io);
            co_return;
        }
    }
    parser_->body_limit(limit);
    waitingOnClient_ = true;
    beast::error_code ec;
    while (!ec && !parser_->is_done()) {
        // Renewed for each read, unlike the header deadline: a long upload may take as long as it
        // needs provided bytes keep coming.
        stream_.expires_after(context_.deadlines.bodyProgress);
        std::tie(ec, std::ignore) =
            co_await bhttp::async_read_some(stream_, buffer_, *parser_, kAwait);
    }
    waitingOnClient_ = false;
    if (ec == bhttp::error::body_limit)
        body_ = std::unexpected(BodyError::TooLarge);
    else if (ec)
        body_ = std::unexpected(BodyError::Io);
    else
        body_ = std::move(parser_->body());
}

bool Session::expectsContinue() {
    auto expect = parser_->request().headers.get("Expect");
    return parser_->httpVersion() >= 11 && expect && beast::iequals(*expect, "100-continue");
}

// Writes the answer; true when the connection goes on to the next request.
asio::awaitable<bool> Session::writeResponse() {
    // Unread body bytes would be taken for the start of the next request, so the connection cannot
    // be reused after an answer that left some.
    const bool unread = !parser_->is_done();
    const bool close =
        unread || res_.closeConnection || !parser_->keep_alive() || context_.stopping.load();
    // HTTP/1.1 connections persist by default and need no header for it, whereas an HTTP/1.0
    // client must be told that its keep-alive was granted.
    ConnectionHeader connection = close                          ? ConnectionHeader::Close
                                  : parser_->httpVersion() == 10 ? ConnectionHeader::KeepAlive
                                                                 : ConnectionHeader::None;
    const bool head = parser_->request().method == "HEAD";
    head_ = serializeResponseHead(res_, head, connection, httpDateNow());
    const bool sendBody = !head && !statusHasNoBody(res_.effectiveStatus());
    bool written = co_await writeAll(asio::buffer(head_),
                                     sendBody ? asio::buffer(res_.body) : asio::const_buffer());
    // Frees the body now instead of holding it while the connection idles. It must come after the
    // write, whose buffers point into res_.
    res_ = Response();
    if (!written) {
        closeSocket();
        co_return false;
    }
    if (!close)
        co_return true;
    if (unread)
        co_await lingerClose();
    else
        closeSocket();
    co_return false;
}

// Gives up when the client takes no byte for the write deadline.
asio::awaitable<bool> Session::writeAll(asio::const_buffer first, asio::const_buffer second) {
    const std::array<asio::const_buffer, 2> buffers{first, second};
    beast::buffers_suffix<std::array<asio::const_buffer, 2>> rest(buffers);
    // One write may end anywhere, even inside the second buffer. With a 200-byte head and a
    // 10000-byte body, a write of 4096 takes the head and 3896 body bytes, and 6104 remain for the
    // next round.
    while (asio::buffer_size(rest) > 0) {
        stream_.expires_after(context_.deadlines.writeProgress);
        auto [ec, n] = co_await stream_.async_write_some(rest, kAwait);
        if (ec)
            co_return false;
        rest.consume(n);
    }
    co_return true;
}

asio::awaitable<void> Session::refuse(std::string_view statusLine) {
    std::string answer = "HTTP/1.1 ";
    answer += statusLine;
    answer += "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";
    answer += statusLine;
    // Header errors can arrive with the flag still set; clearing it keeps a stopping server from
    // cutting off this answer. The buffer can be dropped because nothing more is parsed on this
    // connection.
    waitingOnClient_ = false;
    buffer_ = beast::flat_buffer();
    const bool written = co_await writeAll(asio::buffer(answer));
    if (written)
        co_await lingerClose();
    closeSocket();
}

// Reads and drops what the client still sends for a short while, so it sees the answer rather
// than a reset, then closes.
asio::awaitable<void> Session::lingerClose() {
    beast::error_code ignored;
    stream_.socket().shutdown(Tcp::socket::shutdown_send, ignored);
    buffer_ = beast::flat_buffer();
    std::array<char, 4096> scratch;
    // One deadline for the whole drain, not renewed per read, so a client that keeps sending
    // cannot hold the connection open. The loop ends on end of stream, on an error or at this
    // deadline.
    stream_.expires_after(kLingerTime);
    for (;;) {
        auto [ec, n] = co_await stream_.async_read_some(asio::buffer(scratch), kAwait);
        if (ec)
            break;
    }
    closeSocket();
}

// Errors are ignored, so calling this on a closed socket does no harm, as refuse() does after
// lingerClose(). Closing makes a pending read or write finish with an error, which is how a
// waiting coroutine is brought to its end.
void Session::closeSocket() {
    beast::error_code ignored;
    stream_.socket().shutdown(Tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
}

void Session::closeIfWaiting() {
    // May be called from another thread, so the flag is checked on the strand, when the posted
    // function runs. By then a request may have begun, and it is left to finish.
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
        if (self->waitingOnClient_)
            self->closeSocket();
    });
}

}  // namespace

bool SessionContext::takeSpareNetworkThread() {
    unsigned busy = blockingOnNetwork_.load();
    // Keeps at least one network thread out of blocking work. With 4 threads, slots are granted
    // while 0, 1 or 2 are taken and refused at 3; with a single thread none is granted. A failed
    // exchange reloads `busy`, so the limit is tested again with the current count.
    while (busy + 1 < networkThreads.load()) {
        if (blockingOnNetwork_.compare_exchange_weak(busy, busy + 1))
            return true;
    }
    return false;
}

void SessionContext::giveBackNetworkThread() {
    blockingOnNetwork_.fetch_sub(1);
}

SessionContext::SessionContext(Handler handler, Placement placement, Deadlines deadlines,
                               asio::thread_pool& workers, asio::thread_pool& hashing)
    : handler(std::move(handler)),
      placement(std::move(placement)),
      deadlines(deadlines),
      headerBudget(kHeaderAllowance, kHeaderBudget),
      workers(workers),
      hashing(hashing) {}

void SessionContext::add(const std::shared_ptr<Connection>& connection) {
    std::lock_guard lock(mu_);
    // Held weakly, so registration does not prolong a session's life; the destructor removes the
    // entry by the same pointer.
    live_.emplace(connection.get(), connection);
}

void SessionContext::remove(const Connection* connection) {
    std::lock_guard lock(mu_);
    live_.erase(connection);
}

void SessionContext::closeWaiting() {
    // Declared outside the lock's scope on purpose. One of these pointers may turn out to be a
    // session's last owner, and destroying it calls remove(), which locks mu_ again and would
    // deadlock if it were still held. An entry whose session is already being destroyed fails to
    // lock and is skipped.
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard lock(mu_);
        for (auto& [key, weak] : live_) {
            if (auto connection = weak.lock())
                open.push_back(std::move(connection));
        }
    }
    for (auto& connection : open)
        connection->closeIfWaiting();
}

void startSession(Tcp::socket socket, SessionContext& context) {
    auto session = std::make_shared<Session>(std::move(socket), context);
    context.add(session);
    // Fetched before the call below, which moves `session` into the coroutine. From then on the
    // coroutine's own pointer keeps the session alive.
    auto executor = session->executor();
    asio::co_spawn(std::move(executor), Session::serve(std::move(session)), asio::detached);
}

}  // namespace kelvra::http
