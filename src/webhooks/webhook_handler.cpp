/*
 * Serves the endpoints that list, create, delete and test a user's webhook subscriptions. Creation
 * decodes the body, validates it, checks that the text can be stored, and only then writes the row
 * and its audit record. Event names are stored as one comma-joined string, the form
 * subscriptionTakes searches and firstEvent cuts. A test sends a sample body to one subscription
 * and answers with the outcome of that delivery.
 */
#include "webhooks/webhook_handler.h"

#include <boost/url/parse.hpp>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "auth/middleware.h"
#include "db/audit_logs.h"
#include "db/storable_text.h"
#include "db/webhooks.h"
#include "json/body.h"
#include "json/respond.h"
#include "util/parse_int.h"
#include "util/quote.h"
#include "util/trim_space.h"
#include "webhooks/delivery.h"
#include "webhooks/events.h"
#include "webhooks/payload.h"

namespace kelvra::webhooks {

namespace {

// Both limits are compared with std::string::size, so they count bytes; a value exactly at its
// limit passes.
constexpr std::size_t kMaxUrlBytes = 2048;
constexpr std::size_t kMaxSecretBytes = 200;

// Filled by the body decoder through references to its members, then checked by validate, which
// also trims the url in place.
struct NewWebhook {
    std::string url;
    std::vector<std::string> events;
    std::string secret;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because this form of std::equal reads as many characters from b
    // as a has. The casts matter too: std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// After an authority the path is empty or starts with "/". The parser accepts "host:abc/" as the
// authority "host:" and the path "abc/", so the port is only trustworthy once this holds. The
// port text holds digits only; it must name a port from 0 to 65535 (or be empty: the default).
bool hasValidAuthority(const boost::urls::url_view& url) {
    if (!url.has_authority())
        return true;
    const std::string_view path = url.encoded_path();
    const std::string_view port = url.port();
    return (path.empty() || path.starts_with('/')) &&
           (port.empty() || parseDecimal<std::uint16_t>(port).has_value());
}

bool isHttpUrl(std::string_view url) {
    auto parsed = boost::urls::parse_uri(url);
    return parsed &&
           (equalsIgnoringCase(parsed->scheme(), "http") ||
            equalsIgnoringCase(parsed->scheme(), "https")) &&
           hasValidAuthority(*parsed);
}

// Expects names already checked by validate: none of the allowed names holds a comma, so the
// joined text splits back without doubt. A repeated name is kept twice, which does no more than a
// single one, since subscriptionTakes only asks whether it is present.
std::string joinEvents(const std::vector<std::string>& events) {
    std::string joined;
    for (const std::string& event : events) {
        if (!joined.empty())
            joined.push_back(',');
        joined += event;
    }
    return joined;
}

// The checks of a new subscription in their fixed order; the first failure's message.
std::expected<void, std::string> validate(NewWebhook& hook) {
    // The trimmed text replaces the submitted one, so the length check and the stored row both see
    // the url without surrounding space.
    hook.url = std::string(trimSpace(hook.url));
    if (hook.url.empty())
        return std::unexpected("url is required");
    if (!isHttpUrl(hook.url))
        return std::unexpected("url must be a valid http or https URL");
    if (hook.url.size() > kMaxUrlBytes)
        return std::unexpected("url too long");
    if (hook.events.empty())
        return std::unexpected("at least one event is required");
    // One unknown name refuses the whole request, and the message quotes the first such name.
    for (const std::string& event : hook.events) {
        if (!isAllowedWebhookEvent(event)) {
            return std::unexpected(
                "unknown event " + quotedText(event) +
                "; allowed: task.completed, task.uncompleted, task.skipped, month.digest");
        }
    }
    if (hook.secret.size() > kMaxSecretBytes)
        return std::unexpected("secret must be 200 characters or fewer");
    return {};
}

// How a test delivery went; members in alphabetical order.
struct TestAnswer {
    // Borrowed, so the outcome must outlive the answer; TestWebhook holds it in a local during the
    // call.
    const DeliveryOutcome& outcome;

