/*
 * Runs webhook deliveries against a local HTTP receiver and checks both what the receiver saw and
 * the outcome handed back. The fixture runs one delivery loop on its own thread, and tests reach
 * it either through the blocking deliverWebhook or through deliverAsync with a promise that
 * carries the outcome out of the callback. Latches and short time-outs fix the order of events
 * where a test depends on a request being in flight. An outcome has one of three kinds: a response
 * came back, the transport failed, or no request could be built from the URL. The last test needs
 * no loop and checks how outcomes become log lines.
 */
#include "webhooks/delivery.h"

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>
#include <future>
#include <latch>
#include <thread>

#include "support/webhook_receiver.h"
#include "util/background_work.h"
#include "webhooks/background_delivery.h"

namespace kelvra::webhooks {
namespace {

using test::Receiver;
using Kind = DeliveryOutcome::Kind;

// The id 7 reappears in the log lines, as in "Sender(7)". An empty secret stands for an unsigned
// hook, for which no signature header may be sent.
db::Webhook hookTo(std::string url, std::string secret = "") {
    return db::Webhook{7, 1, std::move(url), "task.completed", std::move(secret), ""};
}

// A delivery loop on a thread of the test's own, stopped and joined after each test.
struct DeliveryOnLoop : ::testing::Test {
    // The loop has to be stopped first, because join() waits for run() to return. Without the
    // join, destroying a joinable std::thread would terminate the process.
    ~DeliveryOnLoop() override {
        loop.stop();
        thread.join();
    }
    // Declared before the thread on purpose: members are built in order, so run() starts on a
    // finished loop, and destroyed in reverse, so the loop outlives the thread object.
    DeliveryLoop loop;
    std::thread thread{[this] { loop.run(); }};
};

TEST_F(DeliveryOnLoop, PostsBodyWithHeadersAndSignatureOnlyWhenSecretSet) {
    Receiver receiver;
    const std::string body = R"({"event":"task.completed","task_title":"a\u0026b"})";
    const std::string secret = "s3cr\xc3\xa9t";  // signed over its UTF-8 bytes
    EXPECT_TRUE(deliverWebhook(loop, hookTo(receiver.url(), secret), body).delivered());
    EXPECT_TRUE(deliverWebhook(loop, hookTo(receiver.url()), body).delivered());

    // The two deliveries ran one after the other, each waiting for its outcome, so got[0] is the
    // signed request and got[1] the unsigned one.
    auto got = receiver.waitFor(2);
    ASSERT_EQ(got.size(), 2u);
    for (const auto& request : got) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/hook");
        EXPECT_EQ(request.body, body);
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header("User-Agent"), "Kelvra-Webhook/1");
    }
    EXPECT_EQ(got[0].header("X-Kelvra-Signature"), test::expectedSignature(secret, body));
    // The header must be absent, not merely empty, when there is no secret.
    EXPECT_FALSE(got[1].headers.has("X-Kelvra-Signature"));
}

TEST_F(DeliveryOnLoop, FinalStatusDecidesSuccess) {
    struct Case {
        int status;
        bool delivered;
    };
    // The border lies between 399 and 400. A 304 counts as delivered too, and without a Location
    // header there is nothing to follow.
    for (Case c : {Case{200, true}, Case{204, true}, Case{304, true}, Case{399, true},
                   Case{400, false}, Case{404, false}, Case{500, false}}) {
        Receiver receiver([&](const http::Request&, http::Response& res) {
            res.writeHeader(c.status);
            res.write("a body nobody reads");
        });
        auto outcome = deliverWebhook(loop, hookTo(receiver.url()), "{}");
        // Even a 500 is of kind Responded, since an answer did arrive; only delivered() tells good
        // statuses from bad ones.
        EXPECT_EQ(outcome.kind, Kind::Responded) << c.status;
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.delivered(), c.delivered) << c.status;
    }
}

// /r/N redirects to /r/N-1 with the given code; /r/0 answers 200.
Receiver redirectChain(int code) {
    // The code is captured by value because the handler runs long after this function has
    // returned.
    return Receiver([code](const http::Request& req, http::Response& res) {
        // Cuts off the three characters "/r/", so "/r/10" gives 10. A path without a number there
        // would make std::stoi throw.
        const int left = std::stoi(std::string(req.path.substr(3)));
        if (left == 0)
            return res.writeHeader(200);
        // The target is a bare path, so the client has to resolve it against the URL it has just
        // requested.
        res.headers.set("Location", "/r/" + std::to_string(left - 1));
        res.writeHeader(code);
        res.write("moved");  // skipped by the client, not taken for the final body
    });
}

