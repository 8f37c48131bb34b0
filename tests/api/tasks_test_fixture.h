#pragma once
// A signed-in user on a fresh service, with shortcuts for the task endpoints.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <string>
#include <vector>

#include "support/test_app.h"

namespace kelvra::test {

class TasksApiTest : public ::testing::Test {
  protected:
    HttpResponse call(std::string_view method, std::string_view target,
                      std::string_view body = {}) {
        return app.call(method, target, body, session);
    }

    // Creates a task through the API; returns its id (0 when refused).
    std::int64_t createTask(std::string_view body) {
        auto res = call("POST", "/api/tasks", body);
        EXPECT_EQ(res.status, 201) << body << " -> " << res.body;
        return res.status == 201 ? idOf(res.body) : 0;
    }

    static std::int64_t idOf(const std::string& body) {
        return boost::json::parse(body).as_object().at("id").as_int64();
    }

    static std::string taskPath(std::int64_t id) { return "/api/tasks/" + std::to_string(id); }

    static std::string errorBody(std::string_view message) {
        return "{\"error\":\"" + std::string(message) + "\"}\n";
    }

    // The ids of a JSON array of tasks, in order.
    static std::vector<std::int64_t> idsOf(const std::string& body) {
        std::vector<std::int64_t> ids;
        const boost::json::value list = boost::json::parse(body);
        for (const auto& task : list.as_array())
            ids.push_back(task.as_object().at("id").as_int64());
        return ids;
    }

    // Runs a statement ("?" placeholders) that the test needs to succeed.
    void sql(std::string_view statement, const db::Params& params = {}) {
        auto done = app.db().exec(app.db().q(statement), params);
        ASSERT_TRUE(done) << statement << ": " << done.error().message;
    }

    // The first column of every row as text.
    std::vector<std::string> column(std::string_view statement, const db::Params& params = {}) {
        auto rows = app.db().query(app.db().q(statement), params);
        EXPECT_TRUE(rows) << statement << ": " << (rows ? "" : rows.error().message);
        std::vector<std::string> values;
        for (const db::Row& row : rows.value_or(std::vector<db::Row>{}))
            values.push_back(row.text(0));
        return values;
    }

    std::int64_t countRows(std::string_view table) {
        return std::stoll(column("SELECT COUNT(*) FROM " + std::string(table)).at(0));
    }

    TestApp app;
    db::User user = app.createUser("alice");
    HeaderList session = app.as(user);
};

}  // namespace kelvra::test
