/*
 * Creates, reads, lists and deletes webhook rows. Both reads select the same columns and build
 * their result with scanWebhook, and creation returns the row as read back by its new id. Listing
 * and deleting are restricted to one owner, while the read by id is not.
 */
#include "db/webhooks.h"

#include <string_view>

#include "db/store_util.h"

namespace kelvra::db {

namespace {

constexpr std::string_view kWebhookColumns =
    "SELECT id, user_id, url, events, secret, created_at FROM webhooks";

// Takes the fields by position, so the order must match both kWebhookColumns and the members of
// Webhook.
Webhook scanWebhook(const Row& row) {
    return Webhook{row.int64(0), row.int64(1), row.text(2), row.text(3), row.text(4), row.text(5)};
}

}  // namespace

Result<Webhook> CreateWebhook(DB& db, std::int64_t userId, const std::string& url,
                              const std::string& events, const std::string& secret) {
    auto id = insertReturningID(
        db, "INSERT INTO webhooks (user_id, url, events, secret) VALUES (?, ?, ?, ?)",
        {userId, url, events, secret});
    if (!id)
        return std::unexpected(id.error());
    return getWebhookByID(db, *id);
}

Result<Webhook> getWebhookByID(DB& db, std::int64_t id) {
    auto row = db.queryRow(db.q(std::string(kWebhookColumns) + " WHERE id = ?"), {id});
    if (!row)
        return std::unexpected(row.error());
    return scanWebhook(*row);
}

Result<std::vector<Webhook>> ListWebhooks(DB& db, std::int64_t userId) {
    auto rows =
        db.query(db.q(std::string(kWebhookColumns) + " WHERE user_id = ? ORDER BY created_at ASC"),
                 {userId});
    if (!rows)
        return std::unexpected(rows.error());
    std::vector<Webhook> hooks;
    hooks.reserve(rows->size());
    for (const Row& row : *rows)
        hooks.push_back(scanWebhook(row));
    return hooks;
}

Status DeleteWebhook(DB& db, std::int64_t id, std::int64_t userId) {
    // The owner is part of the condition, so another user's webhook affects zero rows and gives
    // the same not-found as an id that does not exist.
    auto res = db.exec(db.q("DELETE FROM webhooks WHERE id = ? AND user_id = ?"), {id, userId});
    if (!res)
        return std::unexpected(res.error());
    if (res->rowsAffected == 0)
        return notFound();
    return {};
}

}  // namespace kelvra::db
