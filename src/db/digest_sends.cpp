#include "db/digest_sends.h"

namespace kelvra::db {

Result<bool> ClaimDigestSend(DB& db, std::int64_t webhookId, const std::string& month) {
    // The primary key decides between concurrent claims on both engines.
    auto inserted = db.exec(
        db.q("INSERT INTO digest_sends (webhook_id, month) VALUES (?, ?) ON CONFLICT DO NOTHING"),
        {webhookId, month});
    if (!inserted)
        return std::unexpected(std::move(inserted.error()));
    return inserted->rowsAffected == 1;
}

}  // namespace kelvra::db
