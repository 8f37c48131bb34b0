/*
 * Drives the completion endpoints over HTTP and compares status, exact body and stored rows. One
 * fixture treats a month as a small state machine of open, done and skipped, and tries each action
 * from each state by seeding a row, sending the request and reading the row back. The other tests
 * cover listing, refused input, the texts a patch may store and the audit trail. Rows are mostly
 * seeded directly in the database, which leaves no audit record, so a record found later comes
 * from a request. Bodies are compared whole, including the closing line feed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "api/completions_fixture.h"
#include "db/tasks.h"
#include "handlers/json_shapes.h"

namespace kelvra::test {
namespace {

// Open means that no row exists for the month. Done and Skipped both have a row and differ only in
// its skipped flag.
enum class State { Open, Done, Skipped };

const char* name(State s) {
    return s == State::Open ? "open" : s == State::Done ? "done" : "skipped";
}

class CompletionStates : public CompletionApi {
  protected:
    const std::string month = "2025-03";

    // Seeds the row that stands for the state. Open seeds nothing, so the caller must have emptied
    // the table before. A done row gets the amount 7 and a skipped one none, while both get the
    // note "paid".
    void enter(State s) {
        if (s != State::Open)
            seed(taskId, month, s == State::Skipped, s == State::Done ? "7" : "", "paid");
    }

    State current() {
        auto found = stored(taskId, month);
        // This test has to come first, because without a row the Skipped flag says nothing about
        // the month.
        if (!found.found)
            return State::Open;
        return found.completion.Skipped ? State::Skipped : State::Done;
    }

    // The answer body for a completion of the task in `month` as now stored.
    std::string completionJson() {
        // The text is put together by hand, in the field order the API uses, and without escaping.
        // It holds only for values that JSON leaves as they are, such as "paid" and "12.50".
        const db::Completion c = stored(taskId, month).completion;
        return "{\"task_id\":" + std::to_string(taskId) + ",\"month\":\"" + month +
               "\",\"completed_at\":\"" + c.CompletedAt + "\",\"receipt_file\":\"" + c.ReceiptFile +
               "\",\"amount\":\"" + c.Amount + "\",\"note\":\"" + c.Note +
               "\",\"skipped\":" + (c.Skipped ? "true" : "false") + "}";
    }
};

TEST_F(CompletionStates, EveryActionInEveryState) {
    using Action = std::function<HttpResponse()>;
    // The table below stores pointers to these three functions, so they must live as long as the
    // cases do.
    const Action toggleIt = [this] { return toggle(taskId, month); };
    const Action skipIt = [this] { return skip(taskId, month); };
    const Action patchIt = [this] { return patch(taskId, month, R"({"amount":"12.50"})"); };
    struct Case {
        State from;
        const char* action;
        const Action* run;
        int status;
        // The expected body, made after the request (completion bodies carry the stored time).
        std::function<std::string()> body;
        State to;
    };
    // The inner lambda copies b, since the parameter is gone by the time the body is asked for.
    // The line feed that ends each answer is added here.
    const auto fixed = [](std::string b) { return [b] { return b + "\n"; }; };
    // Three actions from three states make nine rows, so a new state or action needs its full set
    // of combinations added.
    const std::vector<Case> cases = {
        {State::Open, "toggle", &toggleIt, 200, fixed(R"({"completed":true})"), State::Done},
        {State::Done, "toggle", &toggleIt, 200, fixed(R"({"completed":false})"), State::Open},
        {State::Skipped, "toggle", &toggleIt, 200, fixed(R"({"completed":true})"), State::Done},
        {State::Open, "skip", &skipIt, 200,
         [this] { return "{\"completion\":" + completionJson() + ",\"skipped\":true}\n"; },
         State::Skipped},
        {State::Skipped, "skip", &skipIt, 200, fixed(R"({"skipped":false})"), State::Open},
        {State::Done, "skip", &skipIt, 400,
         fixed(R"({"error":"task is already completed, unmark it first"})"), State::Done},
        {State::Open, "patch", &patchIt, 400,
         fixed(R"({"error":"task not marked as done for this month"})"), State::Open},
        {State::Skipped, "patch", &patchIt, 400,
         fixed(R"({"error":"task is marked as skipped for this month"})"), State::Skipped},
        {State::Done, "patch", &patchIt, 200, [this] { return completionJson() + "\n"; },
         State::Done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " from " + name(c.from));
        // Each case starts from an empty table. Otherwise the row left by the previous case would
        // decide the result, or clash with the one enter() seeds.
        ASSERT_TRUE(app.db().exec("DELETE FROM completions").has_value());
        enter(c.from);
        auto res = (*c.run)();
        EXPECT_EQ(res.status, c.status);
        // The expected body is built only now, after the request, because completionJson() reads
        // the time the server has just stored.
        EXPECT_EQ(res.body, c.body());
        EXPECT_EQ(current(), c.to);
    }
}

TEST_F(CompletionStates, NewRowsCarryTheCurrentTimeAndNothingElse) {
    // regex_match has to cover the whole string, so 2025-01-05T10:00:00Z passes, while fractions
    // of a second or an offset such as +00:00 do not.
    const std::regex utcSecond(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
    ASSERT_EQ(skip(taskId, month).status, 200);
    db::Completion skipped = stored(taskId, month).completion;
    EXPECT_TRUE(std::regex_match(skipped.CompletedAt, utcSecond)) << skipped.CompletedAt;
    // The joined text is empty only if all three fields are, so one comparison covers them.
    EXPECT_EQ(skipped.Amount + skipped.Note + skipped.ReceiptFile, "");

    // Done from skipped takes a new time and keeps what the row held.
    ASSERT_TRUE(app.db().exec("DELETE FROM completions").has_value());
    // The skipped row has the fixed time kSeededAt, which lets the check below tell a renewed time
    // from one that was kept.
    seed(taskId, month, true, "40", "kept");
    ASSERT_EQ(toggle(taskId, month).status, 200);
    db::Completion done = stored(taskId, month).completion;
    EXPECT_FALSE(done.Skipped);
    EXPECT_NE(done.CompletedAt, kSeededAt);
    EXPECT_TRUE(std::regex_match(done.CompletedAt, utcSecond)) << done.CompletedAt;
    EXPECT_EQ(done.Amount, "40");
    EXPECT_EQ(done.Note, "kept");
}

TEST_F(CompletionApi, ListHoldsTheMonthOfTheUsersTasksOnly) {
    const std::int64_t archived = createTask("Old gym", alice);
    // Archiving the task must not hide its completions, so this one is expected in the list next
    // to the active task's.
    ASSERT_TRUE(db::ArchiveTask(app.db(), archived).has_value());
    const std::int64_t bobs = createTask("Bob's rent", bob);
    seed(taskId, "2025-03", false, "12.5", "<b>");
    seed(archived, "2025-03", true);
    seed(bobs, "2025-03", false);
    // A row of the same task in the next month, which the exact comparison for March would expose
    // if the month filter let it through.
    seed(taskId, "2025-04", false);
    // Not due in 1999, listed all the same.
    seed(taskId, "1999-12", false);

    auto res = call("GET", "/completions?month=2025-03");
    ASSERT_EQ(res.status, 200);
    const std::string first = "{\"task_id\":" + std::to_string(taskId) +
                              R"(,"month":"2025-03","completed_at":"2025-01-05T10:00:00Z",)"
                              R"("receipt_file":"","amount":"12.5","note":"\u003cb\u003e",)"
                              R"("skipped":false})";
    const std::string second = "{\"task_id\":" + std::to_string(archived) +
                               R"(,"month":"2025-03","completed_at":"2025-01-05T10:00:00Z",)"
                               R"("receipt_file":"","amount":"","note":"","skipped":true})";
    // The database's order is not fixed.
    EXPECT_TRUE(res.body == "[" + first + "," + second + "]\n" ||
                res.body == "[" + second + "," + first + "]\n")
        << res.body;
    EXPECT_NE(call("GET", "/completions?month=1999-12").body.find(R"("month":"1999-12")"),
              std::string::npos);
    // A month without rows answers an empty array, not null.
    EXPECT_EQ(call("GET", "/completions?month=2024-01").body, "[]\n");
    // The same request sent as bob returns only his row, so the list follows the user who asks and
    // not just the month.
    EXPECT_EQ(call("GET", "/completions?month=2025-03", {}, &bob).body,
              "[{\"task_id\":" + std::to_string(bobs) +
                  R"(,"month":"2025-03","completed_at":"2025-01-05T10:00:00Z",)"
                  R"("receipt_file":"","amount":"","note":"","skipped":false}])" +
                  "\n");
}

TEST_F(CompletionApi, RefusedRequestsAnswerTheirMessageAndChangeNothing) {
    const std::int64_t bobs = createTask("Bob's rent", bob);
    // One done and one skipped month are laid out so that the refusals that depend on state have
    // something to meet, and so that the table has content that a wrong write would change.
    seed(taskId, "2025-03", false, "7", "old note");
    seed(taskId, "2025-04", true);
    const std::string id = std::to_string(taskId);
    const std::string patchPath = "/completions/" + id + "/2025-03";
    // One byte more than the 1000 that a note may have.
    const std::string note1001(1001, 'n');
    struct Case {
        const char* method;
        std::string path;
        std::string body;
        int status;
        std::string error;
    };
    // Some rows break two rules at once and thereby fix the order of the checks. A patch of bob's
    // task with the broken body "{" answers 404, so ownership is decided before the body is read.
    // Bob's task and a task that does not exist get the same answer, which keeps the one from
    // being told from the other.
    const std::vector<Case> cases = {
        {"GET", "/completions", "", 400, "month query param required (YYYY-MM)"},
        {"GET", "/completions?month=", "", 400, "month query param required (YYYY-MM)"},
        {"GET", "/completions?month=2025-3", "", 400, "month must be YYYY-MM format"},
        {"POST", "/completions/toggle", "", 400, "invalid body"},
        {"POST", "/completions/toggle", "[1]", 400, "invalid body"},
        {"POST", "/completions/toggle", R"({"task_id":")" + id + R"(","month":"2025-05"})", 400,
         "invalid body"},
        {"POST", "/completions/toggle", R"({"task_id":0,"month":"2025-05"})", 400,
         "task_id and month are required"},
        {"POST", "/completions/toggle", R"({"task_id":)" + id + "}", 400,
         "task_id and month are required"},
        {"POST", "/completions/toggle", R"({"task_id":)" + id + R"(,"month":"2025-00"})", 400,
         "month must be YYYY-MM format"},
        {"POST", "/completions/toggle", taskMonthBody(bobs, "2025-05"), 404, "task not found"},
        {"POST", "/completions/toggle", taskMonthBody(999999, "2025-05"), 404, "task not found"},
        {"POST", "/completions/skip", R"({"task_id":1.5,"month":"2025-05"})", 400, "invalid body"},
        {"POST", "/completions/skip", R"({"month":"2025-05"})", 400,
         "task_id and month are required"},
        {"POST", "/completions/skip", R"({"task_id":)" + id + R"(,"month":"2025-13"})", 400,
         "month must be YYYY-MM format"},
        {"POST", "/completions/skip", taskMonthBody(bobs, "2025-05"), 404, "task not found"},
        {"POST", "/completions/skip", taskMonthBody(taskId, "2025-03"), 400,
         "task is already completed, unmark it first"},
        {"PATCH", "/completions/abc/2025-03", R"({"amount":"1"})", 400, "invalid task_id"},
        {"PATCH", "/completions/" + id + "/2025-3", R"({"amount":"1"})", 400,
         "month must be YYYY-MM format"},
        {"PATCH", "/completions/" + std::to_string(bobs) + "/2025-03", "{", 404, "task not found"},
        {"PATCH", patchPath, "", 400, "invalid body"},
        {"PATCH", patchPath, R"({"amount":5})", 400, "invalid body"},
        {"PATCH", patchPath, R"({"amount":"1","note":true})", 400, "invalid body"},
        {"PATCH", patchPath, "{}", 400, "amount or note required"},
        {"PATCH", patchPath, R"({"amount":null,"note":null})", 400, "amount or note required"},
        {"PATCH", "/completions/" + id + "/2025-05", R"({"note":"x"})", 400,
         "task not marked as done for this month"},
        {"PATCH", "/completions/" + id + "/2025-04", R"({"note":"x"})", 400,
         "task is marked as skipped for this month"},
        {"PATCH", patchPath, R"({"amount":"-5"})", 400, "amount must be a non-negative number"},
        {"PATCH", patchPath, R"({"amount":"12,50"})", 400, "amount must be a non-negative number"},
        {"PATCH", patchPath, R"({"amount":" 1"})", 400, "amount must be a non-negative number"},
        {"PATCH", patchPath, R"({"amount":"1e999"})", 400, "amount must be a non-negative number"},
        // No payment is not-a-number or infinite, and the note is not stored either.
        {"PATCH", patchPath, R"({"amount":"NaN","note":"new"})", 400,
         "amount must be a non-negative number"},
        {"PATCH", patchPath, R"({"amount":"inf"})", 400, "amount must be a non-negative number"},
        {"PATCH", patchPath, R"({"amount":"-Infinity"})", 400,
         "amount must be a non-negative number"},
        // A valid amount is not stored when the note is refused.
        {"PATCH", patchPath, R"({"amount":"9","note":")" + note1001 + "\"}", 400,
         "note must be 1000 characters or fewer"},
    };
    // One snapshot serves all cases. Each of them is refused, so the table must be the same after
    // the last one as before the first.
    const std::string before = completionsTable();
    for (const Case& c : cases) {
        // The cut at 60 characters keeps the note of 1001 letters out of the trace.
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body.substr(0, 60));
        auto res = call(c.method, c.path, c.body);
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.body, R"({"error":")" + c.error + "\"}\n");
    }
    EXPECT_EQ(completionsTable(), before);
    // Neither the seeded rows nor the refused requests leave an audit record.
    EXPECT_EQ(auditTrail(), std::vector<std::string>{});
}

TEST_F(CompletionApi, PatchStoresTextsExactlyAndCountsNoteBytes) {
    // All cases below patch this one row in turn, so the values expected for a case include what
    // the earlier ones left behind.
    seed(taskId, "2025-03", false, "7", "old");
    const std::string path = "/completions/" + std::to_string(taskId) + "/2025-03";
    struct Case {
        std::string body;
        std::string amount;
        std::string note;
    };
    // 500 characters of two bytes each come to 1000 bytes, which is exactly the limit when bytes
    // are counted and only half of it when characters are.
    std::string twoByteNote;
    for (int i = 0; i < 500; ++i)
        twoByteNote += "\xc3\xa9";
    // A field that is missing or null keeps its stored value, while an empty string clears it.
    // After 5.10 and " spaced ", the body {"note":""} leaves 5.10 with no note. Amounts are
    // checked as numbers but kept as typed, so 012 does not become 12, and the key AMOUNT is
    // accepted for amount.
    const std::vector<Case> cases = {
        {R"({"amount":"012"})", "012", "old"},
        {R"({"amount":"1e3"})", "1e3", "old"},
        {R"({"amount":"0x1.8p3"})", "0x1.8p3", "old"},
        {R"({"amount":"-0"})", "-0", "old"},
        {R"({"AMOUNT":"5.10","note":" spaced "})", "5.10", " spaced "},
        {R"({"note":""})", "5.10", ""},
        {R"({"amount":""})", "", ""},
        {R"({"amount":null,"note":")" + twoByteNote + "\"}", "", twoByteNote},
        {R"({"note":")" + std::string(1000, 'x') + "\"}", "", std::string(1000, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 60));
        auto res = patch(taskId, "2025-03", c.body);
        ASSERT_EQ(res.status, 200) << res.body;
        const db::Completion now = stored(taskId, "2025-03").completion;
        EXPECT_EQ(now.Amount, c.amount);
        EXPECT_EQ(now.Note, c.note);
        // The answer must equal the encoding of the row as read back, so it shows what was stored
        // and not merely what was sent.
        EXPECT_EQ(res.body, json::encode(now));
    }
    // Editing amount or note is not a change of state and leaves no audit record, however many
    // patches succeed.
    EXPECT_EQ(auditTrail(), std::vector<std::string>{});
}

TEST_F(CompletionApi, EveryChangeOfStateIsAudited) {
    const std::string id = std::to_string(taskId);
    const std::string who = std::to_string(alice.ID);
    // The order matters, since each step starts where the last one ended: open, done, open,
    // skipped, open, skipped, done. The same call to toggle or skip thus produces different
    // actions.
    const std::vector<std::pair<std::function<HttpResponse()>, std::string>> steps = {
        {[&] { return toggle(taskId, "2025-03"); }, "complete"},
        {[&] { return toggle(taskId, "2025-03"); }, "uncomplete"},
        {[&] { return skip(taskId, "2025-03"); }, "skip"},
        {[&] { return skip(taskId, "2025-03"); }, "unskip"},
        {[&] { return skip(taskId, "2025-03"); }, "skip"},
        // Skipped to done is a completion, not an unskip.
        {[&] { return toggle(taskId, "2025-03"); }, "complete"},
    };
    std::vector<std::string> expected;
    for (const auto& [run, action] : steps) {
        ASSERT_EQ(run().status, 200) << action;
        app.settle();  // records then land in request order
        // For task 7 and user 3 the first record reads "complete completion 7 Rent & power 3".
        expected.push_back(action + " completion " + id + " Rent & power " + who);
    }
    // The last step left the month done, so this patch is accepted. The expected list is not
    // extended for it, because a patch is not audited.
    ASSERT_EQ(patch(taskId, "2025-03", R"({"amount":"3"})").status, 200);
    EXPECT_EQ(auditTrail(), expected);
}

}  // namespace
}  // namespace kelvra::test
