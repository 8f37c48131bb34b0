#pragma once
// The month digest: for every user with subscriptions to "month.digest", the tasks due in a month
// with their default amounts and total, delivered signed and in the background. Failures are
// logged, one line each; nothing is retried.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.h"
#include "db/tasks.h"
#include "util/background_work.h"
#include "webhooks/delivery.h"
#include "webhooks/payload.h"

namespace kelvra::webhooks {

// The value an amount adds to a digest total: decimal notation only (optional sign, digits with
// an optional fraction, optional exponent); any other text, the empty one included, adds nothing.
std::optional<double> amountValue(std::string_view amount);

// The digest of `month` listing `tasks` in their order; total_amount with two decimals when the
// sum of the amounts is above zero.
DigestPayload buildDigest(const std::string& month, const std::vector<db::Task>& tasks,
                          std::string timestamp);

// Builds each user's digest of `month` (users oldest first, one body per user) and starts the
// deliveries on `loop`, each pending work of `background`; returns once they are started. A user
// whose subscriptions or tasks cannot be read is logged and skipped. Each subscription is sent a
// month's digest once, whichever process sharing the database fires it first and however often it
// is fired. `loop` and `background` must outlive the deliveries.
void FireMonthDigest(DeliveryLoop& loop, BackgroundWork& background, db::DB& db,
                     const std::string& month);

}  // namespace kelvra::webhooks