// Starting at /r/1 gives exactly one redirect and therefore two requests. After 301, 302 and 303
// the second is a GET without a body; after 307 and 308 it is the same POST again.
TEST_F(DeliveryOnLoop, RedirectsSwitchToGetOrRepeatThePost) {
    struct Case {
        int code;
        const char* method;
        bool keepsBody;
    };
    const std::string body = R"({"x":1})";
    for (Case c : {Case{301, "GET", false}, Case{302, "GET", false}, Case{303, "GET", false},
                   Case{307, "POST", true}, Case{308, "POST", true}}) {
        Receiver receiver = redirectChain(c.code);
        auto outcome = deliverWebhook(loop, hookTo(receiver.url("/r/1"), "key"), body);
        EXPECT_TRUE(outcome.delivered()) << c.code;
        auto got = receiver.requests();
        // An ASSERT, because the lines below index got[1].
        ASSERT_EQ(got.size(), 2u) << c.code;
        EXPECT_EQ(got[1].path, "/r/0");
        EXPECT_EQ(got[1].method, c.method) << c.code;
        EXPECT_EQ(got[1].body, c.keepsBody ? body : "") << c.code;
        if (c.keepsBody) {
            // A repeated POST must carry the signature again, or the final receiver could not
            // verify the body.
            EXPECT_EQ(got[1].header("X-Kelvra-Signature"), test::expectedSignature("key", body));
        }
    }
}

// From /r/9 there are nine redirects and the tenth request gets the 200. From /r/10 the tenth
// request, to /r/1, is answered with yet another redirect, which is not followed.
TEST_F(DeliveryOnLoop, TenthRedirectInARowFails) {
    Receiver receiver = redirectChain(302);
    EXPECT_TRUE(deliverWebhook(loop, hookTo(receiver.url("/r/9")), "{}").delivered());

    auto outcome = deliverWebhook(loop, hookTo(receiver.url("/r/10")), "{}");
    EXPECT_EQ(outcome.kind, Kind::TransportFailed);
    // The message names the last URL requested, not the one the hook was set to, and still says
    // "Post" although a 302 has turned the later requests into GETs.
    EXPECT_EQ(outcome.error, "Post \"" + receiver.url("/r/1") + "\": stopped after 10 redirects");
}

TEST_F(DeliveryOnLoop, RedirectToOtherSchemeIsNotFollowed) {
    Receiver receiver([](const http::Request&, http::Response& res) {
        res.headers.set("Location", "file:///etc/passwd");
        res.writeHeader(302);
    });
    auto outcome = deliverWebhook(loop, hookTo(receiver.url()), "{}");
    EXPECT_EQ(outcome.kind, Kind::TransportFailed);
    // One request means that the failure came after the redirect was received, and that nothing
    // more was sent to this receiver.
    EXPECT_EQ(receiver.requests().size(), 1u);
}

TEST_F(DeliveryOnLoop, UnreachableReceiverNamesMethodUrlAndCause) {
    // The error is expected to quote this URL unchanged, including the closing slash.
    const std::string url = "http://127.0.0.1:" + std::to_string(test::closedPort()) + "/";
    auto outcome = deliverWebhook(loop, hookTo(url), "{}");
    EXPECT_EQ(outcome.kind, Kind::TransportFailed);
    EXPECT_EQ(outcome.error, "Post \"" + url + "\": connection refused");
}

TEST_F(DeliveryOnLoop, SlowReceiverEndsAtTheTimeOut) {
    Receiver receiver([](const http::Request&, http::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        res.writeHeader(200);
    });
    const auto started = std::chrono::steady_clock::now();
    auto outcome =
        deliverWebhook(loop, hookTo(receiver.url()), "{}", std::chrono::milliseconds(100));
    // The limit is 100 ms and the answer takes 800 ms. A bound of 700 ms leaves room for a slow
    // machine, yet still proves that the call did not wait for the answer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(700));
    EXPECT_EQ(outcome.kind, Kind::TransportFailed);
    EXPECT_NE(outcome.error.find("timeout"), std::string::npos) << outcome.error;
}

// These fail before there is a request, so the error is the bare cause, without the "Post" and URL
// prefix that transport failures have. The port 99999 is refused for being above 65535.
TEST_F(DeliveryOnLoop, UnusableUrlCannotBeBuilt) {
    struct Case {
        const char* url;
        const char* error;
    };
    for (Case c : {Case{"http://:80/", "no host part in the URL"},
                   Case{"http:foo", "unsupported number of slashes following scheme"},
                   Case{"http://127.0.0.1:99999/",
                        "port number was not a decimal number between 0 and 65535"}}) {
        auto outcome = deliverWebhook(loop, hookTo(c.url), "{}");
        EXPECT_EQ(outcome.kind, Kind::BuildFailed) << c.url;
        EXPECT_EQ(outcome.error, c.error);
    }
}

