#pragma once
// Task events to the user's webhook subscriptions. Runs as background work; failures
// are only logged.
#include <cstdint>
#include <string>

#include "db/db.h"
#include "util/background_work.h"

namespace kelvra::webhooks {

// Starts one signed delivery per subscription of the user that takes `event` on `background`;
// returns once they are started. `db` must outlive the deliveries.
void FireWebhooks(BackgroundWork& background, db::DB& db, std::int64_t userId,
                  const std::string& event, std::int64_t taskId, const std::string& taskTitle,
                  const std::string& month);

}  // namespace kelvra::webhooks
