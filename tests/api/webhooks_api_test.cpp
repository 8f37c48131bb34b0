// Webhook endpoints (list, create, delete, test) and task event firing, against a local receiver.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <map>
#include <regex>

#include "db/webhooks.h"
#include "support/test_app.h"
#include "support/webhook_receiver.h"
#include "util/time.h"
#include "webhooks/fire.h"

namespace kelvra::test {
namespace {

// Covers webhook subscriptions from the HTTP endpoints down to delivery at a local Receiver that
// records what it is sent. Endpoint tests go through app.call, while tests about listing, deletion
// and delivery store their subscriptions directly with createHook. The FireWebhooks tests call the
// function itself, settle the app and only then read the received requests and the captured log.
// Bodies are compared as exact text, with the timestamp checked for form and then masked.
const std::regex kTimestamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");

// The URL and secret are serialized, so tabs, quotes and other special characters arrive intact.
// The events go in as raw JSON, which lets a case send null or an odd list.
std::string createBody(std::string_view url, std::string_view events, std::string_view secret) {
    return "{\"url\":" + boost::json::serialize(boost::json::string(url)) +
           ",\"events\":" + std::string(events) +
           ",\"secret\":" + boost::json::serialize(boost::json::string(secret)) + "}";
}

// JSON text of a value without "<" or ">" as the server writes it: "&" as a Unicode escape.
std::string htmlEscaped(const boost::json::value& value) {
    std::string text = boost::json::serialize(value);
    return std::regex_replace(text, std::regex("&"), "\\u0026");
}

// Writes through the database layer, past the endpoint's checks. That allows stored events the
// endpoint refuses, such as "task.completed.x", and leaves no audit entry for tests that count
// them.
db::Webhook createHook(TestApp& app, const db::User& user, const std::string& url,
                       const std::string& events, const std::string& secret = "") {
    auto hook = db::CreateWebhook(app.db(), user.ID, url, events, secret);
    EXPECT_TRUE(hook) << hook.error().message;
    // The failure is already recorded above; the empty value only lets the test run on to its own
    // checks.
    return hook.value_or(db::Webhook{});
}

// Settles first so that audit entries from earlier requests are in the table. Ordering by id makes
// back() the latest entry.
std::vector<std::vector<std::string>> auditRows(TestApp& app) {
    app.settle();
    auto rows = app.db().query(
        "SELECT action, entity_type, entity_id, entity_label FROM audit_logs ORDER BY id");
    std::vector<std::vector<std::string>> out;
    for (const auto& row : rows.value())
        out.push_back({row.text(0), row.text(1), row.text(2), row.text(3)});
    return out;
}

TEST(WebhookCreate, ChecksRunInOrderWithTheirMessages) {
    TestApp app;
    auto auth = app.as(app.createUser("ann"));
    const std::string ok = "http://127.0.0.1:9/h";
    // The common tail of the unknown-event message; each case puts its own quoted event name in
    // front.
    const std::string unknown =
        "; allowed: task.completed, task.uncompleted, task.skipped, month.digest";
    struct Case {
        std::string body;
        std::string error;
    };
    const Case cases[] = {
        {"not json", "invalid body"},
        {R"({"url":"http://127.0.0.1:9/","events":"task.completed"})", "invalid body"},
        {R"({"url":5})", "invalid body"},
        {createBody(" \t ", "[]", std::string(300, 's')), "url is required"},
        {R"({"events":["task.completed"]})", "url is required"},
        {createBody("ftp://127.0.0.1/", "[]", ""), "url must be a valid http or https URL"},
        {createBody("127.0.0.1/hook", "[]", ""), "url must be a valid http or https URL"},
        {createBody("http://127.0.0.1 /", "[]", ""), "url must be a valid http or https URL"},
        {createBody("http://127.0.0.1/" + std::string(2049 - 17, 'a'), "[]", ""), "url too long"},
        {createBody(ok, "[]", std::string(300, 's')), "at least one event is required"},
        {createBody(ok, "null", ""), "at least one event is required"},
        {createBody(ok, R"(["task.completed","task.Completed","bogus"])", std::string(300, 's')),
         "unknown event \"task.Completed\"" + unknown},
        {createBody(ok, R"([""])", ""), "unknown event \"\"" + unknown},
        {createBody(ok, R"(["a\"b\n"])", ""), "unknown event \"a\\\"b\\n\"" + unknown},
        {createBody(ok, R"(["month.digest"])", std::string(201, 's')),
         "secret must be 200 characters or fewer"},
        {createBody(ok, R"(["month.digest"])",
                    [] {
                        // At 3 bytes each, 100 characters make 300 bytes. That is over 200, so the
                        // limit counts bytes although the message speaks of characters.
                        std::string s;
                        for (int i = 0; i < 100; ++i)
                            s += "\xe2\x82\xac";  // 100 characters, 300 bytes
                        return s;
                    }()),
         "secret must be 200 characters or fewer"},
    };
    for (const Case& c : cases) {
        auto res = app.call("POST", "/api/webhooks", c.body, auth);
        EXPECT_EQ(res.status, 400) << c.body;
        // The message may itself contain quotes and backslashes, so serializing it adds the second
        // layer of escaping that the response body has.
        EXPECT_EQ(res.body, boost::json::serialize(boost::json::object{{"error", c.error}}) + "\n")
            << c.body;
    }
    // No refused request may leave a subscription or an audit entry behind.
    EXPECT_EQ(app.call("GET", "/api/webhooks", {}, auth).body, "[]\n");
    EXPECT_TRUE(auditRows(app).empty());
}

TEST(WebhookCreate, PortMustBeANumberFrom0To65535) {
    TestApp app;
    auto auth = app.as(app.createUser("port"));
    const std::pair<std::string, bool> cases[] = {
        {"http://127.0.0.1/h", true},
        {"http://127.0.0.1:0/h", true},
        {"http://127.0.0.1:65535/h", true},
        {"http://127.0.0.1:00080?q=1", true},
        {"http://127.0.0.1:/h", true},
        {"https://127.0.0.1:p@127.0.0.1:443#f", true},
        {"http://127.0.0.1:abc/", false},
        {"http://127.0.0.1:65536/", false},
        {"http://127.0.0.1:99999999999999999999/", false},
        {"http://127.0.0.1:-1/", false},
        {"http://127.0.0.1:1a", false},
        {"http://127.0.0.1:80:90/", false},
        {"http://127.0.0.1:p@127.0.0.1:x/", false},
    };
    for (const auto& [url, valid] : cases) {
        auto res =
            app.call("POST", "/api/webhooks", createBody(url, R"(["task.completed"])", ""), auth);
        EXPECT_EQ(res.status, valid ? 201 : 400) << url << " " << res.body;
        if (!valid) {
            EXPECT_EQ(res.body, "{\"error\":\"url must be a valid http or https URL\"}\n") << url;
        }
    }
}

TEST(WebhookCreate, StoresTrimmedUrlEventsAsGivenAndNeverShowsTheSecret) {
    TestApp app;
    auto user = app.createUser("bea");
    auto auth = app.as(user);
    const std::string longUrl = "https://127.0.0.1/" + std::string(2048 - 18, 'a');
    struct Case {
        std::string url;
        std::string events;
        std::string stored;
        std::string storedEvents;
    };
    // Only the surrounding blanks and the newline are trimmed. The upper-case scheme, the order of
    // the events and a repeated event are stored as given, and a URL with an empty host passes.
    const Case cases[] = {
        {"  HTTP://127.0.0.1:9/h?a=1&b=2 \n", R"(["task.completed","task.completed"])",
         "HTTP://127.0.0.1:9/h?a=1&b=2", "task.completed,task.completed"},
        {longUrl, R"(["month.digest","task.skipped","task.uncompleted"])", longUrl,
         "month.digest,task.skipped,task.uncompleted"},
        {"http:///empty-host", R"(["task.completed"])", "http:///empty-host", "task.completed"},
    };
    // Exactly at the 200-byte limit, so it must be accepted.
    const std::string secret(200, 'k');
    std::string listed = "[";
    for (const Case& c : cases) {
        auto res = app.call("POST", "/api/v1/webhooks", createBody(c.url, c.events, secret), auth);
        ASSERT_EQ(res.status, 201) << res.body;
        auto created = boost::json::parse(res.body).as_object();
        EXPECT_EQ(created.at("url").as_string(), c.stored);
        EXPECT_EQ(created.at("events").as_string(), c.storedEvents);
        EXPECT_TRUE(
            std::regex_match(std::string(created.at("created_at").as_string()), kTimestamp));
        const std::int64_t id = created.at("id").as_int64();
        // Comparing the whole body fixes the order of the fields and shows that nothing else, the
        // secret included, is returned.
        EXPECT_EQ(res.body, "{\"id\":" + std::to_string(id) +
                                ",\"user_id\":" + std::to_string(user.ID) +
                                ",\"url\":" + htmlEscaped(created.at("url")) + ",\"events\":\"" +
                                c.storedEvents + "\",\"created_at\":\"" +
                                std::string(created.at("created_at").as_string()) + "\"}\n");
        // Read from the database because the responses leave the secret out.
        EXPECT_EQ(db::getWebhookByID(app.db(), id)->Secret, secret);
        // A length above 1 means an entry already follows the opening bracket.
        if (listed.size() > 1)
            listed += ",";
        // The trailing newline is dropped. Joined this way, the creation answers must equal the
        // later list byte for byte, which also pins the list to creation order.
        listed += res.body.substr(0, res.body.size() - 1);
        EXPECT_EQ(auditRows(app).back(), (std::vector<std::string>{"create_webhook", "webhook",
                                                                   std::to_string(id), c.stored}));
    }
    auto list = app.call("GET", "/api/webhooks", {}, auth);
    EXPECT_EQ(list.status, 200);
    EXPECT_EQ(list.body, listed + "]\n");
    // Neither the value nor a field of that name may appear.
    EXPECT_EQ(list.body.find(secret), std::string::npos);
    EXPECT_EQ(list.body.find("secret"), std::string::npos);
}

TEST(WebhookList, ShowsOnlyTheCallersOwnSubscriptions) {
    TestApp app;
    auto ann = app.createUser("ann");
    auto bob = app.createUser("bob");
    // Bob's subscription is stored first, so a list that ignored the owner would have two entries.
    createHook(app, bob, "http://127.0.0.1:9/b", "task.completed");
    auto mine = createHook(app, ann, "http://127.0.0.1:9/a", "month.digest", "s");
    auto list = boost::json::parse(app.call("GET", "/api/webhooks", {}, app.as(ann)).body);
    ASSERT_EQ(list.as_array().size(), 1u);
    EXPECT_EQ(list.as_array()[0].at("id").as_int64(), mine.ID);
}

TEST(WebhookDelete, RemovesOnlyTheCallersOwnOnce) {
    TestApp app;
    auto ann = app.createUser("ann");
    auto bob = app.createUser("bob");
    auto bobs = createHook(app, bob, "http://127.0.0.1:9/b", "task.completed");
    auto anns = createHook(app, ann, "http://127.0.0.1:9/a", "task.completed");
    const auto path = [](std::int64_t id) { return "/api/webhooks/" + std::to_string(id); };

    // Someone else's subscription is answered like a missing one, and the row must still be there
    // afterwards.
    auto foreign = app.call("DELETE", path(bobs.ID), {}, app.as(ann));
    EXPECT_EQ(foreign.status, 404);
    EXPECT_EQ(foreign.body, "{\"error\":\"webhook not found\"}\n");
    EXPECT_TRUE(db::getWebhookByID(app.db(), bobs.ID));

    auto first = app.call("DELETE", path(anns.ID), {}, app.as(ann));
    EXPECT_EQ(first.status, 204);
    EXPECT_EQ(first.body, "");
    EXPECT_EQ(app.call("DELETE", path(anns.ID), {}, app.as(ann)).status, 404);
    // The empty id checks that a bare trailing slash is an invalid id, and the 20-digit one does
    // not fit in 64 bits. Both must give 400, not 404.
    for (auto bad : {"abc", "1.5", "", "99999999999999999999"}) {
        auto res = app.call("DELETE", std::string("/api/webhooks/") + bad, {}, app.as(ann));
        EXPECT_EQ(res.status, 400) << bad;
        EXPECT_EQ(res.body, "{\"error\":\"invalid id\"}\n") << bad;
    }
    // Only the one successful deletion is audited, with an empty label; the refusals add nothing.
    EXPECT_EQ(auditRows(app), (std::vector<std::vector<std::string>>{
                                  {"delete_webhook", "webhook", std::to_string(anns.ID), ""}}));
}

// The body with its timestamp replaced by T, after checking the timestamp's form.
std::string withoutTimestamp(const std::string& body) {
    // The backslash before the last quote stops the raw string from ending there, since a closing
    // parenthesis followed by a quote is its terminator. In the pattern it still matches a plain
    // quote.
    static const std::regex stamp(R"("timestamp":"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)\")");
    EXPECT_TRUE(std::regex_search(body, stamp)) << body;
    return std::regex_replace(body, stamp, "\"timestamp\":\"T\"");
}

std::string currentMonth() {
    // The first seven characters are the year and month, as in "2025-03".
    return utcNowText().substr(0, 7);
}

TEST(WebhookTest, SendsTheSignedTestBodyOfTheFirstEvent) {
    TestApp app;
    auto user = app.createUser("ann");
    Receiver receiver;
    // The leading space must be trimmed before the first event is chosen, so this subscription
    // gets a month.digest body although it also lists task.completed.
    auto digest = createHook(app, user, receiver.url("/d"), " month.digest,task.completed", "k1");
    auto task = createHook(app, user, receiver.url("/t"), "task.skipped,month.digest");
    for (const auto& hook : {digest, task}) {
        auto res = app.call("POST", "/api/webhooks/" + std::to_string(hook.ID) + "/test", {},
                            app.as(user));
        EXPECT_EQ(res.status, 200);
        // The status in the body is the receiver's answer, while the endpoint's own status is
        // checked above.
        EXPECT_EQ(res.body, "{\"ok\":true,\"status\":200}\n");
    }
    auto got = receiver.requests();
    ASSERT_EQ(got.size(), 2u);
    const std::string month = currentMonth();
    EXPECT_EQ(withoutTimestamp(got[0].body),
              R"({"event":"month.digest","month":")" + month +
                  R"(","task_count":1,"tasks":[{"id":0,"title":"Test webhook from Kelvra",)"
                  R"("type":"bill","amount":"42.00"}],"total_amount":"42.00","timestamp":"T"})");
    // The signature is computed over the bytes as received, real timestamp included, so the masked
    // copy cannot be used here.
    EXPECT_EQ(got[0].header("X-Kelvra-Signature"), expectedSignature("k1", got[0].body));
    EXPECT_EQ(withoutTimestamp(got[1].body),
              R"({"event":"task.skipped","task_id":0,"task_title":"Test webhook from Kelvra",)"
              R"("month":")" +
                  month + R"(","timestamp":"T"})");
    // The second subscription was stored without a secret, so its request carries no signature
    // header at all.
    EXPECT_FALSE(got[1].headers.has("X-Kelvra-Signature"));
    EXPECT_TRUE(auditRows(app).empty());
}

