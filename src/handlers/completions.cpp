/*
 * Lists, toggles, skips and edits the completions of a user's tasks. Toggle and skip take the task
 * and month from the body, patch takes them from the path, and all three pass the ownership check
 * before a completion is touched. For toggle and skip a single database call decides the new
 * state; the answer follows from its result, and the webhook event is queued last. Patch edits
 * only a month that is already done, and sends no event.
 */
#include "handlers/completions.h"

#include <optional>
#include <string>
#include <string_view>

#include "auth/middleware.h"
#include "db/completions.h"
#include "db/storable_text.h"
#include "domain/year_month.h"
#include "handlers/amount.h"
#include "handlers/completion_target.h"
#include "handlers/json_shapes.h"
#include "handlers/receipt_files.h"
#include "handlers/task_owner.h"
#include "http/json_body.h"
#include "http/json_response.h"
#include "util/background_work.h"
#include "webhooks/events.h"
#include "webhooks/fire.h"

namespace kelvra::handlers {

namespace {

constexpr std::size_t kMaxNoteBytes = 1000;

// Maps the step at which a toggle failed to the message the client sees. Check leaves the switch
// and shares the final return with any value outside the listed steps, so there is a message in
// every case.
std::string_view toggleFailureMessage(db::ToggleStep step) {
    switch (step) {
        case db::ToggleStep::Remove:
            return "failed to remove completion";
        case db::ToggleStep::CompleteSkipped:
            return "failed to complete task";
        case db::ToggleStep::Add:
            return "failed to add completion";
        case db::ToggleStep::Check:
            break;
    }
    return "failed to check completion";
}

// The defaults mean "not given": parseTaskMonthBody refuses 0 and the empty text, so a sent
// task_id of 0 is treated like a missing one.
struct TaskMonth {
    std::int64_t taskId = 0;
    std::string month;
};

// The body of toggle and skip; nothing when the 400 answer has been written.
std::optional<TaskMonth> parseTaskMonthBody(http::Request& req, http::Response& res) {
    TaskMonth body;
    json::Fields fields;
    fields.int64("task_id", body.taskId);
    fields.string("month", body.month);
    if (!http::decodeBody(req, fields)) {
        http::writeError(res, "invalid body", 400);
        return std::nullopt;
    }
    // Runs before the format check, so that an empty month is reported as missing and not as
    // malformed.
    if (body.taskId == 0 || body.month.empty()) {
        http::writeError(res, "task_id and month are required", 400);
        return std::nullopt;
    }
    if (!domain::isValidYearMonth(body.month)) {
        http::writeError(res, "month must be YYYY-MM format", 400);
        return std::nullopt;
    }
    return body;
}

// What toggle and skip work with once all checks have passed. The task is the row loaded by the
// ownership check, and its title is used for the audit record and the event.
struct OwnedTaskMonth {
    std::int64_t userId = 0;
    TaskMonth body;
    db::Task task;
};

// The decoded toggle or skip body and the caller's task it names; nothing when the answer has
// been written.
std::optional<OwnedTaskMonth> ownedTaskMonth(db::DB& db, http::Request& req, http::Response& res) {
    auto body = parseTaskMonthBody(req, res);
    if (!body)
        return std::nullopt;
    // The user comes from the session, not from the body, so a request cannot name another user.
    const std::int64_t userId = auth::currentUser(req).UserID;
    auto task = taskOwnerCheck(db, res, body->taskId, userId);
    if (!task)
        return std::nullopt;
    return OwnedTaskMonth{userId, std::move(*body), std::move(*task)};
}

// The webhook event after a change of state, as background work that cannot delay or fail the
// answer. (The audit record was committed with the change.)
void announce(const CompletionHandler& handler, std::int64_t userId, const db::Task& task,
              const std::string& month, std::string_view event) {
    // The work may run after the handler has returned. The texts and numbers are therefore copied
    // into it, the event name too, since it arrives as a view. The delivery loop, the background
    // queue and the database are held by reference and must outlive the queued work.
    handler.background.spawn([&loop = handler.deliveries, &background = handler.background,
                              &db = handler.db, userId, event = std::string(event),
                              taskId = task.ID, title = task.Title, month] {
        webhooks::FireWebhooks(loop, background, db, userId, event, taskId, title, month);
    });
}

// A string member that may be left out: absent or null means not given. Read through a raw
// target, since a plain string target cannot tell null from "".
struct OptionalTextMember {
    std::string raw;

