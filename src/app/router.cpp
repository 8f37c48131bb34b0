#include "app/router.h"

#include "auth/middleware.h"
#include "http/client_files.h"
#include "http/client_script_hash.h"
#include "http/middleware.h"
#include "http/request_log.h"
#include "http/static_files.h"
#include "json/respond.h"

namespace kelvra::app {

namespace {

constexpr std::size_t kReceiptUploadLimit = (10u << 20) + 1024;
constexpr std::size_t kImportLimit = (1u << 20) + 1024;

template <class Record>
http::Handler bind(Record& record, void (Record::*method)(http::Request&, http::Response&)) {
    return [&record, method](http::Request& req, http::Response& res) {
        (record.*method)(req, res);
    };
}

// Answers routes whose feature has not been built yet.
void notImplemented(http::Request&, http::Response& res) {
    json::writeError(res, "not implemented", 501);
}

void mountRoutes(http::Router& api, const Handlers& h, const RouterOptions& options) {
    using auth::AuthHandler;
    using auth::TokenHandler;
    using auth::UserHandler;
    api.use(http::apiVersion());

    api.handle("GET", "/auth/setup", bind(h.auth, &AuthHandler::SetupStatus));
    api.handle("POST", "/auth/setup", bind(h.auth, &AuthHandler::Setup));
    api.handle("POST", "/auth/login", bind(h.auth, &AuthHandler::Login));
    api.handle("POST", "/auth/logout", bind(h.auth, &AuthHandler::Logout));

    api.group([&](http::Router& r) {
        r.use(auth::requireAuth(options.db, options.secret, options.secure));
        r.handle("GET", "/auth/me", bind(h.auth, &AuthHandler::Me));
        r.handle("PATCH", "/auth/password", bind(h.auth, &AuthHandler::ChangePassword));
        r.handle("GET", "/auth/tokens", bind(h.tokens, &TokenHandler::ListTokens));
        r.handle("POST", "/auth/tokens", bind(h.tokens, &TokenHandler::CreateToken));
        r.handle("DELETE", "/auth/tokens/{id}", bind(h.tokens, &TokenHandler::RevokeToken));

        r.handle("GET", "/webhooks", notImplemented);
        r.handle("POST", "/webhooks", notImplemented);
        r.handle("DELETE", "/webhooks/{id}", notImplemented);
        r.handle("POST", "/webhooks/{id}/test", notImplemented);

        mountAPI(r, h.handler);

        r.group([&](http::Router& admin) {
            admin.use(auth::requireAdmin());
            admin.handle("GET", "/users", bind(h.users, &UserHandler::ListUsers));
            admin.handle("POST", "/users", bind(h.users, &UserHandler::CreateUser));
            admin.handle("DELETE", "/users/{id}", bind(h.users, &UserHandler::DeleteUser));
            admin.handle("GET", "/audit-logs", bind(h.handler, &handlers::Handler::ListAuditLogs));
        });
    });
}

}  // namespace

void mountAPI(http::Router& r, handlers::Handler&) {
    r.handle("GET", "/settings", notImplemented);
    r.handle("PUT", "/settings", notImplemented);
    r.handle("GET", "/tasks", notImplemented);
    r.handle("POST", "/tasks", notImplemented);
    r.handle("GET", "/tasks/archived", notImplemented);
    r.handle("GET", "/tasks/{id}", notImplemented);
    r.handle("PUT", "/tasks/{id}", notImplemented);
    r.handle("DELETE", "/tasks/{id}", notImplemented);
    r.handle("PATCH", "/tasks/{id}/archive", notImplemented);
    r.handle("PATCH", "/tasks/{id}/unarchive", notImplemented);
    r.handle("GET", "/receipts/{filename}", notImplemented);
    r.handle("GET", "/report", notImplemented);
    r.handle("GET", "/completions", notImplemented);
    r.handle("POST", "/completions/toggle", notImplemented);
    r.handle("POST", "/completions/skip", notImplemented);
    r.handle("PATCH", "/completions/{task_id}/{month}", notImplemented);
    r.handle("POST", "/completions/{task_id}/{month}/receipt", notImplemented,
             kReceiptUploadLimit);
    r.handle("DELETE", "/completions/{task_id}/{month}/receipt", notImplemented);
    r.handle("GET", "/export/completions.csv", notImplemented);
    r.handle("POST", "/import/completions.csv", notImplemented, kImportLimit);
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
    root.handleAll("/*", [client](http::Request& req, http::Response& res) {
        client->serve(req, res);
    });
    return root.handler();
}

}  // namespace kelvra::app