TEST(WebhookTest, ReportsHowTheReceiverAnswered) {
    TestApp app;
    auto user = app.createUser("ann");
    Receiver failing([](const http::Request&, http::Response& res) { res.writeHeader(500); });
    const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
    struct Case {
        std::string url;
        std::string answer;
    };
    // The endpoint answers 200 in all three cases and puts the outcome in the body: a status when
    // the receiver replied, an error text when none did. The last URL has a port but no host, so
    // it fails as invalid before any connection.
    const Case cases[] = {
        {failing.url(), "{\"ok\":false,\"status\":500}\n"},
        {closed, boost::json::serialize(boost::json::object{
                     {"error", "Post \"" + closed + "\": connection refused"}, {"ok", false}}) +
                     "\n"},
        {"http://:80/", "{\"error\":\"invalid URL: no host part in the URL\",\"ok\":false}\n"},
    };
    for (const Case& c : cases) {
        auto hook = createHook(app, user, c.url, "task.completed");
        auto res = app.call("POST", "/api/webhooks/" + std::to_string(hook.ID) + "/test", {},
                            app.as(user));
        EXPECT_EQ(res.status, 200) << c.url;
        EXPECT_EQ(res.body, c.answer) << c.url;
    }
}

TEST(WebhookTest, RefusesBadIdsAndOtherUsersSubscriptions) {
    TestApp app;
    auto ann = app.createUser("ann");
    auto bob = app.createUser("bob");
    Receiver receiver;
    auto bobs = createHook(app, bob, receiver.url(), "task.completed");
    struct Case {
        std::string id;
        int status;
        std::string error;
    };
    // Bob's existing subscription and the made-up id 424242 must give Ann the same answer.
    for (const Case& c :
         {Case{"x1", 400, "invalid id"}, Case{std::to_string(bobs.ID), 404, "webhook not found"},
          Case{"424242", 404, "webhook not found"}}) {
        auto res = app.call("POST", "/api/webhooks/" + c.id + "/test", {}, app.as(ann));
        EXPECT_EQ(res.status, c.status) << c.id;
        EXPECT_EQ(res.body, "{\"error\":\"" + c.error + "\"}\n") << c.id;
    }
    // The refusal has to come before delivery: nothing may reach Bob's receiver.
    EXPECT_TRUE(receiver.requests().empty());
}

