/*
 * Wires the endpoint groups to their routes. The constructor fills every group from one set of
 * options, and mount then registers the routes in layers: a few open to anyone, the rest inside a
 * group behind requireAuth, and within that a smaller group behind requireAdmin. Each route holds
 * a handler made by bind, which calls back into a group stored in this Api object.
 */
#include "handlers/routes.h"

#include "auth/middleware.h"
#include "handlers/body_limits.h"
#include "http/middleware.h"

namespace kelvra::handlers {

namespace {

// Routes run on the worker pool unless marked: password hashing has its own pool, and routes that
// never block stay on the network thread.
constexpr http::Work kHashing = http::Work::Hashing;
constexpr http::Work kInline = http::Work::Inline;
// Gives the default limit a short name, because a route that names its kind of work has to fill
// the body limit argument before it.
constexpr std::size_t kBody = kDefaultBodyLimit;

// The group is captured by reference and the method pointer by value, so copying a handler never
// copies the group. Group is deduced from both arguments, which makes pairing a group with another
// class's method a compile error.
template <class Group>
http::Handler bind(Group& group, void (Group::*method)(http::Request&, http::Response&)) {
    return [&group, method](http::Request& req, http::Response& res) { (group.*method)(req, res); };
}

}  // namespace

// The groups are filled by position, so the values must follow each group's field order; two
// neighbouring strings or bools could be swapped without a compile error. db_, background_,
// secret_ and secure_ are kept here as well because mount passes them to requireAuth.
Api::Api(const ApiOptions& options)
    : db_(options.db),
      background_(options.background),
      secret_(options.secret),
      secure_(options.secure),
      auth_{options.db,     options.background, options.secret,
            options.secure, options.trustProxy, options.limiter},
      users_{options.db, options.background},
      tokens_{options.db, options.background},
      webhooks_{options.db, options.background, options.deliveries},
      settings_{options.db},
      tasks_{options.db, options.background, options.receiptsDir},
      completions_{options.db, options.background, options.deliveries, options.receiptsDir},
      receipts_{options.db, options.receiptsDir},
      report_{options.db},
      csv_{options.db},
      audit_{options.db} {}

void Api::mount(http::Router& api) {
    api.use(http::apiVersion());

    // These four sit outside the requireAuth group since a caller without a session must reach
    // them: setup and login are how a first session comes about.
    api.handle("GET", "/auth/setup", bind(auth_, &AuthHandler::SetupStatus));
    api.handle("POST", "/auth/setup", bind(auth_, &AuthHandler::Setup), kBody, kHashing);
    api.handle("POST", "/auth/login", bind(auth_, &AuthHandler::Login), kBody, kHashing);
    api.handle("POST", "/auth/logout", bind(auth_, &AuthHandler::Logout), kBody, kInline);

    api.group([&](http::Router& r) {
        r.use(auth::requireAuth(db_, background_, secret_, secure_));
        mountSignedIn(r);
        // Nested inside the signed-in group so that a request is authenticated before requireAdmin
        // judges it.
        r.group([&](http::Router& admin) {
            admin.use(auth::requireAdmin());
            admin.handle("GET", "/users", bind(users_, &UserHandler::ListUsers));
            admin.handle("POST", "/users", bind(users_, &UserHandler::CreateUser), kBody, kHashing);
            admin.handle("DELETE", "/users/{id}", bind(users_, &UserHandler::DeleteUser));
            admin.handle("GET", "/audit-logs", bind(audit_, &AuditHandler::ListAuditLogs));
        });
    });
}

// Expects a router that already has requireAuth. The task and settings endpoints read
// auth::currentUser without checking for its absence, so these routes must not be registered on an
// open router.
void Api::mountSignedIn(http::Router& r) {
    r.handle("GET", "/auth/me", bind(auth_, &AuthHandler::Me));
    r.handle("PATCH", "/auth/password", bind(auth_, &AuthHandler::ChangePassword), kBody, kHashing);
    r.handle("GET", "/auth/tokens", bind(tokens_, &TokenHandler::ListTokens));
    r.handle("POST", "/auth/tokens", bind(tokens_, &TokenHandler::CreateToken));
    r.handle("DELETE", "/auth/tokens/{id}", bind(tokens_, &TokenHandler::RevokeToken));

    r.handle("GET", "/webhooks", bind(webhooks_, &WebhookHandler::ListWebhooks));
    r.handle("POST", "/webhooks", bind(webhooks_, &WebhookHandler::CreateWebhook));
    r.handle("DELETE", "/webhooks/{id}", bind(webhooks_, &WebhookHandler::DeleteWebhook));
    r.handle("POST", "/webhooks/{id}/test", bind(webhooks_, &WebhookHandler::TestWebhook));

    r.handle("GET", "/settings", bind(settings_, &SettingsHandler::GetSettings));
    r.handle("PUT", "/settings", bind(settings_, &SettingsHandler::UpdateSettings));

    r.handle("GET", "/tasks", bind(tasks_, &TaskHandler::ListTasks));
    r.handle("POST", "/tasks", bind(tasks_, &TaskHandler::CreateTask));
    // This path also fits the pattern /tasks/{id}. If it went to GetTask, the id "archived" would
    // fail to parse and be answered with 400 "invalid id", so the fixed path has to win.
    r.handle("GET", "/tasks/archived", bind(tasks_, &TaskHandler::ListArchivedTasks));
    r.handle("GET", "/tasks/{id}", bind(tasks_, &TaskHandler::GetTask));
    r.handle("PUT", "/tasks/{id}", bind(tasks_, &TaskHandler::UpdateTask));
    r.handle("DELETE", "/tasks/{id}", bind(tasks_, &TaskHandler::DeleteTask));
    r.handle("PATCH", "/tasks/{id}/archive", bind(tasks_, &TaskHandler::ArchiveTask));
    r.handle("PATCH", "/tasks/{id}/unarchive", bind(tasks_, &TaskHandler::UnarchiveTask));

    r.handle("GET", "/receipts/{filename}", bind(receipts_, &ReceiptHandler::ServeReceipt));
    r.handle("GET", "/report", bind(report_, &ReportHandler::GetReport));

    r.handle("GET", "/completions", bind(completions_, &CompletionHandler::ListCompletions));
    r.handle("POST", "/completions/toggle",
             bind(completions_, &CompletionHandler::ToggleCompletion));
    r.handle("POST", "/completions/skip", bind(completions_, &CompletionHandler::SkipCompletion));
    r.handle("PATCH", "/completions/{task_id}/{month}",
             bind(completions_, &CompletionHandler::PatchCompletion));
    // The receipt arrives in the request body, so this route passes its own limit instead of the
    // default one; deleting the receipt needs no such allowance.
    r.handle("POST", "/completions/{task_id}/{month}/receipt",
             bind(receipts_, &ReceiptHandler::UploadCompletionReceipt), kReceiptUploadBodyLimit);
    r.handle("DELETE", "/completions/{task_id}/{month}/receipt",
             bind(receipts_, &ReceiptHandler::DeleteCompletionReceipt));

    r.handle("GET", "/export/completions.csv", bind(csv_, &CsvHandler::ExportCSV));
    r.handle("POST", "/import/completions.csv", bind(csv_, &CsvHandler::ImportCSV),
             kImportBodyLimit);
}

}  // namespace kelvra::handlers
