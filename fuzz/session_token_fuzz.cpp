// Fuzz target for session tokens. The first input byte picks what the rest is: a whole token, a
// claims text that is base64url-encoded and correctly signed, or a payload text signed as it
// is, so the claims decoder and the strict base64url check are reached, not only the signature
// check. Whatever is accepted must be unexpired, bound to the secret, carried in canonical
// base64url, and re-signable into a token that gives the same claims.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "auth/session_token.h"
#include "fuzz_seeds.h"
#include "util/crypto.h"

namespace {

using kelvra::fuzz::require;
namespace auth = kelvra::auth;
namespace crypto = kelvra::crypto;

constexpr std::string_view kSecret = "fuzz-secret-0123456789abcdef";
constexpr std::int64_t kNow = 1'700'000'000;

std::string signedToken(std::string_view payload) {
    return std::string(payload) + "." +
           crypto::base64UrlEncode(crypto::hmacSha256(kSecret, payload));
}

std::string tokenFor(std::string_view input) {
    if (input.empty())
        return "";
    const auto rest = input.substr(1);
    switch (static_cast<unsigned char>(input[0]) % 3) {
        case 0:
            return std::string(rest);
        case 1:
            return signedToken(crypto::base64UrlEncode(rest));
        default:
            return signedToken(rest);
    }
}

void checkAccepted(const std::string& token, const auth::SessionClaims& claims) {
    require(token.size() <= auth::kMaxSessionTokenBytes);
    require(claims.Expires >= kNow);
    require(!auth::parseSession(token, "another secret", kNow));
    if (claims.Expires < std::numeric_limits<std::int64_t>::max())
        require(!auth::parseSession(token, kSecret, claims.Expires + 1));

    const auto dot = token.rfind('.');
    require(dot != std::string::npos);
    const std::string_view payload(token.data(), dot);
    const auto json = crypto::base64UrlDecode(payload);
    require(json && crypto::base64UrlEncode(*json) == payload);

    std::string forged = token;
    forged.back() = forged.back() == 'A' ? 'B' : 'A';
    require(!auth::parseSession(forged, kSecret, kNow));

    const std::string again = auth::newSession(claims, kSecret);
    require(auth::parseSession(again, kSecret, kNow) == claims);
}

}  // namespace

namespace kelvra::fuzz {

Seeds seeds() {
    const auto token = [](std::int64_t uid, bool admin, std::int64_t expires) {
        return std::string(1, '\0').append(auth::newSession({uid, admin, expires}, kSecret));
    };
    return {{token(1, false, kNow), token(42, true, kNow + 86400),
             token(-5, false, 9'223'372'036'854'775'807), token(7, true, kNow - 1),
             "\x01{\"uid\":3,\"adm\":false,\"exp\":1700000100}",
             "\x01{\"exp\":17e8,\"uid\":null,\"adm\":true,\"x\":[1,{}]}",
             "\x01{\"uid\":18446744073709551615,\"exp\":1800000000}",
             "\x02"
             "eyJ1aWQiOjEsImFkbSI6dHJ1ZSwiZXhwIjoxODAwMDAwMDAwfQ",
             "\x02"
             "eyJleHAiOjE4MDAwMDAwMDB9"},
            {"{", "}", "\"uid\":", "\"adm\":", "\"exp\":", "true", "false", "1800000000", ".",
             "eyJ", "fQ", "=", "+/", "\xC3\xA9"}};
}

}  // namespace kelvra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string token = tokenFor(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto claims = auth::parseSession(token, kSecret, kNow);
    if (claims)
        checkAccepted(token, *claims);
    return 0;
}
