#pragma once
// A webhook receiver for tests: an HTTP server on 127.0.0.1 that records every request it gets
// (method, path, headers, body) and answers through a replaceable responder (200 by default).
// Thread-safe.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/http_client.h"

namespace kelvra::test {

struct ReceivedRequest {
    std::string method;
    std::string path;
    http::Headers headers;
    std::string body;

    std::string header(std::string_view name) const {
        return std::string(headers.get(name).value_or(""));
    }
};

class Receiver {
  public:
    using Responder = std::function<void(const http::Request&, http::Response&)>;

    explicit Receiver(Responder responder = [](const http::Request&,
                                               http::Response& res) { res.writeHeader(200); })
        : responder_(std::move(responder)),
          server_([this](http::Request& req, http::Response& res) { record(req, res); }) {}

    std::string url(std::string_view path = "/hook") const {
        return "http://127.0.0.1:" + std::to_string(server_.port()) + std::string(path);
    }

    std::vector<ReceivedRequest> requests() const {
        std::lock_guard lock(mu_);
        return requests_;
    }

    // Waits until `count` requests have arrived (or `wait` passed) and returns what arrived.
    std::vector<ReceivedRequest> waitFor(std::size_t count,
                                         std::chrono::milliseconds wait = std::chrono::seconds(5)) {
        std::unique_lock lock(mu_);
        arrived_.wait_for(lock, wait, [&] { return requests_.size() >= count; });
        return requests_;
    }

  private:
    void record(http::Request& req, http::Response& res) {
        ReceivedRequest got{req.method, req.path, req.headers, req.readBody().value_or("")};
        {
            std::lock_guard lock(mu_);
            requests_.push_back(std::move(got));
        }
        arrived_.notify_all();
        responder_(req, res);
    }

    Responder responder_;
    mutable std::mutex mu_;
    std::condition_variable arrived_;
    std::vector<ReceivedRequest> requests_;
    TestServer server_;  // last: it serves only once the state above exists
};

// The signature header a receiver expects, computed with OpenSSL directly rather than through the
// code under test.
inline std::string expectedSignature(std::string_view secret, std::string_view body) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(body.data()), body.size(), mac, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "sha256=";
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(kHex[mac[i] >> 4]);
        out.push_back(kHex[mac[i] & 0xF]);
    }
    return out;
}

// A port on 127.0.0.1 that nothing listens on: bound once by the system, then released.
inline unsigned short closedPort() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(
        io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

}  // namespace kelvra::test
