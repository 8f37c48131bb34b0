// Task endpoints: body validation and its order, the JSON form with metadata as sent, the month
// list, archive and unarchive, id parsing and updates.
#include <string>

#include "tasks_test_fixture.h"

namespace kelvra::test {
namespace {

TEST_F(TasksApiTest, BodyChecksRunInOrderWithExactMessages) {
    // One character over the limit of 200; the description below is likewise one over 5000.
    const std::string title201(201, 't');
    const std::string description5001(5001, 'd');
    // The two quotes count, so 4095 + 2 is one byte over the limit of 4096.
    const std::string bigMetadata = "\"" + std::string(4095, 'm') + "\"";  // 4097 bytes
    struct Case {
        std::string body;
        std::string message;
    };
    // Many bodies have two faults, and the message shows which check comes first: title,
    // description, type, metadata, the two dates, then interval. A body of null passes as an
    // object without members and fails on the title. In the white space case 4094 spaces, two
    // brackets and one digit make 4097 bytes.
    const Case cases[] = {
        {"", "invalid body"},
        {"[]", "invalid body"},
        {"\"title\"", "invalid body"},
        {R"({"title":"a")", "invalid body"},
        {R"({"title":5})", "invalid body"},
        {R"({"title":"a","interval":1.5})", "invalid body"},
        {R"({"title":"a","interval":"3"})", "invalid body"},
        {R"({"title":"a","start_date":202501})", "invalid body"},
        {"null", "title is required"},
        {R"({"title":"","type":"Bill"})", "title is required"},
        {R"({"title":")" + title201 + R"("})", "title must be 200 characters or fewer"},
        {R"({"title":"a","description":")" + description5001 + R"(","type":"Bill"})",
         "description must be 5000 characters or fewer"},
        {R"({"title":"a","type":"Bill","metadata":)" + bigMetadata + "}",
         "type must be one of: payment, subscription, bill, reminder, or empty"},
        {R"({"title":"a","metadata":)" + bigMetadata + R"(,"start_date":"2025-13"})",
         "metadata too large"},
        // Counted as sent: white space inside the value counts although it is not kept.
        {R"({"title":"a","metadata":[)" + std::string(4094, ' ') + "1]}", "metadata too large"},
        {R"({"title":"a","start_date":"2025-13","end_date":"x"})",
         "start_date must be YYYY-MM format"},
        {R"({"title":"a","start_date":"2025-1"})", "start_date must be YYYY-MM format"},
        {R"({"title":"a","end_date":"2025-00","interval":4})", "end_date must be YYYY-MM format"},
        {R"({"title":"a","interval":4})", "interval must be one of: 1, 2, 3, 6, 12"},
        {R"({"title":"a","interval":-1})", "interval must be one of: 1, 2, 3, 6, 12"},
    };
    for (const Case& c : cases) {
        auto res = call("POST", "/api/tasks", c.body);
        EXPECT_EQ(res.status, 400) << c.body.substr(0, 80);
        EXPECT_EQ(res.body, errorBody(c.message)) << c.body.substr(0, 80);
    }
    // One count after the loop covers every refused body.
    EXPECT_EQ(countRows("tasks"), 0);
}

TEST_F(TasksApiTest, AcceptsBoundaryBodies) {
    // The title sits on the limit if bytes are counted and well below it if letters are.
    std::string title100Letters;
    for (int i = 0; i < 100; ++i)
        title100Letters += "\xC3\xA9";  // é: 200 bytes
    // Values at or just inside the limits, such as metadata of 4094 letters and two quotes, 4096
    // bytes. An end date before the start date is accepted, as are unknown members and a member
    // name in another letter case.
    const std::string bodies[] = {
        R"({"title":")" + std::string(200, 't') + R"("})",
        R"({"title":")" + title100Letters + R"("})",
        R"({"title":" "})",
        R"({"title":"a","description":")" + std::string(5000, 'd') + R"(","type":""})",
        R"({"title":"a","metadata":")" + std::string(4094, 'm') + R"("})",  // 4096 bytes
        R"({"title":"a","type":"reminder","start_date":"2025-06","end_date":"2025-01"})",
        R"({"title":"a","interval":12,"unknown":[1,2]} trailing bytes are not read)",
        R"({"Title":"case-insensitive member names"})",
    };
    for (const std::string& body : bodies) {
        auto res = call("POST", "/api/tasks", body);
        EXPECT_EQ(res.status, 201) << body.substr(0, 80) << " -> " << res.body;
    }
}

TEST_F(TasksApiTest, NestingIsBoundedOnlyByTheByteLimits) {
    // Depth counts the arrays around an empty object: nested(2) is [[{}]] and nested(n) has 2n + 2
    // bytes.
    const auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + "{}" + std::string(depth, ']');
    };
    // 2000 levels take 4002 bytes and the members around them 19, so the metadata has 4021 bytes
    // and stays within 4096.
    auto kept = call("POST", "/api/tasks",
                     R"({"title":"d","metadata":{"amount":"9","x":)" + nested(2000) + "}}");
    ASSERT_EQ(kept.status, 201) << kept.body.substr(0, 200);
    // The id is cut out of the text, as Boost.JSON by default refuses to parse more than 32
    // levels. The first colon follows the id member, and stoll stops at the comma after the
    // number.
    const std::string path = taskPath(std::stoll(kept.body.substr(kept.body.find(':') + 1)));
    EXPECT_NE(call("GET", path).body.find(R"("metadata":{"amount":"9","x":)" + nested(2000) + "}"),
              std::string::npos);