TEST(FireWebhooks, DeliversOneEncodingToEveryMatchingSubscriptionOfTheUser) {
    TestApp app;
    auto ann = app.createUser("ann");
    auto bob = app.createUser("bob");
    Receiver receiver([](const http::Request& req, http::Response& res) {
        res.writeHeader(req.path == "/fails" ? 500 : 200);
    });
    // Three of the six subscriptions match. The event may stand anywhere in the list, but names
    // are compared whole, so "task.completed.x" does not count, and Bob's belongs to another user.
    auto a = createHook(app, ann, receiver.url("/a"), "task.completed,month.digest", "one");
    auto b = createHook(app, ann, receiver.url("/b"), "month.digest,task.completed", "two");
    createHook(app, ann, receiver.url("/uncompleted"), "task.uncompleted");
    createHook(app, ann, receiver.url("/longer"), "task.completed.x,month.digest");
    createHook(app, bob, receiver.url("/bob"), "task.completed");
    auto failing = createHook(app, ann, receiver.url("/fails"), "task.completed");

    ::testing::internal::CaptureStderr();
    webhooks::FireWebhooks(app.deliveries(), app.background(), app.db(), ann.ID, "task.completed",
                           42, "Rent & <co>", "2025-03");
    // Deliveries go through app.background(), so the app is settled before the capture ends and
    // the requests are read. Otherwise log lines or requests could still be on their way.
    app.settle();
    const std::string log = ::testing::internal::GetCapturedStderr();

    auto got = receiver.requests();
    // Looked up by path because the arrival order is not fixed. The map would merge repeated
    // deliveries, so the total is checked on the list: three requests over three different paths
    // means one each.
    std::map<std::string, ReceivedRequest> byPath;
    for (auto& request : got)
        byPath[request.path] = request;
    ASSERT_EQ(got.size(), 3u);
    ASSERT_EQ(byPath.count("/a") + byPath.count("/b") + byPath.count("/fails"), 3u);
    const std::string body = byPath["/a"].body;
    EXPECT_EQ(withoutTimestamp(body),
              R"({"event":"task.completed","task_id":42,"task_title":"Rent \u0026 \u003cco\u003e",)"
              R"("month":"2025-03","timestamp":"T"})");
    // Both bodies match down to the timestamp, so the event is encoded once for all receivers.
    // Only the signatures differ, each made with its subscription's own secret.
    EXPECT_EQ(byPath["/b"].body, body);
    EXPECT_EQ(byPath["/a"].header("X-Kelvra-Signature"), expectedSignature("one", body));
    EXPECT_EQ(byPath["/b"].header("X-Kelvra-Signature"), expectedSignature("two", body));
    EXPECT_NE(log.find("FireWebhooks(" + std::to_string(failing.ID) + "): remote returned 500\n"),
              std::string::npos)
        << log;
    // Successful deliveries must not be logged, only the one answered with 500.
    EXPECT_EQ(log.find("FireWebhooks(" + std::to_string(a.ID) + ")"), std::string::npos);
    EXPECT_EQ(log.find("FireWebhooks(" + std::to_string(b.ID) + ")"), std::string::npos);
}

