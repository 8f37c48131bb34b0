/*
 * Manages webhook subscriptions and sends test deliveries on request. A new subscription is
 * decoded into a plain struct, trimmed and validated, and its event names are joined into one
 * comma-separated text for the database. A test goes the other way: it loads the stored row, takes
 * the first name from that text, builds a body for it and hands both to the delivery loop, then
 * answers with the outcome. Creating and deleting queue an audit record after the database call
 * succeeds; testing does not.
 */
#include "handlers/webhooks.h"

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
#include "handlers/json_shapes.h"
#include "http/json_body.h"
#include "http/json_response.h"
#include "util/parse_int.h"
#include "util/quote.h"
#include "util/trim_space.h"
#include "webhooks/delivery.h"
#include "webhooks/events.h"
#include "webhooks/payload.h"

namespace kelvra::handlers {

using webhooks::DeliveryOutcome;

namespace {

constexpr std::size_t kMaxUrlBytes = 2048;
constexpr std::size_t kMaxSecretBytes = 200;

// The decoded body of a create request. validate changes it in place, so the url that is stored is
// the trimmed one.
struct NewWebhook {
    std::string url;
    std::vector<std::string> events;
    std::string secret;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes must be compared first, because this form of std::equal reads as many characters
    // from b as a holds. The casts are needed because std::tolower is undefined for negative char
    // values.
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
    // The 16-bit type does the range check: 65535 fits, 65536 does not.
    return (path.empty() || path.starts_with('/')) &&
           (port.empty() || parseDecimal<std::uint16_t>(port).has_value());
}

bool isHttpUrl(std::string_view url) {
    // parse_uri demands a scheme, so "example.com/hook" fails here. The checks after it rely on
    // short-circuiting, since parsed may only be dereferenced after success.
    auto parsed = boost::urls::parse_uri(url);
    return parsed &&
           (equalsIgnoringCase(parsed->scheme(), "http") ||
            equalsIgnoringCase(parsed->scheme(), "https")) &&
           hasValidAuthority(*parsed);
}

// Two names become "task.completed,task.skipped", the form that firstEvent reads. A comma inside a
// name would make it look like two, so the names must have passed validate before they come here.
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
    // Trimming comes first so that a url made only of blanks is reported as missing, and so that
    // the length limit applies to the text that is stored.
    hook.url = std::string(trimSpace(hook.url));
    if (hook.url.empty())
        return std::unexpected("url is required");
    if (!isHttpUrl(hook.url))
        return std::unexpected("url must be a valid http or https URL");
    // Checked after the syntax, so an overlong url that is also malformed gets the message about
    // its form instead.
    if (hook.url.size() > kMaxUrlBytes)
        return std::unexpected("url too long");
    if (hook.events.empty())
        return std::unexpected("at least one event is required");
    for (const std::string& event : hook.events) {
        // Stops at the first unknown name and quotes it in the message. The list of allowed names
        // there is written out by hand and must be kept in step with isAllowedWebhookEvent.
        if (!webhooks::isAllowedWebhookEvent(event)) {
            return std::unexpected(
                "unknown event " + quotedText(event) +
                "; allowed: task.completed, task.uncompleted, task.skipped, month.digest");
        }
    }
    // There is only an upper bound: an empty secret is accepted.
    if (hook.secret.size() > kMaxSecretBytes)
        return std::unexpected("secret must be 200 characters or fewer");
    return {};
}

// "task.completed,month.digest" gives "task.completed". Without a comma find returns npos and
// substr takes the whole text, so a single name comes back whole and an empty text stays empty.
std::string firstEvent(std::string_view events) {
    return std::string(trimSpace(events.substr(0, events.find(','))));
}

}  // namespace

void WebhookHandler::ListWebhooks(http::Request& req, http::Response& res) {
    auto hooks = db::ListWebhooks(db, auth::currentUser(req).UserID);
    if (!hooks)
        return http::writeServerError(res, "failed to list webhooks", hooks.error());
    http::writeJSON(res, *hooks);
}

void WebhookHandler::CreateWebhook(http::Request& req, http::Response& res) {
    NewWebhook hook;
    json::Fields fields;
    fields.string("url", hook.url);
    fields.strings("events", hook.events);
    fields.string("secret", hook.secret);
    if (!http::decodeBody(req, fields))
        return http::writeError(res, "invalid body", 400);
    if (auto valid = validate(hook); !valid)
        return http::writeError(res, valid.error(), 400);
    // The event names are left out because validate has already matched each of them against the
    // allowed ones.
    if (auto refused = db::unstorableText(db, {{"url", hook.url}, {"secret", hook.secret}}))
        return http::writeError(res, *refused, 400);
    const std::int64_t owner = auth::currentUser(req).UserID;
    auto created = db::CreateWebhook(db, owner, hook.url, joinEvents(hook.events), hook.secret);
    if (!created)
        return http::writeServerError(res, "failed to create webhook", created.error());
    // The record carries the url but not the secret.
    db::recordAudit(background, db, owner, "create_webhook", "webhook", created->ID, created->URL);
    http::writeJSONCreated(res, *created);
}

void WebhookHandler::DeleteWebhook(http::Request& req, http::Response& res) {
    auto id = parseDecimal<std::int64_t>(req.param("id"));
    if (!id)
        return http::writeError(res, "invalid id", 400);
    const std::int64_t owner = auth::currentUser(req).UserID;
    // The owner is passed along with the ID. A not-found error becomes a 404 here, before
    // writeServerError could log it as a failure.
    if (auto deleted = db::DeleteWebhook(db, *id, owner); !deleted) {
        if (deleted.error().isNotFound())
            return http::writeError(res, "webhook not found", 404);
        return http::writeServerError(res, "failed to delete webhook", deleted.error());
    }
    db::recordAudit(background, db, owner, "delete_webhook", "webhook", *id, "");
    res.writeHeader(204);
}

void WebhookHandler::TestWebhook(http::Request& req, http::Response& res) {
    auto id = parseDecimal<std::int64_t>(req.param("id"));
    if (!id)
        return http::writeError(res, "invalid id", 400);
    auto hook = db::getWebhookByID(db, *id);
    // The lookup takes no owner, so ownership is compared here. A failed lookup and another user's
    // webhook get the same 404, so the answer does not tell a caller that a foreign ID exists.
    if (!hook || hook->UserID != auth::currentUser(req).UserID)
        return http::writeError(res, "webhook not found", 404);
    // The test body is built for the first event the webhook subscribes to, stamped with the
    // current time.
    const std::string body = webhooks::testBody(firstEvent(hook->Events), std::time(nullptr));
    // No thread of the server waits for the delivery; the request resumes when it has ended.
    const auto outcome = req.awaitOutside<DeliveryOutcome>(
        [this, hook = *hook, body](std::function<void(DeliveryOutcome)> done) {
            // hook and body are the lambda's own copies. The outcome comes back through done,
            // which is moved into the delivery call, so it must not be used here afterwards.
            deliveries.deliverAsync(hook, body, std::move(done));
        });
    // The status does not depend on how the delivery went; the outcome is told in the JSON body.
    http::writeJSON(res, WebhookTestAnswer{outcome});
}

}  // namespace kelvra::handlers