    void toJson(json::Writer& w) const {
        w.beginObject();
        switch (outcome.kind) {
            case DeliveryOutcome::Kind::BuildFailed:
                w.member("error", "invalid URL: " + outcome.error);
                w.member("ok", false);
                break;
            case DeliveryOutcome::Kind::TransportFailed:
                w.member("error", outcome.error);
                w.member("ok", false);
                break;
            case DeliveryOutcome::Kind::Responded:
                // An HTTP response can still mean failure: "ok" then is false and the status tells
                // why, with no "error" member.
                w.member("ok", outcome.delivered());
                w.member("status", static_cast<std::int64_t>(outcome.status));
                break;
        }
        w.endObject();
    }
};

// Without a comma, find returns npos and substr takes the whole text. "month.digest,task.skipped"
// gives "month.digest", which makes testBody choose the digest form.
std::string firstEvent(std::string_view events) {
    return std::string(trimSpace(events.substr(0, events.find(','))));
}

}  // namespace

void WebhookHandler::ListWebhooks(http::Request& req, http::Response& res) {
    // Before "::" the name db means the namespace; as an argument it is the handler's database.
    auto hooks = db::ListWebhooks(db, auth::currentUser(req).UserID);
    if (!hooks)
        return json::writeServerError(res, "failed to list webhooks", hooks.error());
    json::writeJSON(res, *hooks);
}

void WebhookHandler::CreateWebhook(http::Request& req, http::Response& res) {
    NewWebhook hook;
    json::Fields fields;
    // Each call ties a member name to a string or list of hook, which decodeBody then fills.
    fields.string("url", hook.url);
    fields.strings("events", hook.events);
    fields.string("secret", hook.secret);
    if (!json::decodeBody(req, fields))
        return json::writeError(res, "invalid body", 400);
    if (auto valid = validate(hook); !valid)
        return json::writeError(res, valid.error(), 400);
    // Runs after validate so that it sees the trimmed url. The events need no such check, as they
    // can only be names from the fixed list.
    if (auto refused = db::unstorableText(db, {{"url", hook.url}, {"secret", hook.secret}}))
        return json::writeError(res, *refused, 400);
    const std::int64_t owner = auth::currentUser(req).UserID;
    auto created = db::CreateWebhook(db, owner, hook.url, joinEvents(hook.events), hook.secret);
    if (!created)
        return json::writeServerError(res, "failed to create webhook", created.error());
    // Reached only once the row exists, so refused or failed requests leave no record.
    db::recordAudit(background, db, owner, "create_webhook", "webhook", created->ID, created->URL);
    json::writeJSONCreated(res, *created);
}

void WebhookHandler::DeleteWebhook(http::Request& req, http::Response& res) {
    auto id = parseDecimal<std::int64_t>(req.param("id"));
    if (!id)
        return json::writeError(res, "invalid id", 400);
    const std::int64_t owner = auth::currentUser(req).UserID;
    // The owner goes along with the id. Only a not-found error becomes 404; other failures are
    // reported as server errors.
    if (auto deleted = db::DeleteWebhook(db, *id, owner); !deleted) {
        if (deleted.error().isNotFound())
            return json::writeError(res, "webhook not found", 404);
        return json::writeServerError(res, "failed to delete webhook", deleted.error());
    }
    db::recordAudit(background, db, owner, "delete_webhook", "webhook", *id, "");
    res.writeHeader(204);
}

void WebhookHandler::TestWebhook(http::Request& req, http::Response& res) {
    auto id = parseDecimal<std::int64_t>(req.param("id"));
    if (!id)
        return json::writeError(res, "invalid id", 400);
    auto hook = db::getWebhookByID(db, *id);
    // A webhook of another user gets the same answer as a missing one, so the reply does not
    // reveal which ids exist.
    if (!hook || hook->UserID != auth::currentUser(req).UserID)
        return json::writeError(res, "webhook not found", 404);
    const std::string body = testBody(firstEvent(hook->Events), std::time(nullptr));
    // No thread of the server waits for the delivery; the request resumes when it has ended.
    const auto outcome = req.awaitOutside<DeliveryOutcome>(
        [this, hook = *hook, body](std::function<void(DeliveryOutcome)> done) {
            deliveries.deliverAsync(hook, body, std::move(done));
        });
    json::writeJSON(res, TestAnswer{outcome});
}

}  // namespace kelvra::webhooks
