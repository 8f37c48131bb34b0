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

void startDeliveries(BackgroundWork& background, std::string sender,
                     std::vector<Delivery> deliveries) {
    background.spawn([sender = std::move(sender), deliveries = std::move(deliveries)] {
        const auto outcomes = deliverConcurrently(deliveries);
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            if (auto line = outcomeLogLine(sender, deliveries[i].hook.ID, outcomes[i]))
                log::line(*line);
        }
    });
}

}  // namespace kelvra::webhooks
