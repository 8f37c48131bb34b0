/*
 * Writes records and answer envelopes as JSON by adding members to the caller's Writer, so the
 * order of the calls here is the order clients receive. Overloads nest: an envelope writes a key
 * and then calls write for the record it borrows, which must add exactly one value. The report is
 * the large case: it estimates its length, reserves that room, then writes each task's text once
 * and repeats it for later months.
 */
#include "handlers/json_shapes.h"

#include <optional>

namespace kelvra::json {

void write(Writer& w, const db::Task& task) {
    w.beginObject();
    w.member("id", task.ID);
    w.member("title", task.Title);
    w.member("description", task.Description);
    w.member("type", task.Type);
    w.key("metadata");
    // Metadata goes in as it is stored, so the text must itself be one complete JSON value; an
    // empty text would leave the key without a value.
    w.raw(task.Metadata);
    w.member("created_at", task.CreatedAt);
    w.member("start_date", task.StartDate);
    w.member("end_date", task.EndDate);
    w.member("user_id", task.UserID);
    w.member("interval", task.Interval);
    if (task.ArchivedAt)
        w.member("archived_at", *task.ArchivedAt);
    w.endObject();
}

void write(Writer& w, const db::Completion& completion) {
    w.beginObject();
    w.member("task_id", completion.TaskID);
    w.member("month", completion.Month);
    w.member("completed_at", completion.CompletedAt);
    w.member("receipt_file", completion.ReceiptFile);
    w.member("amount", completion.Amount);
    w.member("note", completion.Note);
    w.member("skipped", completion.Skipped);
    w.endObject();
}

void write(Writer& w, const db::User& user) {
    w.beginObject();
    w.member("id", user.ID);
    w.member("username", user.Username);
    w.member("is_admin", user.IsAdmin);
    w.member("created_at", user.CreatedAt);
    w.endObject();
}

void write(Writer& w, const db::APIToken& token) {
    w.beginObject();
    w.member("id", token.ID);
    w.member("user_id", token.UserID);
    w.member("name", token.Name);
    w.member("created_at", token.CreatedAt);
    if (!token.LastUsedAt.empty())
        w.member("last_used_at", token.LastUsedAt);
    w.endObject();
}

void write(Writer& w, const db::Webhook& hook) {
    w.beginObject();
    w.member("id", hook.ID);
    w.member("user_id", hook.UserID);
    w.member("url", hook.URL);
    w.member("events", hook.Events);
    w.member("created_at", hook.CreatedAt);
    w.endObject();
}

void write(Writer& w, const db::AuditLog& entry) {
    w.beginObject();
    w.member("id", entry.ID);
    w.member("user_id", entry.UserID);
    w.member("username", entry.Username);
    w.member("action", entry.Action);
    w.member("entity_type", entry.EntityType);
    w.member("entity_id", entry.EntityID);
    w.member("entity_label", entry.EntityLabel);
    w.member("created_at", entry.CreatedAt);
    w.endObject();
}

void write(Writer& w, const db::ImportResult& result) {
    w.beginObject();
    w.member("tasks_created", result.TasksCreated);
    w.member("completions_created", result.CompletionsCreated);
    w.member("completions_updated", result.CompletionsUpdated);
    w.endObject();
}

void write(Writer& w, const handlers::SetupState& answer) {
    w.beginObject();
    w.member("needs_setup", answer.needsSetup);
    w.endObject();
}

// Picks three members of the borrowed user and leaves created_at out, so it cannot share the
// db::User overload.
void write(Writer& w, const handlers::Identity& answer) {
    w.beginObject();
    w.member("id", answer.user.ID);
    w.member("is_admin", answer.user.IsAdmin);
    w.member("username", answer.user.Username);
    w.endObject();
}

// Carries the same four members as the db::User overload in another order; calling that one
// instead would change the text clients receive.
void write(Writer& w, const handlers::CreatedUser& answer) {
    w.beginObject();
    w.member("created_at", answer.user.CreatedAt);
    w.member("id", answer.user.ID);
    w.member("is_admin", answer.user.IsAdmin);
    w.member("username", answer.user.Username);
    w.endObject();
}

void write(Writer& w, const handlers::CreatedToken& answer) {
    w.beginObject();
    w.member("plaintext", answer.plaintext);
    w.key("token");
    write(w, answer.token);
    w.endObject();
}

void write(Writer& w, const handlers::ToggleAnswer& answer) {
    w.beginObject();
    w.member("completed", answer.completed);
    w.endObject();
}

// Members in alphabetical order.
void write(Writer& w, const handlers::SkipAnswer& answer) {
    // One test drives both members, so a completion is present exactly when skipped is true.
    const bool skipped = answer.result.outcome == db::SkipOutcome::Skipped;
    w.beginObject();
    if (skipped) {
        w.key("completion");
        write(w, answer.result.completion);
    }
    w.member("skipped", skipped);
    w.endObject();
}

namespace {

// About the length of a report's JSON, from the texts it carries plus a frame per task and month
// (keys, quotes and numbers, rounded up). A report runs to megabytes; a buffer grown by doubling
// copies itself and faults in fresh pages at every step, so the writer takes this much room at
// once.
std::size_t estimatedLength(const handlers::ReportAnswer& answer) {
    // The frames are allowances in bytes for what the texts themselves do not cover. A task with
    // 50 bytes of text counts as 200 + 50 = 250.
    constexpr std::size_t kTaskFrame = 200;
    constexpr std::size_t kMonthFrame = 96;
    std::vector<std::size_t> taskLengths;
    taskLengths.reserve(answer.report.tasks.size());
    for (const db::Task& t : answer.report.tasks)
        taskLengths.push_back(kTaskFrame + t.Title.size() + t.Description.size() + t.Type.size() +
                              t.Metadata.size() + t.CreatedAt.size() + t.StartDate.size() +
                              t.EndDate.size() + (t.ArchivedAt ? t.ArchivedAt->size() : 0));
    std::size_t total = kMonthFrame;
    for (const domain::ReportMonth& month : answer.report.months) {
        total += kMonthFrame;
        // A task counts again for each month that lists it, since its text is repeated in the
        // output even though it is formatted once. Twelve months that each list one 250-byte task
        // give 96 + 12 * 96 + 12 * 250 = 4248, before the completions are added.
        for (std::size_t index : month.taskIndexes)
            total += taskLengths[index];
    }
    for (const Writer& completions : answer.completions)
        total += completions.text().size();
    return total;
}

}  // namespace

// A task is due in up to every month of the report, and its text is most of the answer: each
// task is written once, where it first appears, and copied for the months after.
void write(Writer& w, const handlers::ReportAnswer& answer) {
    const std::vector<db::Task>& tasks = answer.report.tasks;
    // One slot per task, by its position in report.tasks; the indexes in each month must lie
    // within that range. A slot stays empty until the task first appears.
    std::vector<std::optional<Writer::Span>> written(tasks.size());
    w.reserve(estimatedLength(answer));
    w.beginObject();
    w.key("months");
    w.beginArray();
    for (std::size_t m = 0; m < answer.report.months.size(); ++m) {
        const domain::ReportMonth& month = answer.report.months[m];
        w.beginObject();
        w.member("month", month.Month);
        w.member("is_forecast", month.IsForecast);
        w.key("tasks");
        w.beginArray();
        for (std::size_t index : month.taskIndexes) {
            // If months 0 and 2 both list task 5, month 0 writes it through recorded() and keeps
            // the span, and month 2 copies that span instead of formatting the task again.
            if (written[index])
                w.repeat(*written[index]);
            else
                written[index] = w.recorded([&](Writer& out) { write(out, tasks[index]); });
        }
        w.endArray();
        w.key("completions");
        // The array was built beforehand in its own Writer and is matched by position, so
        // completions needs at least as many entries as there are months.
        w.append(answer.completions[m]);
        w.endObject();
    }
    w.endArray();
    w.endObject();
}

void write(Writer& w, const handlers::AuditPageAnswer& answer) {
    w.beginObject();
    w.key("logs");
    write(w, answer.page.logs);
    w.member("total", answer.page.total);
    w.endObject();
}

// Members in alphabetical order.
void write(Writer& w, const handlers::WebhookTestAnswer& answer) {
    using Kind = webhooks::DeliveryOutcome::Kind;
    const webhooks::DeliveryOutcome& outcome = answer.outcome;
    w.beginObject();
    // The kind decides the members: error and ok for the two failures, ok and status for a
    // response. A response can still have ok false, since delivered() decides that, and its status
    // is written all the same.
    switch (outcome.kind) {
        case Kind::BuildFailed:
            w.member("error", "invalid URL: " + outcome.error);
            w.member("ok", false);
            break;
        case Kind::TransportFailed:
            w.member("error", outcome.error);
            w.member("ok", false);
            break;
        case Kind::Responded:
            w.member("ok", outcome.delivered());
            w.member("status", static_cast<std::int64_t>(outcome.status));
            break;
    }
    w.endObject();
}

}  // namespace kelvra::json
