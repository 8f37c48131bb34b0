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
#include <optional>
#include <string>
#include <string_view>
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

// Starts one delivery on the process's delivery loop (one thread for all of them, every delivery
// running concurrently with the others) and returns at once; `done` is called once, on the loop's
// thread, with the outcome, and must not block.
void deliverAsync(Delivery delivery, std::function<void(DeliveryOutcome)> done,
                  std::chrono::milliseconds timeout = kDeliveryTimeout);
void deliverAsync(const db::Webhook& hook, std::string body,
                  std::function<void(DeliveryOutcome)> done,
                  std::chrono::milliseconds timeout = kDeliveryTimeout);

// One delivery on the delivery loop; blocks the caller until it has ended.
DeliveryOutcome deliverWebhook(const db::Webhook& hook, std::string_view body,
                               std::chrono::milliseconds timeout = kDeliveryTimeout);

}  // namespace kelvra::webhooks
