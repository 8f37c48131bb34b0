#pragma once
// Store operations on the webhooks table: a user's subscriptions of event names to URLs. Errors of
// the database layer are returned unchanged; single-row reads and owner-restricted deletes that
// find nothing return the not-found error.
#include <cstdint>
#include <string>
#include <vector>

#include "db/db.h"

namespace kelvra::db {

struct Webhook {
    std::int64_t ID = 0;
    std::int64_t UserID = 0;
    std::string URL;
    std::string Events;  // event names joined by ",", in the order given, duplicates kept
    std::string Secret;  // signing key; empty: deliveries go unsigned. Never serialised.
    std::string CreatedAt;
};

Result<Webhook> CreateWebhook(DB& db, std::int64_t userId, const std::string& url,
                              const std::string& events, const std::string& secret);
// Whatever the owner; callers compare UserID themselves.
Result<Webhook> getWebhookByID(DB& db, std::int64_t id);
// Oldest first; an empty list when the user has none.
Result<std::vector<Webhook>> ListWebhooks(DB& db, std::int64_t userId);
// Not-found when no row of that owner had the id.
Status DeleteWebhook(DB& db, std::int64_t id, std::int64_t userId);

}  // namespace kelvra::db
