#include "util/crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <string>

namespace kelvra::crypto {

namespace {

const unsigned char* bytesOf(std::string_view s) {
    // OpenSSL treats a null key pointer specially; an empty view may carry one.
    static const unsigned char zeroByte = 0;
    return s.empty() ? &zeroByte : reinterpret_cast<const unsigned char*>(s.data());
}

bool isBase64UrlChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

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
    std::string out = base64Encode(bytes);
    out.erase(out.find_last_not_of('=') + 1);
    std::ranges::replace(out, '+', '-');
    std::ranges::replace(out, '/', '_');
    return out;
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
    if (text.size() % 4 == 1 || text.size() > INT_MAX / 2)
        return std::nullopt;
    if (!std::ranges::all_of(text, isBase64UrlChar))
        return std::nullopt;

    std::string standard(text);
    std::ranges::replace(standard, '-', '+');
    std::ranges::replace(standard, '_', '/');
    standard.append((4 - standard.size() % 4) % 4, '=');

    std::string out(standard.size() / 4 * 3, '\0');
    if (EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytesOf(standard),
                        static_cast<int>(standard.size())) < 0) {
        return std::nullopt;
    }
    out.resize(text.size() * 6 / 8);  // the padding decoded as zero bytes
    // Unused trailing bits must be zero; re-encoding shows it without bit arithmetic.
    if (base64UrlEncode(out) != text)
        return std::nullopt;
    return out;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    return CRYPTO_memcmp(bytesOf(a), bytesOf(b), a.size()) == 0;
}

}  // namespace kelvra::crypto
