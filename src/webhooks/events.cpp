#include "webhooks/events.h"

#include <algorithm>
#include <string>

namespace kelvra::webhooks {

bool isAllowedWebhookEvent(std::string_view event) {
    return std::ranges::find(kAllowedWebhookEvents, event) != kAllowedWebhookEvents.end();
}

bool subscriptionTakes(std::string_view events, std::string_view event) {
    // Framing both sides with commas turns a substring search into whole-element membership.
    std::string list = ",";
    list.append(events).push_back(',');
    std::string needle = ",";
    needle.append(event).push_back(',');
    return list.find(needle) != std::string::npos;
}

}  // namespace kelvra::webhooks