TEST(FireWebhooks, SkippedEventAndUnreachableReceiverAreLogged) {
    TestApp app;
    auto ann = app.createUser("ann");
    Receiver receiver;
    createHook(app, ann, receiver.url("/skip"), "task.skipped");
    // Nothing listens on this port, so the connection is refused instead of answered with an error
    // status.
    const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
    auto gone = createHook(app, ann, closed, "task.skipped");

    ::testing::internal::CaptureStderr();
    webhooks::FireWebhooks(app.deliveries(), app.background(), app.db(), ann.ID, "task.skipped", 7,
                           "Gym", "2025-04");
    app.settle();
    const std::string log = ::testing::internal::GetCapturedStderr();

    // The failed delivery to the closed port must not keep the other subscription from getting its
    // request.
    auto got = receiver.requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(withoutTimestamp(got[0].body),
              R"({"event":"task.skipped","task_id":7,"task_title":"Gym","month":"2025-04",)"
              R"("timestamp":"T"})");
    // A delivery that gets no answer is logged with "deliver:" and the transport error, unlike the
    // "remote returned 500" line for a receiver that did reply.
    EXPECT_NE(log.find("FireWebhooks(" + std::to_string(gone.ID) + "): deliver: Post \"" + closed +
                       "\": connection refused\n"),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace kelvra::test
