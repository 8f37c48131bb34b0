#pragma once
// The bodies webhook deliveries carry and their exact bytes: compact JSON, members in field order,
// "<", ">" and "&" escaped, no trailing line feed. Receivers verify signatures over these bytes.
// Pure; thread-safe.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "json/writer.h"

namespace kelvra::webhooks {

// A task event ("task.completed", "task.uncompleted", "task.skipped").
struct WebhookPayload {
    std::string Event;
    std::int64_t TaskID = 0;
    std::string TaskTitle;
    std::string Month;      // YearMonth of the completion that changed
    std::string Timestamp;  // UTC, whole seconds, like 2025-03-01T12:00:00Z

    void toJson(json::Writer& w) const;
};

// One task of a month digest.
struct DigestTaskItem {
    std::int64_t ID = 0;
    std::string Title;
    std::string Type;
    std::string Amount;  // the task's default amount as stored; left out when empty

    void toJson(json::Writer& w) const;
};

// The "month.digest" body; task_count is the number of Tasks.
struct DigestPayload {
    std::string Month;
    std::vector<DigestTaskItem> Tasks;
    std::string TotalAmount;  // left out when empty
    std::string Timestamp;

    void toJson(json::Writer& w) const;
};

template <json::JsonWritable Body>
std::string encodeWebhookBody(const Body& body) {
    json::Writer w;
    body.toJson(w);
    return w.take();
}

// The body a test delivery sends for the first event of a subscription, at time `now`: the digest
// form for "month.digest", otherwise a task event of that name.
std::string testBody(std::string_view firstEvent, std::time_t now);

}  // namespace kelvra::webhooks
