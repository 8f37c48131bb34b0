#include "app/router.h"

#include "auth/middleware.h"
#include "http/client_files.h"
#include "http/client_script_hash.h"
#include "http/middleware.h"
#include "http/request_log.h"
#include "http/static_files.h"

namespace kelvra::app {

namespace {

constexpr std::size_t kReceiptUploadLimit = (10u << 20) + 1024;
constexpr std::size_t kImportLimit = (1u << 20) + 1024;
constexpr std::size_t kBody = http::kDefaultBodyLimit;
// Routes run on the worker pool unless marked: password hashing has its own pool, and routes that
// never block stay on the network thread.
constexpr http::Work kHashing = http::Work::Hashing;
constexpr http::Work kInline = http::Work::Inline;

template <class Record>
http::Handler bind(Record& record, void (Record::*method)(http::Request&, http::Response&)) {
    return
        [&record, method](http::Request& req, http::Response& res) { (record.*method)(req, res); };
}

void mountRoutes(http::Router& api, const Handlers& h, const RouterOptions& options) {
    using auth::AuthHandler;
    using auth::TokenHandler;
    using auth::UserHandler;
    api.use(http::apiVersion());

    api.handle("GET", "/auth/setup", bind(h.auth, &AuthHandler::SetupStatus));
    api.handle("POST", "/auth/setup", bind(h.auth, &AuthHandler::Setup), kBody, kHashing);
    api.handle("POST", "/auth/login", bind(h.auth, &AuthHandler::Login), kBody, kHashing);
    api.handle("POST", "/auth/logout", bind(h.auth, &AuthHandler::Logout), kBody, kInline);

    api.group([&](http::Router& r) {
        r.use(auth::requireAuth(options.db, options.background, options.secret, options.secure));
        r.handle("GET", "/auth/me", bind(h.auth, &AuthHandler::Me));
        r.handle("PATCH", "/auth/password", bind(h.auth, &AuthHandler::ChangePassword), kBody,
                 kHashing);
        r.handle("GET", "/auth/tokens", bind(h.tokens, &TokenHandler::ListTokens));
        r.handle("POST", "/auth/tokens", bind(h.tokens, &TokenHandler::CreateToken));
        r.handle("DELETE", "/auth/tokens/{id}", bind(h.tokens, &TokenHandler::RevokeToken));

        using webhooks::WebhookHandler;
        r.handle("GET", "/webhooks", bind(h.webhooks, &WebhookHandler::ListWebhooks));
        r.handle("POST", "/webhooks", bind(h.webhooks, &WebhookHandler::CreateWebhook));
        r.handle("DELETE", "/webhooks/{id}", bind(h.webhooks, &WebhookHandler::DeleteWebhook));
        r.handle("POST", "/webhooks/{id}/test", bind(h.webhooks, &WebhookHandler::TestWebhook));

        mountAPI(r, h.handler);

        r.group([&](http::Router& admin) {
            admin.use(auth::requireAdmin());
            admin.handle("GET", "/users", bind(h.users, &UserHandler::ListUsers));
            admin.handle("POST", "/users", bind(h.users, &UserHandler::CreateUser), kBody,
                         kHashing);
            admin.handle("DELETE", "/users/{id}", bind(h.users, &UserHandler::DeleteUser));
            admin.handle("GET", "/audit-logs", bind(h.handler, &handlers::Handler::ListAuditLogs));
        });
    });
}

}  // namespace

void mountAPI(http::Router& r, handlers::Handler& h) {
    using handlers::Handler;
    r.handle("GET", "/settings", bind(h, &Handler::GetSettings));
    r.handle("PUT", "/settings", bind(h, &Handler::UpdateSettings));
    r.handle("GET", "/tasks", bind(h, &Handler::ListTasks));
    r.handle("POST", "/tasks", bind(h, &Handler::CreateTask));
    r.handle("GET", "/tasks/archived", bind(h, &Handler::ListArchivedTasks));
    r.handle("GET", "/tasks/{id}", bind(h, &Handler::GetTask));
    r.handle("PUT", "/tasks/{id}", bind(h, &Handler::UpdateTask));
    r.handle("DELETE", "/tasks/{id}", bind(h, &Handler::DeleteTask));
    r.handle("PATCH", "/tasks/{id}/archive", bind(h, &Handler::ArchiveTask));
    r.handle("PATCH", "/tasks/{id}/unarchive", bind(h, &Handler::UnarchiveTask));
    r.handle("GET", "/receipts/{filename}", bind(h, &Handler::ServeReceipt));
    r.handle("GET", "/report", bind(h, &Handler::GetReport));
    r.handle("GET", "/completions", bind(h, &Handler::ListCompletions));
    r.handle("POST", "/completions/toggle", bind(h, &Handler::ToggleCompletion));
    r.handle("POST", "/completions/skip", bind(h, &Handler::SkipCompletion));
    r.handle("PATCH", "/completions/{task_id}/{month}", bind(h, &Handler::PatchCompletion));
    r.handle("POST", "/completions/{task_id}/{month}/receipt",
             bind(h, &Handler::UploadCompletionReceipt), kReceiptUploadLimit);
    r.handle("DELETE", "/completions/{task_id}/{month}/receipt",
             bind(h, &Handler::DeleteCompletionReceipt));
    r.handle("GET", "/export/completions.csv", bind(h, &Handler::ExportCSV));
    r.handle("POST", "/import/completions.csv", bind(h, &Handler::ImportCSV), kImportLimit);
}

http::Handler buildRouter(const Handlers& h, const RouterOptions& options) {
    http::Router root;
    root.use(http::requestLogger());
    root.use(http::securityHeaders(options.secure, http::clientScriptHash()));
    root.use(http::recoverer());
    for (const char* prefix : {"/api", "/api/v1"}) {
        root.mount(prefix, [&](http::Router& api) { mountRoutes(api, h, options); });
    }
    auto client = std::make_shared<http::StaticFiles>(http::clientFiles());
    root.handleAll(
        "/*", [client](http::Request& req, http::Response& res) { client->serve(req, res); }, kBody,
        kInline);
    return root.handler();
}

}  // namespace kelvra::app
