#pragma once
// Task events to the user's webhook subscriptions. The deliveries run on the delivery loop as
// pending background work; failures are only logged.
#include <cstdint>
#include <string>

#include "db/db.h"
#include "util/background_work.h"
#include "webhooks/delivery.h"

namespace kelvra::webhooks {

// Starts one signed delivery per subscription of the user that takes `event` on `loop`, each
// pending work of `background`; returns once they are started. Both must outlive the deliveries.
void FireWebhooks(DeliveryLoop& loop, BackgroundWork& background, db::DB& db, std::int64_t userId,
                  const std::string& event, std::int64_t taskId, const std::string& taskTitle,
                  const std::string& month);

}  // namespace kelvra::webhooks