TEST_F(DeliveryOnLoop, AStoppedLoopFailsWhatIsRunningAndWhatComesLater) {
    // Both latches are declared before the receiver whose handler refers to them, so they are
    // destroyed after it.
    std::latch arrived(1);
    std::latch release(1);
    Receiver receiver([&](const http::Request&, http::Response& res) {
        arrived.count_down();
        release.wait();
        res.writeHeader(200);
    });
    std::promise<DeliveryOutcome> running;
    loop.deliverAsync(hookTo(receiver.url()), "{}",
                      [&](DeliveryOutcome outcome) { running.set_value(std::move(outcome)); });
    // Without this wait, stop() could come before the request was sent, and the test would not
    // cover a delivery that is already running.
    arrived.wait();
    loop.stop();
    // Blocks until the callback has run, so stopping must complete pending deliveries with a
    // failure instead of dropping them. The handler is still held at this point, so no real
    // response can win the race.
    const DeliveryOutcome stopped = running.get_future().get();
    release.count_down();
    EXPECT_EQ(stopped.kind, Kind::TransportFailed);
    EXPECT_EQ(stopped.error, "Post \"" + receiver.url() + "\": delivery loop stopped");

    // The blocking call must also return on a stopped loop instead of waiting for a thread that no
    // longer serves it. The request count below stays at 1, so this delivery never reached the
    // receiver.
    const auto late = deliverWebhook(loop, hookTo(receiver.url()), "{}");
    EXPECT_EQ(late.kind, Kind::TransportFailed);
    EXPECT_EQ(late.error, "Post \"" + receiver.url() + "\": delivery loop stopped");
    EXPECT_EQ(receiver.requests().size(), 1u);
}

TEST_F(DeliveryOnLoop, DeliveriesOnTheLoopRunConcurrently) {
    // Each request is answered only once both have arrived; one after the other, the first
    // would run into its time-out.
    std::latch bothArrived(2);
    Receiver receiver([&](const http::Request&, http::Response& res) {
        bothArrived.count_down();
        bothArrived.wait();
        res.writeHeader(200);
    });
    // Both deliveries share one immutable body, while URL and secret differ for each.
    auto body = std::make_shared<const std::string>("{}");
    std::promise<DeliveryOutcome> first, second;
    loop.deliverAsync(
        {hookTo(receiver.url("/a")), body},
        [&first](DeliveryOutcome outcome) { first.set_value(std::move(outcome)); },
        std::chrono::seconds(3));
    loop.deliverAsync(
        {hookTo(receiver.url("/b"), "k"), body},
        [&second](DeliveryOutcome outcome) { second.set_value(std::move(outcome)); },
        std::chrono::seconds(3));
    EXPECT_TRUE(first.get_future().get().delivered());
    EXPECT_TRUE(second.get_future().get().delivered());
}

TEST_F(DeliveryOnLoop, BackgroundDeliveriesHoldNoPoolThreadYetDrainingWaitsForThem) {
    std::latch release(1);
    Receiver receiver([&](const http::Request&, http::Response& res) {
        release.wait();
        res.writeHeader(500);
    });
    // With a single thread, a delivery that blocked its pool thread would keep the work spawned
    // below from running.
    boost::asio::thread_pool threads(1);
    BackgroundWork background(threads.get_executor());
    ::testing::internal::CaptureStderr();
    startDeliveries(loop, background, "Sender",
                    {{hookTo(receiver.url()), std::make_shared<const std::string>("{}")}});

    // The only pool thread is free while the receiver holds its answer back.
    std::promise<void> otherWork;
    background.spawn([&otherWork] { otherWork.set_value(); });
    const auto ran = otherWork.get_future().wait_for(std::chrono::seconds(5));
    // Must come before drain(), which waits for the delivery, which in turn waits for this latch.
    // The bounded wait above ensures that this line is reached even if the other work never ran.
    release.count_down();
    EXPECT_EQ(ran, std::future_status::ready);

    // The log line is written by the time drain() returns, so the captured output may only be read
    // after it.
    background.drain();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Sender(7): remote returned 500\n"), std::string::npos) << log;
    threads.join();
}

TEST(Delivery, LogLinesNameSenderSubscriptionAndOutcome) {
    struct Case {
        Kind kind;
        std::string_view error;
        long status;
        // Empty when the outcome is not worth a line, as for statuses 200 and 302. Failures
        // without a response carry status 0 and are logged by their error text.
        std::optional<std::string_view> line;
    };
    const std::vector<Case> cases = {
        {Kind::Responded, "", 200, std::nullopt},
        {Kind::Responded, "", 302, std::nullopt},
        {Kind::Responded, "", 500, "FireWebhooks(7): remote returned 500"},
        {Kind::TransportFailed, "Post \"http://127.0.0.1/\": connection refused", 0,
         "FireWebhooks(7): deliver: Post \"http://127.0.0.1/\": connection refused"},
        {Kind::BuildFailed, "no host part in the URL", 0,
         "FireWebhooks(7): build request: no host part in the URL"},
    };
    for (const Case& c : cases) {
        const DeliveryOutcome outcome{c.kind, std::string(c.error), c.status};
        EXPECT_EQ(outcomeLogLine("FireWebhooks", 7, outcome), c.line);
    }
}

}  // namespace
}  // namespace kelvra::webhooks
