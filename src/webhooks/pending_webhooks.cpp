// Routes of this area answer 501 until the area is built; remove a method here when it lands.
#include "json/respond.h"
#include "webhooks/webhook_handler.h"

namespace kelvra::webhooks {

void WebhookHandler::ListWebhooks(http::Request&, http::Response& res) {
    json::writeError(res, "not implemented", 501);
}
void WebhookHandler::CreateWebhook(http::Request&, http::Response& res) {
    json::writeError(res, "not implemented", 501);
}
void WebhookHandler::DeleteWebhook(http::Request&, http::Response& res) {
    json::writeError(res, "not implemented", 501);
}
void WebhookHandler::TestWebhook(http::Request&, http::Response& res) {
    json::writeError(res, "not implemented", 501);
}

}  // namespace kelvra::webhooks
