/*
 * Turns one task event into a single encoded body and queues it for each of the user's
 * subscriptions that takes the event. The hooks are read first, so a failed read ends the call
 * with a log line before anything is encoded or started.
 */
#include "webhooks/fire.h"

#include <memory>
#include <vector>

#include "db/webhooks.h"
#include "util/log.h"
#include "util/time.h"
#include "webhooks/background_delivery.h"
#include "webhooks/events.h"
#include "webhooks/payload.h"

namespace kelvra::webhooks {

void FireWebhooks(DeliveryLoop& loop, BackgroundWork& background, db::DB& db, std::int64_t userId,
                  const std::string& event, std::int64_t taskId, const std::string& taskTitle,
                  const std::string& month) {
    auto hooks = db::ListWebhooks(db, userId);
    if (!hooks) {
        log::line("FireWebhooks: list hooks: " + hooks.error().message);
        return;
    }
    // Every subscription receives the same bytes, so signatures cover one encoding.
    auto body = std::make_shared<const std::string>(
        encodeWebhookBody(WebhookPayload{event, taskId, taskTitle, month, utcNowText()}));
    std::vector<Delivery> deliveries;
    for (db::Webhook& hook : *hooks) {
        // The event list is tested before the hook is moved into its delivery; the moved-from
        // element is not read again.
        if (subscriptionTakes(hook.Events, event))
            deliveries.push_back(Delivery{std::move(hook), body});
    }
    if (!deliveries.empty())
        startDeliveries(loop, background, "FireWebhooks", std::move(deliveries));
}

}  // namespace kelvra::webhooks