    // 200,002 bytes in a member that is not kept: they count against no metadata limit, and the
    // depth alone is no reason to refuse.
    auto unknown = call("POST", "/api/tasks", R"({"title":"u","unknown":)" + nested(100'000) + "}");
    EXPECT_EQ(unknown.status, 201) << unknown.body;
    // The same value as metadata is refused for its size, with the message for size and not for an
    // invalid body.
    auto tooLarge =
        call("POST", "/api/tasks", R"({"title":"m","metadata":)" + nested(100'000) + "}");
    EXPECT_EQ(tooLarge.status, 400);
    EXPECT_EQ(tooLarge.body, "{\"error\":\"metadata too large\"}\n");
}

TEST_F(TasksApiTest, TaskJsonKeepsMetadataAsSent) {
    struct Case {
        std::string sent;
        std::string written;
    };
    const Case cases[] = {
        {R"({ "amount" : "1.50", "n" : 1.50, "e": 2.0E3 })",
         R"({"amount":"1.50","n":1.50,"e":2.0E3})"},
        {R"({"s":"\u00e9 é <b>&amp;","esc":"a\/b\n"})",
         R"({"s":"\u00e9 é \u003cb\u003e\u0026amp;","esc":"a\/b\n"})"},
        {R"({"nested":{"list":[1, {"deep":[true,false,null]}],"k":{}}})",
         R"({"nested":{"list":[1,{"deep":[true,false,null]}],"k":{}}})"},
        {"null", "null"},
        {R"("just a string")", R"("just a string")"},
        {"[ ]", "[]"},
        {"-0.000", "-0.000"},
    };
    for (const Case& c : cases) {
        auto created = call("POST", "/api/tasks", R"({"title":"m","metadata":)" + c.sent + "}");
        ASSERT_EQ(created.status, 201) << c.sent << " -> " << created.body;
        const std::int64_t id = idOf(created.body);
        // The time is not known beforehand, so it is taken from the answer to complete the
        // expected text.
        const std::string createdAt =
            boost::json::parse(created.body).as_object().at("created_at").as_string().c_str();
        // Built by hand, not parsed, so that the order of the members is checked too. It also
        // shows the values of members that were not sent, empty texts and an interval of 1, and
        // that an active task has no archived_at.
        const std::string expected = "{\"id\":" + std::to_string(id) +
                                     R"(,"title":"m","description":"","type":"","metadata":)" +
                                     c.written + R"(,"created_at":")" + createdAt +
                                     R"(","start_date":"","end_date":"","user_id":)" +
                                     std::to_string(user.ID) + R"(,"interval":1})" + "\n";
        EXPECT_EQ(created.body, expected) << c.sent;
        // Reading from the database must give the same bytes as the answer to the creation.
        EXPECT_EQ(call("GET", taskPath(id)).body, expected) << c.sent;
    }
}

TEST_F(TasksApiTest, MonthListArchiveAndUnarchive) {
    // Starting in 2025-01 with an interval of 3, it falls due in 01, 04 and 07: listed for April
    // below, but not for March.
    const auto quarterly =
        createTask(R"({"title":"q","start_date":"2025-01","interval":3,"type":"bill"})");
    const auto monthly = createTask(R"({"title":"m","start_date":"2025-02"})");
    createTask(R"({"title":"ended","start_date":"2024-01","end_date":"2024-12"})");

    EXPECT_EQ(idsOf(call("GET", "/api/tasks?month=2025-04").body),
              (std::vector<std::int64_t>{quarterly, monthly}));
    // The versioned path gives the same list as the plain one.
    EXPECT_EQ(idsOf(call("GET", "/api/v1/tasks?month=2025-03").body),
              (std::vector<std::int64_t>{monthly}));
    // Earlier than every start date. An empty month is an empty array with status 200, not an
    // error.
    auto none = call("GET", "/api/tasks?month=2023-01");
    EXPECT_EQ(none.status, 200);
    EXPECT_EQ(none.body, "[]\n");

    auto archived = call("PATCH", taskPath(monthly) + "/archive");
    EXPECT_EQ(archived.status, 204);
    EXPECT_EQ(archived.body, "");
    // An archived task leaves the month list, although April is one of its months.
    EXPECT_EQ(idsOf(call("GET", "/api/tasks?month=2025-04").body),
              (std::vector<std::int64_t>{quarterly}));
    auto archivedList = call("GET", "/api/tasks/archived");
    EXPECT_EQ(archivedList.status, 200);
    EXPECT_EQ(idsOf(archivedList.body), (std::vector<std::int64_t>{monthly}));
    auto read = boost::json::parse(call("GET", taskPath(monthly)).body).as_object();
    ASSERT_TRUE(read.contains("archived_at"));
    // Twenty characters fit a UTC time in whole seconds, such as 2025-01-01T00:00:00Z.
    EXPECT_EQ(read.at("archived_at").as_string().size(), 20u);

    EXPECT_EQ(call("PATCH", taskPath(monthly) + "/unarchive").status, 204);
    EXPECT_EQ(call("PATCH", taskPath(quarterly) + "/unarchive").status, 204);  // already active
    EXPECT_EQ(call("GET", "/api/tasks/archived").body, "[]\n");
    EXPECT_EQ(idsOf(call("GET", "/api/tasks?month=2025-04").body),
              (std::vector<std::int64_t>{quarterly, monthly}));
    // The member disappears after unarchiving; it does not stay behind as an empty text.
    EXPECT_FALSE(boost::json::parse(call("GET", taskPath(monthly)).body)
                     .as_object()
                     .contains("archived_at"));
}

TEST_F(TasksApiTest, MonthAndIdParametersAreChecked) {
    const auto id = createTask(R"({"title":"t"})");
    struct Case {
        std::string target;
        int status;
        std::string message;  // empty: a success
    };
    // An id must be a whole number that fits its type: twenty nines are too large and +-1 has two
    // signs. -1 and 0 are well-formed, so they are looked up and not found. One plus sign is
    // allowed, plain or encoded as %2B.
    const Case cases[] = {
        {"/api/tasks", 400, "month query param required (YYYY-MM)"},
        {"/api/tasks?month=", 400, "month query param required (YYYY-MM)"},
        {"/api/tasks?month=2025-13", 400, "month must be YYYY-MM format"},
        {"/api/tasks?month=2025-3", 400, "month must be YYYY-MM format"},
        {"/api/tasks/abc", 400, "invalid id"},
        {"/api/tasks/1.0", 400, "invalid id"},
        {"/api/tasks/99999999999999999999", 400, "invalid id"},
        {"/api/tasks/+-1", 400, "invalid id"},
        {"/api/tasks/-1", 404, "task not found"},
        {"/api/tasks/0", 404, "task not found"},
        {"/api/tasks/+" + std::to_string(id), 200, ""},
        {"/api/tasks/%2B" + std::to_string(id), 200, ""},
    };
    for (const Case& c : cases) {
        auto res = call("GET", c.target);
        EXPECT_EQ(res.status, c.status) << c.target;
        if (!c.message.empty())
            EXPECT_EQ(res.body, errorBody(c.message)) << c.target;
        else
            EXPECT_EQ(idOf(res.body), id) << c.target;
    }
    // The other methods check the id in the same way; with a valid body, only the id can be at
    // fault.
    for (const char* method : {"PUT", "DELETE"})
        EXPECT_EQ(call(method, "/api/tasks/x", R"({"title":"t"})").body, errorBody("invalid id"));
    for (const char* action : {"archive", "unarchive"})
        EXPECT_EQ(call("PATCH", std::string("/api/tasks/x/") + action).body,
                  errorBody("invalid id"));
}

TEST_F(TasksApiTest, UpdateReplacesEveryEditableField) {
    const auto id =
        createTask(R"({"title":"full","description":"d","type":"bill","metadata":{"amount":"10"},)"
                   R"("start_date":"2025-01","end_date":"2025-12","interval":6})");
    // One month without an amount and one with its own, to see how each fares when the task loses
    // its default of 10.
    sql("INSERT INTO completions (task_id, month, amount) VALUES (?, ?, ?)",
        {id, std::string("2025-01"), std::string("")});
    sql("INSERT INTO completions (task_id, month, amount) VALUES (?, ?, ?)",
        {id, std::string("2025-07"), std::string("11")});

    // The refused update comes first, so the successful one below starts from the full task.
    auto bad = call("PUT", taskPath(id), R"({"title":"x","interval":5})");
    EXPECT_EQ(bad.body, errorBody("interval must be one of: 1, 2, 3, 6, 12"));

    // Only the title is sent. An update replaces the task and does not merge, so every member left
    // out goes back to its default.
    auto updated = call("PUT", taskPath(id), R"({"title":"only"})");
    ASSERT_EQ(updated.status, 200) << updated.body;
    auto task = boost::json::parse(updated.body).as_object();
    EXPECT_EQ(task.at("title"), "only");
    EXPECT_EQ(task.at("description"), "");
    EXPECT_EQ(task.at("type"), "");
    // Metadata left out becomes an empty object, not null.
    EXPECT_EQ(task.at("metadata"), boost::json::object{});
    EXPECT_EQ(task.at("start_date"), "");
    EXPECT_EQ(task.at("end_date"), "");
    EXPECT_EQ(task.at("interval"), 1);
    EXPECT_EQ(task.at("user_id"), user.ID);
    // The removed default amount stays on the month recorded without one.
    EXPECT_EQ(column("SELECT amount FROM completions ORDER BY month"),
              (std::vector<std::string>{"10", "11"}));
}

}  // namespace
}  // namespace kelvra::test
