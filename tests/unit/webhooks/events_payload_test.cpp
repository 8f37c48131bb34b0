/*
 * Pins down the text that webhooks are matched by and made of: event names, JSON bodies and
 * trimmed input. Bodies are compared as complete strings, not as parsed JSON, so a change in field
 * order, spacing or escaping fails here. That matters because the signature is computed over the
 * exact bytes of the body.
 */
#include <gtest/gtest.h>

#include "util/trim_space.h"
#include "webhooks/events.h"
#include "webhooks/payload.h"

namespace kelvra::webhooks {
namespace {

// The near misses rule out a plain substring search: the list "task.completed.late" contains
// "task.completed", and so does "xtask.completed", yet neither takes it. An empty list takes
// nothing, and an empty event is never taken.
TEST(Events, SubscriptionTakesWholeListElementsOnly) {
    struct Case {
        const char* events;
        const char* event;
        bool takes;
    };
    for (Case c : {
             Case{"task.completed", "task.completed", true},
             Case{"task.completed,month.digest", "month.digest", true},
             Case{"task.completed,month.digest", "task.uncompleted", false},
             Case{"task.completed.late", "task.completed", false},
             Case{"xtask.completed", "task.completed", false},
             Case{"", "task.completed", false},
             Case{"task.completed", "", false},
             Case{"month.digest,task.skipped,task.completed", "task.skipped", true},
         }) {
        EXPECT_EQ(subscriptionTakes(c.events, c.event), c.takes) << c.events << " / " << c.event;
    }
}

TEST(Events, AllowedNamesAreExact) {
    for (auto name : {"task.completed", "task.uncompleted", "task.skipped", "month.digest"})
        EXPECT_TRUE(isAllowedWebhookEvent(name)) << name;
    // Names are neither trimmed nor case-folded before the check, so a leading blank or a trailing
    // comma is enough to be refused.
    for (auto name : {"task.Completed", "", " task.completed", "month.digest,", "task"})
        EXPECT_FALSE(isAllowedWebhookEvent(name)) << name;
}

TEST(Payload, TaskEventBytesAreCompactOrderedAndHtmlEscaped) {
    EXPECT_EQ(encodeWebhookBody(WebhookPayload{"task.completed", 42, "Rent <flat> & \"co\"",
                                               "2025-03", "2025-03-01T12:00:00Z"}),
              R"({"event":"task.completed","task_id":42,"task_title":"Rent \u003cflat\u003e )"
              R"(\u0026 \"co\"","month":"2025-03","timestamp":"2025-03-01T12:00:00Z"})");
}

// Only amount and total_amount disappear when empty; the empty type of the second task stays as
// "". The count comes from the list, here 2.
TEST(Payload, DigestLeavesOutEmptyAmountsAndTotal) {
    DigestPayload withTotal{"2025-04",
                            {{1, "Rent", "bill", "10"}, {2, "Gym", "", ""}},
                            "10.00",
                            "2025-04-01T08:00:00Z"};
    EXPECT_EQ(encodeWebhookBody(withTotal),
              R"({"event":"month.digest","month":"2025-04","task_count":2,"tasks":[)"
              R"({"id":1,"title":"Rent","type":"bill","amount":"10"},)"
              R"({"id":2,"title":"Gym","type":""}],"total_amount":"10.00",)"
              R"("timestamp":"2025-04-01T08:00:00Z"})");
    // Without tasks the list is still written as [], with a count of 0.
    EXPECT_EQ(encodeWebhookBody(DigestPayload{"2025-04", {}, "", "2025-04-01T08:00:00Z"}),
              R"({"event":"month.digest","month":"2025-04","task_count":0,"tasks":[],)"
              R"("timestamp":"2025-04-01T08:00:00Z"})");
}

TEST(Payload, TestBodyFollowsTheFirstEvent) {
    // The first second of the month in UTC: a month taken from a local time west of UTC would come
    // out as 2025-02.
    const std::time_t at = 1740787200;  // 2025-03-01T00:00:00Z
    EXPECT_EQ(testBody("month.digest", at),
              R"({"event":"month.digest","month":"2025-03","task_count":1,"tasks":[)"
              R"({"id":0,"title":"Test webhook from Kelvra","type":"bill","amount":"42.00"}],)"
              R"("total_amount":"42.00","timestamp":"2025-03-01T00:00:00Z"})");
    // The three task events share one sample body in which only the event name differs.
    for (auto event : {"task.completed", "task.uncompleted", "task.skipped"}) {
        EXPECT_EQ(testBody(event, at),
                  std::string(R"({"event":")") + event +
                      R"(","task_id":0,"task_title":"Test webhook from Kelvra",)"
                      R"("month":"2025-03","timestamp":"2025-03-01T00:00:00Z"})");
    }
}

// Space is matched by whole UTF-8 characters, not by single bytes. U+200A goes while U+200B, one
// higher in its last byte, stays, and a lone 0xA0 is not the two-byte U+00A0. Blanks inside the
// text are kept, and text made of nothing but space becomes empty.
TEST(TrimSpace, RemovesAsciiAndUnicodeSpaceAtBothEndsOnly) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"  http://127.0.0.1/ \t\r\n", "http://127.0.0.1/"},
        {"\xc2\xa0http://127.0.0.1/\xe3\x80\x80", "http://127.0.0.1/"},  // U+00A0 ... U+3000
        {"\xe2\x80\x8ahttp://127.0.0.1 b/\xe2\x80\xa8", "http://127.0.0.1 b/"},
        {"\xe2\x80\x8bx\xe2\x80\x8b", "\xe2\x80\x8bx\xe2\x80\x8b"},  // U+200B is no space
        {"x\xa0", "x\xa0"},                                          // a stray byte stays
        {" \xc2\xa0 ", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trimSpace(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kelvra::webhooks
