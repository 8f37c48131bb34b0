#pragma once
// Stateless session tokens and the session cookie. A token is base64url(claims JSON) "."
// base64url(HMAC-SHA256(secret, that base64url text)), both without padding; it is valid while
// its signature verifies with the current secret and its expiry second has not passed. All
// functions are pure apart from the response they are given, and thread-safe.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/types.h"
#include "util/time.h"

namespace kelvra::auth {

// The identity of a request and the content of a session token.
struct SessionClaims {
    std::int64_t UserID = 0;
    bool IsAdmin = false;
    std::int64_t Expires = 0;  // Unix seconds; the token is accepted during this second

    bool operator==(const SessionClaims&) const = default;
};

inline constexpr std::string_view kSessionCookieName = "_kelvra";
inline constexpr std::int64_t kSessionLifetimeSeconds = 24 * 60 * 60;
// Longer cookie values are refused unread; real tokens are about 110 bytes.
inline constexpr std::size_t kMaxSessionTokenBytes = 4096;

// The token for the claims. The JSON is {"uid":N,"adm":B,"exp":N} with no blanks.
std::string newSession(const SessionClaims& claims, std::string_view secret);

// The claims of a token signed with the secret whose expiry is not before `now`; nothing for a
// token that is oversized, unsigned, forged, signed with another secret, not strict base64url, not
// a JSON object with integer uid/exp and boolean adm members (others ignored, missing or null
// ones zero), or expired.
std::optional<SessionClaims> parseSession(std::string_view token, std::string_view secret,
                                          std::int64_t now = unixNow());

// Set-Cookie values: the session cookie holding the token (24 hours), and the one that makes the
// browser drop it. Secure is added only when secure cookies are configured.
std::string sessionCookie(std::string_view token, bool secure);
std::string clearingCookie(bool secure);

// Add the session cookie for the claims, or the clearing cookie, to the response.
void setSession(http::Response& response, const SessionClaims& claims, std::string_view secret,
                bool secure);
void clearSession(http::Response& response, bool secure);

}  // namespace kelvra::auth
