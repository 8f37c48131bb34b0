/*
 * Writes the two webhook body forms, task event and month digest, as JSON and builds the sample
 * body of a test delivery. The order of the writer calls is the member order in the signed bytes,
 * so reordering them changes what receivers see. testBody fills the same structs as real events
 * and goes through the same encoder.
 */
#include "webhooks/payload.h"

#include "util/time.h"
#include "webhooks/events.h"

namespace kelvra::webhooks {

namespace {

constexpr std::string_view kTestTitle = "Test webhook from Kelvra";
// Length of "YYYY-MM", the leading part of a UTC timestamp.
constexpr std::size_t kYearMonthLength = 7;

}  // namespace

void WebhookPayload::toJson(json::Writer& w) const {
    w.beginObject();
    w.member("event", Event);
    w.member("task_id", TaskID);
    w.member("task_title", TaskTitle);
    w.member("month", Month);
    w.member("timestamp", Timestamp);
    w.endObject();
}

void DigestTaskItem::toJson(json::Writer& w) const {
    w.beginObject();
    w.member("id", ID);
    w.member("title", Title);
    w.member("type", Type);
    if (!Amount.empty())
        w.member("amount", Amount);
    w.endObject();
}

void DigestPayload::toJson(json::Writer& w) const {
    w.beginObject();
    w.member("event", kMonthDigest);
    w.member("month", Month);
    w.member("task_count", static_cast<std::int64_t>(Tasks.size()));
    w.key("tasks");
    json::write(w, Tasks);
    if (!TotalAmount.empty())
        w.member("total_amount", TotalAmount);
    w.member("timestamp", Timestamp);
    w.endObject();
}

std::string testBody(std::string_view firstEvent, std::time_t now) {
    const std::string timestamp = utcTimestamp(now);
    // "2025-03-01T12:00:00Z" gives "2025-03", so month and timestamp come from the same instant.
    const std::string month = timestamp.substr(0, kYearMonthLength);
    if (firstEvent == kMonthDigest) {
        // Used for the only item and for the total, so the sample digest adds up.
        const std::string amount = "42.00";
        return encodeWebhookBody(
            DigestPayload{month,
                          {DigestTaskItem{0, std::string(kTestTitle), "bill", amount}},
                          amount,
                          timestamp});
    }
    return encodeWebhookBody(
        WebhookPayload{std::string(firstEvent), 0, std::string(kTestTitle), month, timestamp});
}

}  // namespace kelvra::webhooks
