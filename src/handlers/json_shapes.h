#pragma once
// How every JSON answer of the API is written: the form of each store record and of each answer
// envelope, with member names and order as clients read them. This file is the one reference for
// those forms; web/src/api/types.ts mirrors it, so a change here goes there too. The forms are
// json::write overloads, which lists, maps and http::writeJSON pick up. Two forms are generic
// and written elsewhere: the {"error": message} envelope (http/json_response.h) and the settings,
// an object of texts with sorted keys (db::SettingsMap). Envelopes only borrow what they point
// at. Pure; thread-safe.
#include <string>
#include <vector>

#include "db/api_tokens.h"
#include "db/audit_logs.h"
#include "db/completions.h"
#include "db/import.h"
#include "db/tasks.h"
#include "db/users.h"
#include "db/webhooks.h"
#include "domain/report.h"
#include "json/writer.h"
#include "webhooks/delivery.h"

namespace kelvra::handlers {

// GET /auth/setup.
struct SetupState {
    bool needsSetup = false;
};

// The signed-in user as the session endpoints answer it.
struct Identity {
    const db::User& user;
};

// POST /users, members in alphabetical order unlike the listed User record.
struct CreatedUser {
    const db::User& user;
};

// POST /auth/tokens: the token text exists only in this answer.
struct CreatedToken {
    const std::string& plaintext;
    const db::APIToken& token;
};

// POST /completions/toggle.
struct ToggleAnswer {
    bool completed = false;
};

// POST /completions/skip: the completion only when the month is now skipped.
struct SkipAnswer {
    const db::SkipResult& result;
};

// GET /report.
struct ReportAnswer {
    const domain::Report& report;
    // Each month's completions, a JSON array, in the order of report.months.
    const std::vector<json::Writer>& completions;
};

// GET /audit-logs.
struct AuditPageAnswer {
    const db::AuditPage& page;
};

// POST /webhooks/{id}/test: how the delivery went.
struct WebhookTestAnswer {
    const webhooks::DeliveryOutcome& outcome;
};

}  // namespace kelvra::handlers

namespace kelvra::json {

// Records. The metadata of a task is the client's own JSON, written as stored; archived_at and a
// token's last_used_at are left out while empty; password hashes and webhook secrets never appear.
void write(Writer& w, const db::Task& task);
void write(Writer& w, const db::Completion& completion);
void write(Writer& w, const db::User& user);
void write(Writer& w, const db::APIToken& token);
void write(Writer& w, const db::Webhook& hook);
void write(Writer& w, const db::AuditLog& entry);
void write(Writer& w, const db::ImportResult& result);

// Answer envelopes.
void write(Writer& w, const handlers::SetupState& answer);
void write(Writer& w, const handlers::Identity& answer);
void write(Writer& w, const handlers::CreatedUser& answer);
void write(Writer& w, const handlers::CreatedToken& answer);
void write(Writer& w, const handlers::ToggleAnswer& answer);
void write(Writer& w, const handlers::SkipAnswer& answer);
void write(Writer& w, const handlers::ReportAnswer& answer);
void write(Writer& w, const handlers::AuditPageAnswer& answer);
void write(Writer& w, const handlers::WebhookTestAnswer& answer);

}  // namespace kelvra::json
