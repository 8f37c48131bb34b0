#include "util/crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <array>
#include <climits>
#include <cstdint>
#include <string>

namespace kelvra::crypto {

namespace {

const unsigned char* bytesOf(std::string_view s) {
    // OpenSSL treats a null key pointer specially; an empty view may carry one.
    static const unsigned char zeroByte = 0;
    return s.empty() ? &zeroByte : reinterpret_cast<const unsigned char*>(s.data());
}

constexpr std::string_view kBase64UrlAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The six bits each base64url character stands for; -1 for every other byte.
constexpr std::array<std::int8_t, 256> kBase64UrlValues = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (std::size_t i = 0; i < kBase64UrlAlphabet.size(); ++i)
        values[static_cast<unsigned char>(kBase64UrlAlphabet[i])] = static_cast<std::int8_t>(i);
    return values;
}();

// The HMAC-SHA256 context of one thread, keyed with the last key it was given. Fetching the
// algorithm and keying a fresh context were most of a session cookie check's cost, and nearly
// every MAC is made under the one session secret; a context re-initialised without a key keeps
// the key it has.
class KeyedMac {
  public:
    KeyedMac()
        : mac_(EVP_MAC_fetch(nullptr, "HMAC", nullptr)),
          ctx_(mac_ != nullptr ? EVP_MAC_CTX_new(mac_) : nullptr) {}
    KeyedMac(const KeyedMac&) = delete;
    KeyedMac& operator=(const KeyedMac&) = delete;
    ~KeyedMac() {
        EVP_MAC_CTX_free(ctx_);
        EVP_MAC_free(mac_);
    }

    // The MAC, or empty when OpenSSL fails (which no comparison with a real MAC accepts).
    std::string compute(std::string_view key, std::string_view data) {
        unsigned char out[EVP_MAX_MD_SIZE];
        std::size_t length = 0;
        if (ctx_ == nullptr || !start(key) ||
            EVP_MAC_update(ctx_, bytesOf(data), data.size()) != 1 ||
            EVP_MAC_final(ctx_, out, &length, sizeof out) != 1) {
            keyed_ = false;
            return {};
        }
        return std::string(reinterpret_cast<const char*>(out), length);
    }

  private:
    bool start(std::string_view key) {
        // Compared in constant time: the last key may be another subscriber's webhook secret.
        if (keyed_ && key.size() == key_.size() &&
            CRYPTO_memcmp(key.data(), key_.data(), key.size()) == 0)
            return EVP_MAC_init(ctx_, nullptr, 0, nullptr) == 1;
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
            OSSL_PARAM_construct_end()};
        keyed_ = EVP_MAC_init(ctx_, bytesOf(key), key.size(), params) == 1;
        if (keyed_)
            key_.assign(key);
        return keyed_;
    }

    EVP_MAC* mac_;
    EVP_MAC_CTX* ctx_;
    bool keyed_ = false;
    std::string key_;
};

}  // namespace

std::string toHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0f]);
    }
    return out;
}

std::string sha256(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytesOf(data), data.size(), digest, &length, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string sha256hex(std::string_view data) {
    return toHex(sha256(data));
}

std::string hmacSha256(std::string_view key, std::string_view data) {
    thread_local KeyedMac mac;
    return mac.compute(key, data);
}

Result<std::string> randomBytes(std::size_t n) {
    if (n > INT_MAX)
        return fail("random source: request too large");
    std::string out(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
        return fail("random source failed");
    }
    return out;
}

std::string base64Encode(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytesOf(bytes),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string base64UrlEncode(std::string_view bytes) {
    // Session cookies are signed, and their MACs encoded, on every request: one pass.
    std::string out;
    out.reserve((bytes.size() * 4 + 2) / 3);
    unsigned bits = 0;  // the bits read and not yet written, `pending` of them
    int pending = 0;
    for (char c : bytes) {
        bits = ((bits << 8) | static_cast<unsigned char>(c)) & 0xFFFFu;
        pending += 8;
        while (pending >= 6) {
            pending -= 6;
            out.push_back(kBase64UrlAlphabet[(bits >> pending) & 0x3Fu]);
        }
    }
    if (pending > 0)
        out.push_back(kBase64UrlAlphabet[(bits << (6 - pending)) & 0x3Fu]);
    return out;
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
    // Every session cookie is decoded on every request: one pass, no padded copy.
    if (text.size() % 4 == 1)
        return std::nullopt;  // no byte string has this length
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    unsigned bits = 0;  // the bits read and not yet written, `pending` of them
    int pending = 0;
    for (char c : text) {
        const int value = kBase64UrlValues[static_cast<unsigned char>(c)];
        if (value < 0)
            return std::nullopt;
        bits = ((bits << 6) | static_cast<unsigned>(value)) & 0x3FFFu;
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            out.push_back(static_cast<char>((bits >> pending) & 0xFFu));
        }
    }
    // Unused trailing bits must be zero, so that each byte string has one text.
    if ((bits & ((1u << pending) - 1)) != 0)
        return std::nullopt;
    return out;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    return CRYPTO_memcmp(bytesOf(a), bytesOf(b), a.size()) == 0;
}

}  // namespace kelvra::crypto
