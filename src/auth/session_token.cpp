/*
 * Creates and checks session tokens and the cookies that carry them. A token is base64url claims
 * JSON, a dot, and a base64url HMAC-SHA256 of the encoded part. newSession builds it and
 * parseSession undoes it in a strict order: size, signature, decoding, expiry. No session is
 * stored on the server, so whoever holds the secret can check a token, and changing the secret
 * ends every session.
 */
#include "auth/session_token.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <limits>

#include "util/crypto.h"

namespace kelvra::auth {

namespace {

// Gives for example {"uid":7,"adm":true,"exp":1000}. Only numbers and booleans go in, so nothing
// needs escaping.
std::string claimsJson(const SessionClaims& claims) {
    return "{\"uid\":" + std::to_string(claims.UserID) +
           ",\"adm\":" + (claims.IsAdmin ? "true" : "false") +
           ",\"exp\":" + std::to_string(claims.Expires) + "}";
}

// Signs the encoded text, not the JSON, so a token can be checked before anything in it is
// decoded.
std::string signature(std::string_view payload, std::string_view secret) {
    return crypto::base64UrlEncode(crypto::hmacSha256(secret, payload));
}

// Integer members take JSON integers in the signed 64-bit range only; null leaves them zero.
bool readInteger(const boost::json::value& v, std::int64_t& out) {
    if (v.is_null())
        return true;
    if (v.is_int64()) {
        out = v.get_int64();
        return true;
    }
    // For values held as unsigned: 9223372036854775807 still fits, while 9223372036854775808 is
    // refused, not wrapped to a negative number.
    if (v.is_uint64() && v.get_uint64() <= std::numeric_limits<std::int64_t>::max()) {
        out = static_cast<std::int64_t>(v.get_uint64());
        return true;
    }
    return false;
}

bool readBoolean(const boost::json::value& v, bool& out) {
    if (v.is_null())
        return true;
    if (!v.is_bool())
        return false;
    out = v.get_bool();
    return true;
}

std::optional<SessionClaims> decodeClaims(std::string_view json) {
    // With an error code, malformed JSON is reported here and does not throw.
    boost::system::error_code ec;
    boost::json::value doc = boost::json::parse(json, ec);
    if (ec || !doc.is_object())
        return std::nullopt;
    SessionClaims claims;
    // Unknown members are ignored and absent ones keep their defaults; a known member of the wrong
    // type rejects the whole token.
    for (const auto& member : doc.get_object()) {
        const std::string_view name = member.key();
        bool ok = true;
        if (name == "uid") {
            ok = readInteger(member.value(), claims.UserID);
        } else if (name == "adm") {
            ok = readBoolean(member.value(), claims.IsAdmin);
        } else if (name == "exp") {
            ok = readInteger(member.value(), claims.Expires);
        }
        if (!ok)
            return std::nullopt;
    }
    return claims;
}

// A Max-Age of 0 tells the browser to delete the cookie; the clearing cookie relies on this.
std::string cookie(std::string_view value, std::int64_t maxAge, bool secure) {
    return std::string(kSessionCookieName) + "=" + std::string(value) +
           "; Path=/; Max-Age=" + std::to_string(maxAge) + "; HttpOnly" +
           (secure ? "; Secure" : "") + "; SameSite=Strict";
}

}  // namespace

std::string newSession(const SessionClaims& claims, std::string_view secret) {
    std::string payload = crypto::base64UrlEncode(claimsJson(claims));
    return payload + "." + signature(payload, secret);
}

std::optional<SessionClaims> parseSession(std::string_view token, std::string_view secret,
                                          std::int64_t now) {
    // Bounds the input before any hashing is done on it.
    if (token.size() > kMaxSessionTokenBytes)
        return std::nullopt;
    // The base64url alphabet has no dot, so a token from newSession contains exactly one.
    auto dot = token.rfind('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    std::string_view payload = token.substr(0, dot);
    // Must precede decoding, so that only text signed with this secret reaches the JSON parser.
    // The constant-time comparison does not reveal through timing how much of a signature matched.
    if (!crypto::constantTimeEqual(signature(payload, secret), token.substr(dot + 1))) {
        return std::nullopt;
    }
    auto json = crypto::base64UrlDecode(payload);
    if (!json)
        return std::nullopt;
    auto claims = decodeClaims(*json);
    // The expiry second itself still counts: with Expires 1000, the token passes at 1000 and fails
    // at 1001.
    if (!claims || claims->Expires < now)
        return std::nullopt;
    return claims;
}

std::string sessionCookie(std::string_view token, bool secure) {
    return cookie(token, kSessionLifetimeSeconds, secure);
}

// Uses the same name and path as the session cookie; the browser would otherwise treat it as a
// different cookie and keep the old one.
std::string clearingCookie(bool secure) {
    return cookie("", 0, secure);
}

void setSession(http::Response& response, const SessionClaims& claims, std::string_view secret,
                bool secure) {
    response.headers.add("Set-Cookie", sessionCookie(newSession(claims, secret), secure));
}

void clearSession(http::Response& response, bool secure) {
    response.headers.add("Set-Cookie", clearingCookie(secure));
}

}  // namespace kelvra::auth
