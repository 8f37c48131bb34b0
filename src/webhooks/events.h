#pragma once
// The event vocabulary of webhook subscriptions and the test of whether a subscription takes an
// event. Pure; thread-safe.
#include <array>
#include <string_view>

namespace kelvra::webhooks {

inline constexpr std::string_view kTaskCompleted = "task.completed";
inline constexpr std::string_view kTaskUncompleted = "task.uncompleted";
inline constexpr std::string_view kTaskSkipped = "task.skipped";
inline constexpr std::string_view kMonthDigest = "month.digest";

// In the order the refusal message lists them.
inline constexpr std::array<std::string_view, 4> kAllowedWebhookEvents = {
    kTaskCompleted, kTaskUncompleted, kTaskSkipped, kMonthDigest};

// Exact, case-sensitive membership in kAllowedWebhookEvents.
bool isAllowedWebhookEvent(std::string_view event);

// Whether the comma-joined event list names `event` as one whole element.
bool subscriptionTakes(std::string_view events, std::string_view event);

}  // namespace kelvra::webhooks
