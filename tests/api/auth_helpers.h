#pragma once
// Shortcuts shared by the account tests: JSON answers, session cookies and API tokens.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <limits>
#include <string>

#include "support/test_app.h"

namespace kelvra::test {

inline boost::json::value parseJson(const std::string& body) {
    boost::system::error_code ec;
    auto value = boost::json::parse(body, ec);
    EXPECT_FALSE(ec) << body;
    return value;
}

// The text or integer a JSON member holds; a marker that matches nothing for another type.
inline std::string textOf(const boost::json::value& value) {
    return value.is_string() ? std::string(value.get_string())
                             : "<not a string: " + boost::json::serialize(value) + ">";
}
inline std::int64_t integerOf(const boost::json::value& value) {
    return value.is_int64() ? value.get_int64() : std::numeric_limits<std::int64_t>::min();
}

inline std::string errorBody(std::string_view message) {
    return "{\"error\":\"" + std::string(message) + "\"}\n";
}

inline const std::string kClearingCookie = "_kelvra=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict";
inline const std::string kSecureClearingCookie =
    "_kelvra=; Path=/; Max-Age=0; HttpOnly; Secure; SameSite=Strict";

inline AppOptions secureOptions(bool secure) {
    AppOptions options;
    options.secure = secure;
    return options;
}

// The Cookie header that sends back the session a response set.
inline HeaderList sessionOf(const HttpResponse& res) {
    std::string cookie = res.header("Set-Cookie").value_or("");
    EXPECT_TRUE(cookie.starts_with("_kelvra=")) << cookie;
    return {{"Cookie", cookie.substr(0, cookie.find(';'))}};
}

inline HeaderList bearer(const std::string& token) {
    return {{"Authorization", "Bearer " + token}};
}

inline HeaderList with(HeaderList headers, const HeaderList& more) {
    headers.insert(headers.end(), more.begin(), more.end());
    return headers;
}

// Creates an API token through the API and returns the whole create answer.
inline boost::json::object createToken(TestApp& app, const HeaderList& auth,
                                       const std::string& name = "script") {
    auto res = app.call("POST", "/api/auth/tokens", "{\"name\":\"" + name + "\"}", auth);
    EXPECT_EQ(res.status, 201) << res.body;
    auto value = parseJson(res.body);
    return value.is_object() ? value.as_object() : boost::json::object{};
}

inline std::string tokenText(const boost::json::object& created) {
    const auto* text = created.if_contains("plaintext");
    return text && text->is_string() ? std::string(text->as_string()) : std::string();
}

}  // namespace kelvra::test
