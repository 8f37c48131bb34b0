/*
 * Pins down the text of session tokens and cookies, and which tokens parseSession accepts. A token
 * is a base64url payload, a dot and a base64url HMAC-SHA-256 of the encoded payload. Altered
 * tokens test the signature check, while signedToken and signedJson sign arbitrary payloads
 * correctly so that a refusal must come from a later check. Time is passed in as a number of
 * seconds, so no test depends on the clock.
 */
#include "auth/session_token.h"

#include <gtest/gtest.h>

#include <string>

#include "util/crypto.h"

namespace kelvra::auth {
namespace {

constexpr std::string_view kSecret = "test-secret";
constexpr std::int64_t kExpires = 1700000000;
// In order: uid, adm and exp, as the layout test below shows.
const SessionClaims kClaims{42, true, kExpires};

// A token signed correctly over any payload text, to reach the checks behind the signature.
std::string signedToken(std::string_view payloadText) {
    // The signature covers the payload text as it stands in the token, not the JSON decoded from
    // it.
    return std::string(payloadText) + "." +
           crypto::base64UrlEncode(crypto::hmacSha256(kSecret, payloadText));
}

std::string signedJson(std::string_view json) {
    return signedToken(crypto::base64UrlEncode(json));
}

TEST(SessionToken, EncodesTheDocumentedLayout) {
    // Expected value computed with independent command-line tools.
    EXPECT_EQ(newSession(kClaims, kSecret),
              "eyJ1aWQiOjQyLCJhZG0iOnRydWUsImV4cCI6MTcwMDAwMDAwMH0."
              "VBnrCRTcgb5reCtfGJY_IuigK0tUjlLapUf9-ASHr_0");

    std::string token = newSession({-7, false, -1}, kSecret);
    std::string payload = token.substr(0, token.find('.'));
    EXPECT_EQ(crypto::base64UrlDecode(payload), R"({"uid":-7,"adm":false,"exp":-1})");
    // An HMAC-SHA-256 is 32 bytes, or 256 bits; at 6 bits a character that takes 43 characters
    // without padding. The 1 subtracted is the dot.
    EXPECT_EQ(token.size() - payload.size() - 1, 43u);
}

TEST(SessionToken, ValidUntilTheEndOfItsExpirySecond) {
    std::string token = newSession(kClaims, kSecret);
    // The expiry second itself still counts: 1700000000 is accepted and 1700000001 is not.
    EXPECT_EQ(parseSession(token, kSecret, kExpires - 3600), kClaims);
    EXPECT_EQ(parseSession(token, kSecret, kExpires), kClaims);
    EXPECT_FALSE(parseSession(token, kSecret, kExpires + 1));
}

TEST(SessionToken, RefusesAlteredOrForeignTokens) {
    const std::string token = newSession(kClaims, kSecret);
    const auto dot = token.find('.');
    // Swaps in a character that surely differs, 'B' for an 'A' and 'A' for anything else. Both
    // belong to the base64url alphabet, so the token stays decodable and only its content changes.
    auto changedAt = [&](std::size_t i) {
        std::string t = token;
        t[i] = t[i] == 'A' ? 'B' : 'A';
        return t;
    };
    struct Case {
        const char* what;
        std::string token;
    };
    // The oversized token carries a correct signature and an extra member that would otherwise be
    // ignored, so its length is what must get it refused. Its padding alone is
    // kMaxSessionTokenBytes long.
    const Case cases[] = {
        {"payload character changed", changedAt(3)},
        {"signature character changed", changedAt(dot + 5)},
        {"signature truncated", token.substr(0, token.size() - 1)},
        {"signature only", token.substr(dot + 1)},
        {"no dot", token.substr(0, dot) + token.substr(dot + 1)},
        {"extra dot at the end", token + "."},
        {"empty", ""},
        {"signature padded", token + "="},
        {"signed by another secret", newSession(kClaims, "other-secret")},
        {"oversized", signedJson(R"({"uid":42,"adm":true,"exp":1700000000,"pad":")" +
                                 std::string(kMaxSessionTokenBytes, 'x') + "\"}")},
    };
    for (const auto& c : cases) {
        // The unaltered token is still accepted at this second, so expiry cannot be what refuses
        // these.
        EXPECT_FALSE(parseSession(c.token, kSecret, kExpires)) << c.what;
    }
}

TEST(SessionToken, SignedButMalformedPayloadsAreRefused) {
    const std::string valid = R"({"uid":42,"adm":true,"exp":1700000000})";
    const std::string payload = crypto::base64UrlEncode(valid);
    struct Case {
        const char* what;
        std::string token;
    };
    // The valid JSON is 38 bytes, which leaves a remainder of 2 when divided by 3, so plain base64
    // ends it with one '='. The "~~~" variant is 48 bytes and needs no padding, but its encoding
    // contains a '+', which base64url writes as '-'; that case therefore tests the alphabet alone.
    const Case cases[] = {
        // These two would yield usable claims under a lenient base64 decoder.
        {"padded base64", signedToken(crypto::base64Encode(valid))},
        {"standard alphabet",
         signedToken(crypto::base64Encode(R"({"uid":42,"adm":true,"exp":1700000000,"x":"~~~"})"))},
        {"dot inside the payload", signedToken(payload + "." + payload)},
        {"not JSON", signedJson("uid=42")},
        {"JSON array", signedJson("[42,true,1700000000]")},
        {"trailing text", signedJson(valid + "x")},
        {"uid as text", signedJson(R"({"uid":"42","adm":true,"exp":1700000000})")},
        {"uid fractional", signedJson(R"({"uid":42.5,"adm":true,"exp":1700000000})")},
        {"uid beyond 64 bits", signedJson(R"({"uid":9223372036854775808,"exp":1700000000})")},
        {"adm as number", signedJson(R"({"uid":42,"adm":1,"exp":1700000000})")},
        {"exp as text", signedJson(R"({"uid":42,"adm":true,"exp":"1700000000"})")},
        {"exp in exponent form", signedJson(R"({"uid":42,"adm":true,"exp":1.7e9})")},
    };
    for (const auto& c : cases) {
        // Time 0 lies before the expiry used in these payloads, so a refusal is due to the form of
        // the payload.
        EXPECT_FALSE(parseSession(c.token, kSecret, 0)) << c.what;
    }
}

TEST(SessionToken, UnknownMembersIgnoredMissingAndNullOnesZero) {
    struct Case {
        const char* json;
        SessionClaims expected;
    };
    // The uid here is the largest signed 64-bit value; one more is refused in the test above.
    // Member order and blanks around the object make no difference.
    const Case cases[] = {
        {R"({"exp":1700000000,"role":"root","adm":true,"uid":9})", {9, true, kExpires}},
        {R"({"exp":1700000000})", {0, false, kExpires}},
        {R"( {"uid":null,"adm":null,"exp":1700000000} )", {0, false, kExpires}},
        {R"({"uid":9223372036854775807,"exp":1700000000})", {INT64_MAX, false, kExpires}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseSession(signedJson(c.json), kSecret, kExpires), c.expected) << c.json;
    }
    EXPECT_FALSE(parseSession(signedJson(R"({"uid":9})"), kSecret, 1));  // expiry 0 passed
}

TEST(SessionCookie, AttributeTexts) {
    EXPECT_EQ(sessionCookie("tok.sig", false),
              "_kelvra=tok.sig; Path=/; Max-Age=86400; HttpOnly; SameSite=Strict");
    EXPECT_EQ(sessionCookie("tok.sig", true),
              "_kelvra=tok.sig; Path=/; Max-Age=86400; HttpOnly; Secure; SameSite=Strict");
    // Max-Age=0 makes the browser drop the cookie. Name and path must equal those of
    // sessionCookie, because browsers use them to find the cookie to replace.
    EXPECT_EQ(clearingCookie(false), "_kelvra=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
    EXPECT_EQ(clearingCookie(true),
              "_kelvra=; Path=/; Max-Age=0; HttpOnly; Secure; SameSite=Strict");
}

TEST(SessionCookie, SetAndClearAddOneHeaderEach) {
    http::Response response;
    // The two calls use different `secure` flags, so each header can be told from the other and
    // the order is checked too.
    setSession(response, kClaims, kSecret, true);
    clearSession(response, false);
    auto cookies = response.headers.values("Set-Cookie");
    // Stops the test on a wrong count, since the lines below index into the list.
    ASSERT_EQ(cookies.size(), 2u);
    EXPECT_EQ(cookies[0], sessionCookie(newSession(kClaims, kSecret), true));
    EXPECT_EQ(cookies[1], clearingCookie(false));
}

}  // namespace
}  // namespace kelvra::auth
