#pragma once
// Signed delivery: one POST of an encoded body to a subscription's URL, with the content type,
// the user agent and, when the subscription has a secret, the HMAC-SHA256 signature header.
// Redirects are followed (301/302/303 continue as GET without body, 307/308 repeat the POST)
// to http and https only; the tenth redirect in a row ends the delivery. The response body is
// never read. Each delivery has a total time-out covering connecting, redirects and the wait for
// the response headers. Thread-safe; nothing here logs.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/webhooks.h"

namespace kelvra::webhooks {

inline constexpr std::chrono::milliseconds kDeliveryTimeout = std::chrono::seconds(10);

struct DeliveryOutcome {
    enum class Kind {
        BuildFailed,      // the request could not be made from the URL
        TransportFailed,  // no response: connection, TLS, redirect limit or time-out
        Responded,        // a final response arrived; see status
    };
    Kind kind = Kind::Responded;
    // For failures: BuildFailed holds the cause; TransportFailed names the method, the URL and
    // the cause, like: Post "http://127.0.0.1:9/": connection refused
    std::string error;
    long status = 0;  // the final response's status code

    bool delivered() const { return kind == Kind::Responded && status < 400; }
};

// One POST of `body` to `hook`. The body is shared read-only by every delivery of one firing.
struct Delivery {
    db::Webhook hook;
    std::shared_ptr<const std::string> body;
};

// "sha256=" and the lower-case hex HMAC-SHA256 of the body under the secret.
std::string signatureHeader(std::string_view secret, std::string_view body);

// The loop that drives every delivery of the process (test deliveries a request awaits, task
// events, month digests) concurrently on one multi handle (one connection cache), on a thread its
// owner provides: run() blocks that thread until stop(). A receiver that never answers holds only
// its own transfer, until its time-out, never a thread. A submission wakes the loop at once.
// Outcomes reach their callbacks on the loop's thread as the deliveries end, so a callback must not
// block; those still queued or running when the loop stops, or submitted after it, fail with
// "delivery loop stopped". A callback is destroyed once it has been called. deliverAsync() and
// stop() are thread-safe.
class DeliveryLoop {
  public:
    DeliveryLoop();
    ~DeliveryLoop();
    DeliveryLoop(const DeliveryLoop&) = delete;
    DeliveryLoop& operator=(const DeliveryLoop&) = delete;

    void run();
    void stop();

    // Starts one delivery and returns at once; `done` is called once with the outcome.
    void deliverAsync(Delivery delivery, std::function<void(DeliveryOutcome)> done,
                      std::chrono::milliseconds timeout = kDeliveryTimeout);
    void deliverAsync(const db::Webhook& hook, std::string body,
                      std::function<void(DeliveryOutcome)> done,
                      std::chrono::milliseconds timeout = kDeliveryTimeout);

  private:
    struct Pending;
    struct MultiCleanup {
        void operator()(void* multi) const;
    };

    void wake();
    void start(std::unique_ptr<Pending> pending);
    void finishDone();
    void failAll(std::string_view cause);

    std::unique_ptr<void, MultiCleanup> multi_;
    std::mutex mu_;
    std::vector<std::unique_ptr<Pending>> queued_;
    bool stopping_ = false;
    std::unordered_map<void*, std::unique_ptr<Pending>> running_;  // the loop thread's own
};

// One delivery on the loop; blocks the caller until it has ended.
DeliveryOutcome deliverWebhook(DeliveryLoop& loop, const db::Webhook& hook, std::string_view body,
                               std::chrono::milliseconds timeout = kDeliveryTimeout);

}  // namespace kelvra::webhooks
