#pragma once
// Deliveries nobody waits for: task events and month digests. They run on the delivery loop beside
// every other delivery, each counted as pending background work until it has ended, and only log
// their failures, one line per failed delivery, prefixed with the sender's name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/background_work.h"
#include "webhooks/delivery.h"

namespace kelvra::webhooks {

// "<sender>(<id>): build request: ...", "... deliver: ..." or "... remote returned <status>";
// nothing for a delivered outcome.
std::optional<std::string> outcomeLogLine(std::string_view sender, std::int64_t hookId,
                                          const DeliveryOutcome& outcome);

// Starts the deliveries concurrently on `loop` and returns at once. Each is pending work of
// `background` until its outcome is logged, so draining `background` waits for it; a receiver that
// never answers holds no thread of `background` meanwhile. Both must outlive the deliveries.
void startDeliveries(DeliveryLoop& loop, BackgroundWork& background, std::string sender,
                     std::vector<Delivery> deliveries);

}  // namespace kelvra::webhooks
