/*
 * Checks reading and updating one user's settings through the HTTP interface of a TestApp.
 * GoogleTest builds a new fixture for each test, so the user starts with nothing stored and the
 * defaults are the baseline. Most answers are compared as whole strings, so key order, escaping
 * and the closing newline count too. Two tests go around the API and work on the database
 * directly, to plant rows or to make an insert fail, and then read the result back through the
 * API.
 */
#include <gtest/gtest.h>

#include <string>

#include "api/csv_write_refusal.h"
#include "support/test_app.h"

namespace kelvra::test {
namespace {

// Keys stand in alphabetical order and values are strings throughout, even the month number and
// the boolean. The escaped bytes are the euro sign in UTF-8.
const std::string kDefaults =
    "{\"color_mode\":\"system\",\"completed_last\":\"false\",\"currency\":\"\xE2\x82\xAC\","
    "\"date_format\":\"long\",\"fiscal_year_start\":\"1\",\"number_format\":\"en\","
    "\"task_sort\":\"type\"}\n";

// The message is inserted without escaping, so it must not contain quotes or backslashes.
std::string errorBody(const std::string& message) {
    return "{\"error\":\"" + message + "\"}\n";
}

class SettingsApi : public ::testing::Test {
  protected:
    TestApp app;
    // Needs app, which is declared first and therefore initialised first.
    db::User user = app.createUser("alice");

    HttpResponse get() { return app.call("GET", "/api/settings", {}, app.as(user)); }
    HttpResponse put(std::string_view body) {
        return app.call("PUT", "/api/settings", body, app.as(user));
    }
};

TEST_F(SettingsApi, NewUserSeesTheDefaultsSortedByKey) {
    auto res = get();
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.header("Content-Type"), "application/json");
    EXPECT_EQ(res.body, kDefaults);
}

TEST_F(SettingsApi, RefusedUpdatesAnswerTheFirstFailedCheckAndStoreNothing) {
    // The literal is split because a hex escape takes every hex digit that follows: written as one
    // piece, the 12 would become part of the escape for the last byte of the dash.
    const std::string fiscal =
        "fiscal_year_start must be 1\xE2\x80\x93"
        "12";
    struct Case {
        std::string body;
        std::string message;
    };
    // The currency limit counts bytes: eleven ASCII letters are too long, and so are four euro
    // signs, 4 x 3 = 12 bytes. An unknown key still needs a string value. The 5000-letter currency
    // is reported as an invalid body, so the body fails before the symbol length is looked at.
    const Case cases[] = {
        {R"({"currency":"ABCDEFGHIJK"})", "currency symbol too long"},
        {"{\"currency\":\"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\"}",
         "currency symbol too long"},
        {R"({"date_format":"ISO"})", "date_format must be one of: long, short, numeric, iso"},
        {R"({"color_mode":"Dark"})", "color_mode must be one of: system, light, dark"},
        {R"({"task_sort":""})", "task_sort must be one of: type, name, default"},
        {R"({"completed_last":"True"})", "completed_last must be true or false"},
        {R"({"fiscal_year_start":"0"})", fiscal},
        {R"({"fiscal_year_start":"13"})", fiscal},
        {R"({"fiscal_year_start":"abc"})", fiscal},
        {R"({"fiscal_year_start":" 5"})", fiscal},
        {R"({"number_format":"de"})", "number_format must be one of: en, eu"},
        // The earlier check wins, and the valid currency of the same request is not kept.
        {R"({"number_format":"x","currency":"$","date_format":"x"})",
         "date_format must be one of: long, short, numeric, iso"},
        {R"({"completed_last":true})", "invalid body"},
        {R"({"theme":1})", "invalid body"},
        {R"({"currency":{}})", "invalid body"},
        {R"(["currency"])", "invalid body"},
        {R"("x")", "invalid body"},
        {R"({"currency":"$")", "invalid body"},
        {"", "invalid body"},
        {"{\"currency\":\"" + std::string(5000, 'x') + "\"}", "invalid body"},
    };
    for (const Case& c : cases) {
        auto res = put(c.body);
        EXPECT_EQ(res.status, 400) << c.body.substr(0, 80);
        EXPECT_EQ(res.body, errorBody(c.message)) << c.body.substr(0, 80);
    }
    // One read after the loop is enough, since a value kept from any of the refused requests would
    // still show here.
    EXPECT_EQ(get().body, kDefaults);
}

TEST_F(SettingsApi, AcceptedUpdatesAreNormalisedStoredAndMerged) {
    // The 5000 spaces come after the closing brace. Reading stops at that brace, so they do not
    // count towards the size that makes a body invalid.
    auto res =
        put(R"({"currency":"  CHF  ","fiscal_year_start":"07","completed_last":"true",)"
            R"("date_format":"iso","color_mode":"dark","task_sort":"name","number_format":"eu",)"
            R"("theme":"neon"} trailing bytes are not read)" +
            std::string(5000, ' '));
    // The currency loses its outer spaces, 07 becomes 7, and the unknown theme is dropped without
    // an error.
    const std::string stored =
        "{\"color_mode\":\"dark\",\"completed_last\":\"true\",\"currency\":\"CHF\","
        "\"date_format\":\"iso\",\"fiscal_year_start\":\"7\",\"number_format\":\"eu\","
        "\"task_sort\":\"name\"}\n";
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, stored);
    EXPECT_EQ(get().body, stored);

