// The HTTP server over real sockets: keep-alive, lazy request bodies, failures and slow peers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/router.h"
#include "http/server.h"
#include "support/http_client.h"

namespace kelvra::http {
namespace {

using namespace std::chrono_literals;
using test::HttpClient;
using test::TestServer;

// Runs the HTTP server on real sockets and checks how it frames requests, keeps or closes
// connections, reads bodies on demand and shares its threads between waiting and working handlers.
// Many tests use one common set of routes; those about threads build their own router, so that a
// handler can be held at a known point. Requests that must be split, malformed or left unfinished
// are sent as raw bytes, the others through the client's request helper. Objects captured by
// reference in handlers are declared before the server, so they outlive it.
std::string bodyErrorName(BodyError e) {
    return e == BodyError::TooLarge ? "too large" : "io";
}

// Routes that exercise the server: echo of what the request carried, body reading with and
// without a limit, refusal without reading, a handler that throws.
Handler testRoutes(std::atomic<int>* bodyReads = nullptr) {
    Router r;
    r.handle("GET", "/echo", [](Request& req, Response& res) {
        res.headers.set("Content-Type", "text/plain; charset=utf-8");
        // The path is echoed decoded and the query as it was sent, so /ech%6F?x=%41 shows up as
        // /echo ?x=%41. A dash stands for a missing X-Test header.
        res.write(req.method + " " + req.path + " ?" + req.rawQuery + " " + req.version + " " +
                  std::string(req.headers.get("X-Test").value_or("-")));
    });
    r.handle("HEAD", "/echo", [](Request&, Response& res) { res.write("head body"); });
    r.handle("GET", "/peer", [](Request& req, Response& res) { res.write(req.remoteAddr); });
    // The last argument limits the body to 16 bytes, so a body of 16 passes and one of 17 is
    // refused.
    r.handle(
        "POST", "/upload",
        [bodyReads](Request& req, Response& res) {
            auto body = req.readBody();
            // Counted after readBody has returned, because the handler may be started a second
            // time once the body is there; counting at the top would include that first start.
            if (bodyReads != nullptr)
                ++*bodyReads;
            // Both kinds of error give 413; the text in the answer tells them apart.
            if (!body) {
                res.writeHeader(413);
                res.write(bodyErrorName(body.error()));
                return;
            }
            res.write("got " + std::to_string(body->size()) + ": " + body->substr(0, 20));
        },
        16);
    // Leaves the body unread, which lets the tests see what the server does with a connection that
    // still has body bytes due.
    r.handle("POST", "/refuse", [](Request&, Response& res) { res.writeHeader(403); });
    // No recovery middleware is installed on this router, so the exception leaves the handler
    // chain and reaches the server.
    r.handle("GET", "/throw",
             [](Request&, Response&) { throw std::runtime_error("handler failed"); });
    return r.handler();
}

TEST(HttpServer, KeepsTheConnectionForSeveralRequests) {
    TestServer server(testRoutes());
    HttpClient client(server.port());
    // Two requests a round and the final /peer make seven on one client. The round number travels
    // in X-Test, so an answer left over from an earlier round would not match.
    for (int i = 0; i < 3; ++i) {
        auto res = client.request("GET", "/echo/../echo?x=%41", {{"X-Test", std::to_string(i)}});
        ASSERT_EQ(res.status, 404);  // the router sees the decoded path and does not clean it
        res = client.request("GET", "/ech%6F?x=%41", {{"X-Test", std::to_string(i)}});
        EXPECT_EQ(res.status, 200);
        EXPECT_EQ(res.body, "GET /echo ?x=%41 HTTP/1.1 " + std::to_string(i));
        EXPECT_EQ(res.header("Content-Length"), std::to_string(res.body.size()));
        EXPECT_TRUE(res.header("Date").has_value());
        EXPECT_FALSE(res.header("Connection").has_value());
    }
    auto peer = client.request("GET", "/peer");
    EXPECT_TRUE(peer.body.starts_with("127.0.0.1:")) << peer.body;
    // Waits briefly to see that the server leaves the idle connection open after the last answer.
    EXPECT_FALSE(client.closedByServer(100ms));
}

TEST(HttpServer, AnswersPipelinedRequestsInOrderAndHonoursConnectionClose) {
    TestServer server(testRoutes());
    HttpClient client(server.port());
    // Both requests go out in one send, so the second is already there while the first is being
    // answered. Their queries differ, which makes a swapped order visible.
    client.sendRaw(
        "GET /echo?1 HTTP/1.1\r\nHost: a\r\n\r\n"
        "GET /echo?2 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(client.readResponse().body, "GET /echo ?1 HTTP/1.1 -");
    auto last = client.readResponse();
    EXPECT_EQ(last.body, "GET /echo ?2 HTTP/1.1 -");
    EXPECT_EQ(last.header("Connection"), "close");
    EXPECT_TRUE(client.closedByServer());
}

TEST(HttpServer, HeadAnswersCarryNoBody) {
    TestServer server(testRoutes());
    HttpClient client(server.port());
    auto res = client.request("HEAD", "/echo");
    EXPECT_EQ(res.status, 200);
    // Nine is the length of the text the handler wrote: the header still announces it although the
    // body is held back.
    EXPECT_EQ(res.header("Content-Length"), "9");
    EXPECT_EQ(res.body, "");
    // Body bytes sent by mistake after the HEAD answer would be read here as the start of the next
    // one.
    EXPECT_EQ(client.request("GET", "/echo").status, 200);  // the connection is still in step
}

TEST(HttpServer, ReadsBodiesOnlyWhenAskedAndWithinTheRouteLimit) {
    // Atomic because the handler increments it on server threads while the test reads it on its
    // own.
    std::atomic<int> bodyReads = 0;
    TestServer server(testRoutes(&bodyReads));
    struct Case {
        std::string name;
        std::string request;
        int status;
        std::string body;
        bool closes;
    };
    // Against the limit of 16, a declared length of 17 is already too large. The chunked body
    // announces no total: its first chunk, hex 10, brings exactly 16 bytes, and the next single
    // byte takes it over.
    const std::vector<Case> cases = {
        {"small body", "POST /upload HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello", 200,
         "got 5: hello", false},
        {"chunked body",
         "POST /upload HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: "
         "chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         200, "got 3: abc", false},
        {"declared length over the limit",
         "POST /upload HTTP/1.1\r\nHost: a\r\nContent-Length: 17\r\n\r\n12345678901234567", 413,
         "too large", true},
        {"chunked body growing over the limit",
         "POST /upload HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: "
         "chunked\r\n\r\n10\r\n0123456789abcdef\r\n1\r\nx\r\n0\r\n\r\n",
         413, "too large", true},
        // The handler answers without reading; the 50 MB the client announced never matter.
        {"refused unread",
         "POST /refuse HTTP/1.1\r\nHost: a\r\nContent-Length: 52428800\r\n\r\npartial", 403, "",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new connection for each case, since some of them end with the server closing it.
        HttpClient client(server.port(), 5s);
        client.sendRaw(c.request);
        auto res = client.readResponse();
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.body, c.body);
        // A close that is expected may take up to 2 s to show. For a connection that should stay
        // open the full wait is spent, so it is kept to 200 ms.
        EXPECT_EQ(client.closedByServer(c.closes ? 2s : 200ms), c.closes);
    }
    // The four uploads each return from readBody once, two with a body and two with an error; the
    // refused request does not call it.
    EXPECT_EQ(bodyReads.load(), 4);
}

TEST(HttpServer, SendsContinueOnlyWhenTheHandlerReadsTheBody) {
    TestServer server(testRoutes());
    {
        HttpClient client(server.port());
        client.sendRaw(
            "POST /upload HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: "
            "4\r\n\r\n");
        // The interim answer must arrive before a single body byte has been sent, so it can only
        // come from the handler asking for the body.
        EXPECT_EQ(client.readAvailable(300ms), "HTTP/1.1 100 Continue\r\n\r\n");
        client.sendRaw("data");
        auto res = client.readResponse();
        EXPECT_EQ(res.status, 200);
        EXPECT_EQ(res.body, "got 4: data");
    }
    {
        HttpClient client(server.port());
        client.sendRaw(
            "POST /refuse HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: "
            "10000000\r\n\r\n");
        // This handler does not ask for the body, so the first thing expected is the final 403,
        // and the connection closes with the announced bytes still unsent.
        auto res = client.readResponse();
        EXPECT_EQ(res.status, 403);
        EXPECT_TRUE(client.closedByServer());
    }
    {
        // Over the limit: refused before the client sends a byte of the body.
        HttpClient client(server.port());
        // The declared 100 bytes exceed the route's 16, so the length alone decides the answer.
        client.sendRaw(
            "POST /upload HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: "
            "100\r\n\r\n");
        auto res = client.readResponse();
        EXPECT_EQ(res.status, 413);
    }
}

TEST(HttpServer, RefusesMalformedAndOversizedHeaders) {
    TestServer server(testRoutes());
    struct Case {
        std::string request;
        std::string statusLine;
    };
    // The three cases are a line that is no request, a percent sign without two hex digits after
    // it, and a header value of 1,048,576 + 8,192 = 1,056,768 bytes.
    const std::vector<Case> cases = {
        {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        {"GET /bad%zz HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        {"GET / HTTP/1.1\r\nHost: a\r\nX-Big: " + std::string((1 << 20) + 8192, 'a') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
    };
    for (const Case& c : cases) {
        HttpClient client(server.port());
        client.sendRaw(c.request);
        // The raw bytes are compared, so the exact status line is checked as well as the code.
        std::string answer = client.readAvailable(1s);
        EXPECT_TRUE(answer.starts_with(c.statusLine)) << answer.substr(0, 80);
        EXPECT_NE(answer.find("Connection: close"), std::string::npos);
    }
    // A header just under the limit is fine.
    auto res =
        test::httpRequest(server.port(), "GET", "/echo", {{"X-Test", std::string(1 << 19, 'b')}});
    EXPECT_EQ(res.status, 200);
}

// A body whose length the server cannot be sure of would run as a request of its own behind a
// proxy that frames differently: such requests are refused and the connection closed.
TEST(HttpServer, RefusesAmbiguousFramingAndMissingOrRepeatedHost) {
    TestServer server(testRoutes());
    // A complete request placed where the body would be. A server that took the body to be empty
    // would run it next and send a second answer, with status 200.
    const std::string smuggled = "GET /echo HTTP/1.1\r\nHost: a\r\n\r\n";
    struct Case {
        std::string name;
        std::string request;
    };
    std::vector<Case> cases;
    // None of these ends in one plain chunked coding: some name another coding last, xchunked
    // merely contains the word, and the last one repeats it.
    for (std::string coding :
         {"gzip", "identity", "xchunked", "chunked, identity", "chunked, chunked"}) {
        cases.push_back({"Transfer-Encoding: " + coding,
                         "POST /upload HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: " + coding +
                             "\r\n\r\n" + smuggled});
    }
    // Repeated fields combine in order to chunked, gzip, so chunked is not the final coding and
    // does not mark where the body ends.
    cases.push_back({"chunked in a second field after gzip",
                     "POST /upload HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n"
                     "Transfer-Encoding: gzip\r\n\r\n" +
                         smuggled});
    // The empty chunked body is exactly 5 bytes, so both framings agree on where it ends; having
    // the two headers together is enough for refusal.
    cases.push_back({"chunked with Content-Length",
                     "POST /upload HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n"
                     "Content-Length: 5\r\n\r\n0\r\n\r\n" +
                         smuggled});
    // A lenient parser would read each of these as zero and go on to the request behind it. Lists
    // and signs are refused even when the value seems clear.
    for (std::string length : {"0, 0", "000,0", "+0"}) {
        cases.push_back({"Content-Length: " + length,
                         "POST /upload HTTP/1.1\r\nHost: a\r\n"
                         "Content-Length: " +
                             length + "\r\n\r\n" + smuggled});
    }
    // Repeating the field is refused even though both values are equal.
    cases.push_back({"two Content-Length fields",
                     "POST /upload HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n"
                     "Content-Length: 0\r\n\r\n" +
                         smuggled});
    cases.push_back({"no Host", "GET /echo HTTP/1.1\r\n\r\n"});
    cases.push_back({"two Host fields", "GET /echo HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpClient client(server.port());
        client.sendRaw(c.request);
        std::string answer = client.readAvailable(1s);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n")) << answer.substr(0, 80);
        // Searches the whole of what arrived, so a second answer behind the 400 would be found
        // too.
        EXPECT_EQ(answer.find("HTTP/1.1 200"), std::string::npos) << "the body ran as a request";
    }
    // HTTP/1.0 needs no Host; a proper chunked body is read.
    HttpClient old(server.port());
    old.sendRaw("GET /echo HTTP/1.0\r\n\r\n");
    EXPECT_EQ(old.readResponse().status, 200);
    // Chunked comes last here, so the end of the body is certain. The gzip coding is not undone:
    // the handler gets the bytes abc as they were sent.
    HttpClient chunked(server.port());
    chunked.sendRaw(
        "POST /upload HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
        "3\r\nabc\r\n0\r\n\r\n");
    EXPECT_EQ(chunked.readResponse().body, "got 3: abc");
}

TEST(HttpServer, AnExceptionThatEscapesTheHandlerDropsOnlyThatConnection) {
    TestServer server(testRoutes());
    HttpClient client(server.port());
    client.sendRaw("GET /throw HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_TRUE(client.closedByServer());
    // Uses a new connection, which shows that the server itself outlived the exception.
    EXPECT_EQ(test::httpRequest(server.port(), "GET", "/echo").status, 200);
}

TEST(HttpServer, SlowClientsAndBlockedHandlersDoNotHoldUpOthers) {
    // The handler fulfils entered when it starts and then waits for release. A promise can be
    // fulfilled once, so /blocked must be requested a single time in this test.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    Router r;
    r.handle("GET", "/blocked", [&](Request&, Response& res) {
        entered.set_value();
        gate.wait();
        res.write("released");
    });
    r.handle("GET", "/fast", [](Request&, Response& res) { res.write("fast"); });
    // Two threads: the blocked handler holds one, the client stuck mid-header holds none.
    TestServer server(r.handler(), 2);
    HttpClient stalled(server.port());
    stalled.sendRaw("GET /fast HTTP/1.1\r\nHo");
    // Runs on a thread of its own because the request cannot return until the gate opens.
    auto blocked = std::async(std::launch::async,
                              [&] { return test::httpRequest(server.port(), "GET", "/blocked"); });
    // Without this wait /fast could be answered before the blocked handler had taken its thread,
    // and the test would prove nothing.
    entered.get_future().wait();
    EXPECT_EQ(test::httpRequest(server.port(), "GET", "/fast").body, "fast");
    // Must come before blocked.get(), which would otherwise wait forever for an answer held back
    // by the gate.
    release.set_value();
    EXPECT_EQ(blocked.get().body, "released");
    // Completes the header begun as Ho, so the request that was stuck throughout is answered on
    // its original connection.
    stalled.sendRaw("st: a\r\n\r\n");
    EXPECT_EQ(stalled.readResponse().body, "fast");
}

// Served from a router, a request's chain starts on the pool its route names, so the middleware
// around the routes runs once per request; a bare handler's chain runs again after it moves.
TEST(HttpServer, ChainsOfARouterRunOnceOnTheirRoutesPool) {
    // Returns the router itself, so that one server can be given the router and the other just the
    // handler made from it.
    auto routes = [](std::atomic<int>& runs) {
        Router r;
        // Counts each entry into the chain, before the route's own handler is reached.
        r.use([&runs](Handler next) {
            return [&runs, next](Request& req, Response& res) {
                ++runs;
                next(req, res);
            };
        });
        r.handle("GET", "/blocking", [](Request&, Response& res) { res.write("blocking"); });
        r.handle(
            "GET", "/inline", [](Request&, Response& res) { res.write("inline"); },
            kDefaultBodyLimit, Work::Inline);
        return r;
    };
    std::atomic<int> routedRuns = 0, bareRuns = 0;
    // Given the router, the server can look up the route's pool before it starts the chain.
    TestServer routed(routes(routedRuns), 2);
    TestServer bare(routes(bareRuns).handler(), 2);
    for (const char* path : {"/blocking", "/inline"}) {
        SCOPED_TRACE(path);
        routedRuns = bareRuns = 0;
        EXPECT_EQ(test::httpRequest(routed.port(), "GET", path).status, 200);
        EXPECT_EQ(test::httpRequest(bare.port(), "GET", path).status, 200);
        EXPECT_EQ(routedRuns, 1);
        // With a bare handler the chain starts without knowing the route. For /blocking it has to
        // move to another pool and start again, giving 2 runs; /inline stays where it began,
        // giving 1.
        EXPECT_EQ(bareRuns, std::string_view(path) == "/blocking" ? 2 : 1);
    }
}

// Blocking work runs on network threads while one of them stays free, and on the worker pool
// beyond that: with 3 network threads and 4 workers, 6 blocked handlers run at once, and the
// free network thread still answers a route that never blocks.
TEST(HttpServer, BlockingWorkTakesNetworkThreadsOnlyWhileOneStaysFree) {
    // Guards entered and released, which the handlers and the test thread both use.
    std::mutex mu;
    std::condition_variable changed;
    int entered = 0;
    bool released = false;
    Router r;
    r.handle("GET", "/blocked", [&](Request&, Response& res) {
        std::unique_lock lock(mu);
        ++entered;
        changed.notify_all();
        // Waiting gives up the mutex, so further handlers can enter and be counted while this one
        // is held.
        changed.wait(lock, [&] { return released; });
        res.write("released");
    });
    r.handle(
        "GET", "/inline", [](Request&, Response& res) { res.write("inline"); }, kDefaultBodyLimit,
        Work::Inline);
    TestServer server(std::move(r), 3);

    std::vector<std::future<test::HttpResponse>> blocked;
    // Eight requests for six places: two on network threads and four on workers. The other two
    // have to queue until a place is free.
    for (int i = 0; i < 8; ++i) {
        blocked.push_back(std::async(std::launch::async, [&] {
            return test::httpRequest(server.port(), "GET", "/blocked");
        }));
    }
    {
        std::unique_lock lock(mu);
        // Returns as soon as the sixth handler has entered; the 5 s bound matters only if fewer
        // ever do.
        changed.wait_for(lock, 5s, [&] { return entered == 6; });
        EXPECT_EQ(entered, 6);
    }
    EXPECT_EQ(test::httpRequest(server.port(), "GET", "/inline").body, "inline");
    {
        std::lock_guard lock(mu);
        // Checked again after the inline request's round trip: neither of the two queued requests
        // may have started meanwhile.
        EXPECT_EQ(entered, 6);
        // Stays true from here on, so the two handlers that start late pass straight through their
        // wait.
        released = true;
    }
    changed.notify_all();
    for (auto& answer : blocked)
        EXPECT_EQ(answer.get().body, "released");
}

// Waiting for a client's body or for an outside completion takes no thread: with more such
// requests than workers, a request that needs a worker is still answered.
TEST(HttpServer, RequestsWaitingForBodiesOrOutsideResultsHoldNoWorker) {
    std::mutex mu;
    std::vector<std::function<void(std::string)>> waiting;
    Router r;
    r.handle("GET", "/wait", [&](Request& req, Response& res) {
        // The callback is stored instead of being called, which leaves the request waiting. The
        // string later given to done becomes the result that is written as the answer.
        res.write(req.awaitOutside<std::string>([&](std::function<void(std::string)> done) {
            std::lock_guard lock(mu);
            waiting.push_back(std::move(done));
        }));
    });
    r.handle("POST", "/upload",
             [](Request& req, Response& res) { res.write(req.readBody().value_or("failed")); });
    r.handle("GET", "/fast", [](Request&, Response& res) { res.write("fast"); });
    TestServer server(r.handler(), 1);

    // Twice the number of workers of each kind: with four workers that makes 8 waiters and 8
    // uploaders, far more than could each hold a thread.
    const unsigned count = 2 * kWorkerThreads;
    std::vector<std::unique_ptr<HttpClient>> waiters, uploaders;
    for (unsigned i = 0; i < count; ++i) {
        waiters.push_back(std::make_unique<HttpClient>(server.port()));
        waiters.back()->sendRaw("GET /wait HTTP/1.1\r\nHost: a\r\n\r\n");
        uploaders.push_back(std::make_unique<HttpClient>(server.port()));
        // Sends two of the four declared bytes, so the handler's read cannot finish yet.
        uploaders.back()->sendRaw(
            "POST /upload HTTP/1.1\r\nHost: a\r\nContent-Length: 4\r\n\r\nab");
    }
    auto started = [&] {
        std::lock_guard lock(mu);
        return waiting.size();
    };
    // Polls for at most 500 times 10 ms, about 5 s, until the waiting requests have registered
    // their callbacks.
    for (int i = 0; i < 500 && started() < count; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(started(), count);
    // This route needs a worker, so it is answered only if the requests parked above have not used
    // them up.
    EXPECT_EQ(test::httpRequest(server.port(), "GET", "/fast").body, "fast");

    // Called from the test thread, which plays the outside source that the requests are waiting
    // for.
    for (auto& done : waiting)
        done("resumed");
    for (auto& client : waiters)
        EXPECT_EQ(client->readResponse().body, "resumed");
    for (auto& client : uploaders) {
        // Supplies the missing two bytes; the answer must join both parts in order.
        client->sendRaw("cd");
        EXPECT_EQ(client->readResponse().body, "abcd");
    }
}

TEST(HttpServer, OneThreadServesBodiesAndAnswersASlowReaderPiecemeal) {
    Router r;
    r.handle(
        "POST", "/upload",
        [](Request& req, Response& res) { res.write(req.readBody().value_or("failed")); }, 16);
    // 8 << 20 is 8,388,608 bytes, meant to exceed what the socket buffers take in one go while the
    // client is not reading.
    r.handle("GET", "/large",
             [](Request&, Response& res) { res.write(std::string(8 << 20, 'L')); });
    r.handle("GET", "/fast", [](Request&, Response& res) { res.write("fast"); });
    TestServer server(r.handler(), 1);

    // The body is awaited by the connection, with no thread held while it arrives.
    HttpClient uploader(server.port());
    uploader.sendRaw(
        "POST /upload HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
    EXPECT_EQ(uploader.readAvailable(300ms), "HTTP/1.1 100 Continue\r\n\r\n");
    uploader.sendRaw("data");
    EXPECT_EQ(uploader.readResponse().body, "data");

    // An answer larger than the socket takes at once finishes in the background; the reader that
    // has not started reading it holds up no one.
    HttpClient slowReader(server.port());
    slowReader.sendRaw("GET /large HTTP/1.1\r\nHost: a\r\n\r\n");
    // Gives the server time to start the large answer and fill the socket before the next request
    // tests whether it is held up.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(test::httpRequest(server.port(), "GET", "/fast").body, "fast");
    auto large = slowReader.readResponse();
    // The length shows that no part of the answer was lost or repeated, and the search below that
    // no foreign byte got in.
    EXPECT_EQ(large.body.size(), std::size_t{8} << 20);
    EXPECT_EQ(large.body.find_first_not_of('L'), std::string::npos);
    // Both earlier connections are used once more, to show that the slow answer and the awaited
    // body left them in step.
    EXPECT_EQ(slowReader.request("GET", "/fast").body, "fast");
    EXPECT_EQ(uploader.request("POST", "/upload", {}, "again").body, "again");
}

TEST(HttpServer, StopsWhileAHandlerWaitsForBodyBytes) {
    std::atomic<bool> asked{false};
    Router r;
    r.handle("POST", "/upload", [&](Request& req, Response& res) {
        asked = true;  // a plain write: the handler runs again once the body is there
        res.write(req.readBody().value_or("failed"));
    });
    // Declared before the server that uses the pools, so they are destroyed after it.
    test::TestPools pools;
    Server server(r.handler(), pools.pools());
    ASSERT_TRUE(server.listen("127.0.0.1", "0"));
    // run() blocks until the server is stopped, so it needs its own thread; the future lets the
    // test put a time limit on its return.
    auto serving = std::async(std::launch::async, [&] { server.run(); });
    HttpClient client(server.port());
    // Two of ten declared bytes: the body stays incomplete, so stopping must not depend on its
    // arrival.
    client.sendRaw("POST /upload HTTP/1.1\r\nHost: a\r\nContent-Length: 10\r\n\r\nab");
    // Stopping before the handler has been entered would miss the case under test, so this polls
    // for up to about 5 s first.
    for (int i = 0; i < 500 && !asked.load(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(asked.load());
    server.stop();
    EXPECT_EQ(serving.wait_for(2s), std::future_status::ready);
}

TEST(HttpServer, ListensOnAllInterfacesAndReportsIPv4PeersPlainly) {
    test::TestPools pools;
    Server server(testRoutes(), pools.pools());
    // An empty host means all interfaces, and port 0 lets the system choose a free port, which
    // port() then reports.
    ASSERT_TRUE(server.listen("", "0"));
    std::thread serving([&] { server.run(); });
    auto peer = test::httpRequest(server.port(), "GET", "/peer");
    server.stop();
    // Joined after stop(), since run() does not return before that.
    serving.join();
    EXPECT_TRUE(peer.body.starts_with("127.0.0.1:")) << peer.body;
}

TEST(HttpServer, ReportsAPortInUseWithTheSystemMessage) {
    // Holds its port for the whole test, so the second bind to the same address must fail.
    TestServer first(testRoutes());
    test::TestPools pools;
    Server second(testRoutes(), pools.pools());
    auto listening = second.listen("127.0.0.1", std::to_string(first.port()));
    ASSERT_FALSE(listening);
    EXPECT_EQ(listening.error().message, "listen tcp 127.0.0.1:" + std::to_string(first.port()) +
                                             ": bind: Address already in use");
    // A port name that cannot be resolved is also reported as a failed result, here on a server
    // whose earlier listen had failed.
    EXPECT_FALSE(second.listen("", "no-such-port"));
}

}  // namespace
}  // namespace kelvra::http