    // False when the member holds another JSON type than a string.
    bool decode(std::optional<std::string>& out) const {
        // An empty string sent by the client arrives as two quote characters, so it is not empty
        // here and is decoded as a given value.
        if (raw.empty() || raw == "null")
            return true;
        std::string text;
        json::Fields fields;
        fields.string("v", text);
        // The raw value is wrapped in an object so that the ordinary decoder can check its type
        // and resolve its escapes: "12.50" becomes {"v":"12.50"} and yields 12.50, while a bare 5
        // becomes {"v":5} and is refused.
        if (!json::decodeObject("{\"v\":" + raw + "}", fields))
            return false;
        out = std::move(text);
        return true;
    }
};

// A member without a value leaves the stored text as it is; an empty text is a value and replaces
// it.
struct PatchBody {
    std::optional<std::string> amount;
    std::optional<std::string> note;
};

std::optional<PatchBody> decodePatchBody(http::Request& req) {
    OptionalTextMember amount;
    OptionalTextMember note;
    json::Fields fields;
    fields.raw("amount", amount.raw);
    fields.raw("note", note.raw);
    PatchBody body;
    if (!http::decodeBody(req, fields) || !amount.decode(body.amount) || !note.decode(body.note)) {
        return std::nullopt;
    }
    return body;
}

// Both texts are checked before either is stored, so a refused request changes nothing.
std::optional<std::string_view> patchRefusal(const PatchBody& body) {
    // An empty amount skips the number check, which would refuse it for having no digit. This is
    // how a client clears an amount.
    if (body.amount && !body.amount->empty() && !isNonNegativeAmount(*body.amount))
        return "amount must be a non-negative number";
    // The limit is in bytes: 500 letters of two bytes each just fit, 501 do not.
    if (body.note && body.note->size() > kMaxNoteBytes)
        return "note must be 1000 characters or fewer";
    return std::nullopt;
}

}  // namespace

void CompletionHandler::ListCompletions(http::Request& req, http::Response& res) {
    const std::string month = req.query("month");
    if (month.empty())
        return http::writeError(res, "month query param required (YYYY-MM)", 400);
    if (!domain::isValidYearMonth(month))
        return http::writeError(res, "month must be YYYY-MM format", 400);
    // The query is limited to the signed-in user, so no ownership check on single tasks is needed
    // here.
    auto completions = db::GetCompletions(db, month, auth::currentUser(req).UserID);
    if (!completions)
        return http::writeServerError(res, "failed to list completions", completions.error());
    http::writeJSON(res, *completions);
}

void CompletionHandler::ToggleCompletion(http::Request& req, http::Response& res) {
    auto target = ownedTaskMonth(db, req, res);
    if (!target)
        return;
    // Both references point into target, which must stay alive and unmoved until the handler
    // returns.
    const db::Task& task = target->task;
    const std::string& month = target->body.month;
    auto toggled = db::ToggleCompletion(db, task.ID, month, {target->userId, task.Title});
    if (!toggled) {
        // Deleted since the ownership check.
        if (toggled.error().error.isNotFound())
            return http::writeError(res, "task not found", 404);
        return http::writeServerError(res, toggleFailureMessage(toggled.error().step),
                                      toggled.error().error);
    }
    if (!toggled->completed) {
        // The file goes only after the database has given up the completion, so a failed toggle
        // cannot lose a receipt that is still in use.
        safeRemoveReceipt(receiptsDir, toggled->removedReceipt);
        http::writeJSON(res, ToggleAnswer{false});
        return announce(*this, target->userId, task, month, webhooks::kTaskUncompleted);
    }
    http::writeJSON(res, ToggleAnswer{true});
    announce(*this, target->userId, task, month, webhooks::kTaskCompleted);
}

void CompletionHandler::SkipCompletion(http::Request& req, http::Response& res) {
    auto target = ownedTaskMonth(db, req, res);
    if (!target)
        return;
    const db::Task& task = target->task;
    const std::string& month = target->body.month;
    auto skipped = db::SkipCompletion(db, task.ID, month, {target->userId, task.Title});
    if (!skipped) {
        if (skipped.error().isNotFound())
            return http::writeError(res, "task not found", 404);
        return http::writeServerError(res, "failed to toggle skip", skipped.error());
    }
    // Each outcome returns from its own case. An outcome added later needs one as well, or the
    // request would end without an answer.
    switch (skipped->outcome) {
        case db::SkipOutcome::AlreadyCompleted:
            // A skip does not overwrite a completed month; the user has to toggle it off first,
            // and no event is sent.
            return http::writeError(res, "task is already completed, unmark it first", 400);
        case db::SkipOutcome::Skipped:
            http::writeJSON(res, SkipAnswer{*skipped});
            // Subscribers of "task.skipped" hear of a skip; taking it back is no event of its own.
            return announce(*this, target->userId, task, month, webhooks::kTaskSkipped);
        case db::SkipOutcome::Unskipped:
            return http::writeJSON(res, SkipAnswer{*skipped});
    }
}

void CompletionHandler::PatchCompletion(http::Request& req, http::Response& res) {
    auto target = completionTarget(db, req, res, auth::currentUser(req).UserID);
    if (!target)
        return;
    // The body is read only after the path and the ownership check have passed, so a request for
    // someone else's task fails on that and not on its body.
    auto body = decodePatchBody(req);
    if (!body)
        return http::writeError(res, "invalid body", 400);
    if (!body->amount && !body->note)
        return http::writeError(res, "amount or note required", 400);
    const std::int64_t taskId = target->task.ID;
    auto current = db::GetCompletion(db, taskId, target->month);
    if (!current)
        return http::writeServerError(res, "failed to get completion", current.error());
    // An amount or note needs a completion to belong to; patch does not create one, and a skipped
    // month does not qualify either. These checks come before those of the values, so a bad amount
    // for an open month is reported as "not marked as done".
    if (!current->found)
        return http::writeError(res, "task not marked as done for this month", 400);
    if (current->completion.Skipped)
        return http::writeError(res, "task is marked as skipped for this month", 400);
    if (auto refusal = patchRefusal(*body))
        return http::writeError(res, *refusal, 400);
    // Only the note needs this check: an accepted amount is empty or made of the digits, signs,
    // points and letters of the number grammar.
    if (auto refused = db::unstorableText(db, {{"note", body->note.value_or("")}}))
        return http::writeError(res, *refused, 400);

    // Each write below replaces this with the row it returns, so when both members are given the
    // answer is the row as the note's write left it.
    db::Completion updated = current->completion;
    // Tests whether the member was given, not whether it has text, so that an empty amount is
    // written and clears the old one. The note below works the same way.
    if (body->amount) {
        auto stored = db::SetCompletionAmount(db, taskId, target->month, *body->amount);
        if (!stored)
            return http::writeServerError(res, "failed to update completion amount",
                                          stored.error());
        updated = std::move(*stored);
    }
    if (body->note) {
        auto stored = db::SetCompletionNote(db, taskId, target->month, *body->note);
        if (!stored)
            return http::writeServerError(res, "failed to update completion note", stored.error());
        updated = std::move(*stored);
    }
    http::writeJSON(res, updated);
}

}  // namespace kelvra::handlers