    // Keys not named keep their values; an empty currency reads back as the default; a null
    // member is the empty text; "+5" is written back in plain decimal.
    res = put(R"({"currency":null,"fiscal_year_start":"+5"})");
    EXPECT_EQ(res.status, 200);
    EXPECT_NE(res.body.find("\"currency\":\"\xE2\x82\xAC\""), std::string::npos) << res.body;
    EXPECT_NE(res.body.find("\"fiscal_year_start\":\"5\""), std::string::npos) << res.body;
    EXPECT_NE(res.body.find("\"date_format\":\"iso\""), std::string::npos) << res.body;

    for (std::string_view noChange : {"{}", "null"}) {
        auto same = put(noChange);
        EXPECT_EQ(same.status, 200) << noChange;
        EXPECT_EQ(same.body, get().body) << noChange;
    }
    // Asks the table itself whether the ignored key was stored.
    auto count = app.db().queryRow("SELECT COUNT(*) FROM settings WHERE key = 'theme'");
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(count->int64(0), 0);

    auto other = app.createUser("bob");
    EXPECT_EQ(app.call("GET", "/api/settings", {}, app.as(other)).body, kDefaults);
}

TEST_F(SettingsApi, StoredKeysWithoutDefaultsAreShownUnlessEmpty) {
    // Planted by SQL because the API drops keys it does not know.
    auto added = app.db().exec(app.db().q("INSERT INTO settings (user_id, key, value) VALUES "
                                          "(?, 'legacy', 'kept'), (?, 'blank', '')"),
                               {user.ID, user.ID});
    ASSERT_TRUE(added.has_value()) << added.error().message;
    auto res = get();
    EXPECT_NE(res.body.find("\"legacy\":\"kept\""), std::string::npos) << res.body;
    EXPECT_EQ(res.body.find("blank"), std::string::npos) << res.body;
}

TEST_F(SettingsApi, AFailedSaveKeepsNoneOfTheRequest) {
    // Makes the insert of the number_format row fail, while other keys can still be written.
    refuseInserts(app.db(), "settings", "key", "number_format");
    // currency sorts before number_format, so it is written before the refused row.
    auto res = put(R"({"currency":"$","number_format":"eu"})");
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.body, errorBody("failed to save settings"));
    // The currency written before the failure must be gone as well, which holds only if the whole
    // request is undone together.
    EXPECT_EQ(get().body, kDefaults);
}

}  // namespace
}  // namespace kelvra::test
