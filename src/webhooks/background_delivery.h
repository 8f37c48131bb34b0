#pragma once
// Deliveries nobody waits for: task events and month digests. They run on the delivery loop
// beside every other delivery and only log their failures, one line per failed delivery, prefixed
// with the sender's name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webhooks/delivery.h"

namespace kelvra::webhooks {

// "<sender>(<id>): build request: ...", "... deliver: ..." or "... remote returned <status>";
// nothing for a delivered outcome.
std::optional<std::string> outcomeLogLine(std::string_view sender, std::int64_t hookId,
                                          const DeliveryOutcome& outcome);

// Starts the deliveries concurrently on the process's delivery loop and returns at once.
void startDeliveries(std::string sender, std::vector<Delivery> deliveries);

}  // namespace kelvra::webhooks
