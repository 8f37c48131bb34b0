// A webhook receiver that takes connections and never answers, against the server binary: the
// API keeps answering and other users' deliveries still arrive promptly.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <thread>
#include <vector>

#include "api/fault_server.h"
#include "support/webhook_receiver.h"

namespace kelvra::test {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

// A listener on 127.0.0.1 that accepts every connection and then neither reads nor writes;
// the connections stay open until it is destroyed.
class SilentReceiver {
  public:
    SilentReceiver() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
        acceptor_.non_blocking(true);
        thread_ = std::thread([this] { holdConnections(); });
    }
    ~SilentReceiver() {
        stop_ = true;
        thread_.join();
    }
    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/hook";
    }

  private:
    void holdConnections() {
        while (!stop_) {
            boost::system::error_code ec;
            asio::ip::tcp::socket socket(io_);
            acceptor_.accept(socket, ec);
            if (!ec)
                held_.push_back(std::move(socket));
            else
                std::this_thread::sleep_for(10ms);
        }
    }

    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::vector<asio::ip::tcp::socket> held_;  // the receiver thread's own
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(StalledWebhook, NeitherRequestsNorOtherUsersDeliveriesWait) {
    FaultServer server;
    ASSERT_TRUE(server.listening);
    SilentReceiver silent;
    Receiver other;
    auto created =
        server.call("POST", "/api/users", R"({"username":"bob","password":"password1"})");
    ASSERT_EQ(created.status, 201) << created.body;
    auto signedIn = httpRequest(server.port, "POST", "/api/auth/login", {},
                                R"({"username":"bob","password":"password1"})");
    ASSERT_EQ(signedIn.status, 200) << signedIn.body;
    const HeaderList bob = sessionOf(signedIn);
    auto subscribe = [&](const std::string& url, const HeaderList& as) {
        auto res = server.call(
            "POST", "/api/webhooks",
            R"({"url":")" + url + R"(","events":["task.completed","task.uncompleted"]})", as);
        ASSERT_EQ(res.status, 201) << res.body;
    };
    subscribe(silent.url(), {});
    subscribe(other.url(), bob);

    // More stalled deliveries than any fixed set of threads the server might wait on them with;
    // each would hold its wait for the full 10 s delivery time-out.
    const std::int64_t stalling = server.createTask("Stalls");
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(server.toggle(stalling, "2025-01").status, 200);
    }
    EXPECT_EQ(server.call("GET", "/api/tasks?month=2025-01").status, 200);

    const std::int64_t bobs = server.createTask("Bob's", "{}", bob);
    ASSERT_EQ(server.toggle(bobs, "2025-03", bob).status, 200);
    // Well inside the stalled deliveries' 10 s time-out, so a delivery queued behind them fails.
    const auto arrived = other.waitFor(1, 5s);
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_NE(arrived[0].body.find(R"("event":"task.completed")"), std::string::npos);
    EXPECT_NE(arrived[0].body.find(R"("task_title":"Bob's")"), std::string::npos);
}

}  // namespace
}  // namespace kelvra::test
