#include "webhooks/background_delivery.h"

#include "util/log.h"

namespace kelvra::webhooks {

std::optional<std::string> outcomeLogLine(std::string_view sender, std::int64_t hookId,
                                          const DeliveryOutcome& outcome) {
    if (outcome.delivered())
        return std::nullopt;
    std::string line = std::string(sender) + "(" + std::to_string(hookId) + "): ";
    switch (outcome.kind) {
        case DeliveryOutcome::Kind::BuildFailed:
            return line + "build request: " + outcome.error;
        case DeliveryOutcome::Kind::TransportFailed:
            return line + "deliver: " + outcome.error;
        case DeliveryOutcome::Kind::Responded:
            break;
    }
    return line + "remote returned " + std::to_string(outcome.status);
}

void startDeliveries(DeliveryLoop& loop, BackgroundWork& background, std::string sender,
                     std::vector<Delivery> deliveries) {
    // On the delivery loop, not on a thread of the background pool: a receiver that never answers
    // must not hold a thread that audit records and other users' deliveries wait for.
    for (Delivery& delivery : deliveries) {
        const std::int64_t hookId = delivery.hook.ID;
        loop.deliverAsync(std::move(delivery),
                          [sender, hookId, pending = background.track()](DeliveryOutcome outcome) {
                              if (auto line = outcomeLogLine(sender, hookId, outcome))
                                  log::line(*line);
                          });
    }
}

}  // namespace kelvra::webhooks
