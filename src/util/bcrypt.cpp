#include "util/bcrypt.h"

#include <crypt.h>

#include <functional>
#include <future>
#include <memory>

#include "util/crypto.h"

namespace kelvra::bcrypt {

namespace {

constexpr std::size_t kSaltBytes = 16;
// "$2b$12$" + 22 salt characters + 31 hash characters.
constexpr std::size_t kHashLength = 60;

bool acceptablePassword(std::string_view password) {
    return password.size() <= kMaxPasswordBytes && password.find('\0') == std::string_view::npos;
}

bool hasBcryptPrefix(std::string_view hash) {
    return hash.size() == kHashLength &&
           (hash.starts_with("$2a$") || hash.starts_with("$2b$") || hash.starts_with("$2y$"));
}

// crypt_r over a C string; empty when libxcrypt refuses the setting.
std::string cryptText(const std::string& phrase, const std::string& setting) {
    auto data = std::make_unique<crypt_data>();  // too large for a thread's stack
    const char* out = crypt_r(phrase.c_str(), setting.c_str(), data.get());
    if (out == nullptr || out[0] == '*')
        return {};
    return out;
}

}  // namespace

Result<std::string> hash(std::string_view password, int cost) {
    if (cost < kMinCost || cost > kMaxCost)
        return fail("bcrypt: cost out of range");
    if (password.size() > kMaxPasswordBytes)
        return fail("bcrypt: password length exceeds 72 bytes");
    if (password.find('\0') != std::string_view::npos) {
        return fail("bcrypt: password contains a NUL byte");
    }

    auto salt = crypto::randomBytes(kSaltBytes);
    if (!salt)
        return std::unexpected(wrap("bcrypt", salt.error()));
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn("$2b$", static_cast<unsigned long>(cost), salt->data(),
                         static_cast<int>(salt->size()), setting, sizeof setting) == nullptr) {
        return fail("bcrypt: cannot make salt");
    }
    std::string out = cryptText(std::string(password), setting);
    if (out.size() != kHashLength)
        return fail("bcrypt: hashing failed");
    return out;
}

bool verify(std::string_view password, std::string_view hash) {
    if (!hasBcryptPrefix(hash))
        return false;
    // A refused password is still run through bcrypt (cut at its limit) for equal timing; no hash
    // was ever made from it, so it cannot match even when its first 72 bytes do.
    std::string phrase(password.substr(0, kMaxPasswordBytes));
    std::string computed = cryptText(phrase, std::string(hash));
    return crypto::constantTimeEqual(computed, hash) && acceptablePassword(password);
}

Result<int> cost(std::string_view hash) {
    if (!hasBcryptPrefix(hash) || hash[6] != '$')
        return fail("bcrypt: malformed hash");
    char tens = hash[4], units = hash[5];
    if (tens < '0' || tens > '9' || units < '0' || units > '9') {
        return fail("bcrypt: malformed hash");
    }
    int value = (tens - '0') * 10 + (units - '0');
    if (value < kMinCost || value > kMaxCost)
        return fail("bcrypt: cost out of range");
    return value;
}

namespace {

// Made on a thread of its own, so that start-up does not wait the quarter second it takes.
const std::shared_future<Result<std::string>>& dummyHashFuture(
    const std::function<void(const Error&)>& onFailure = {}) {
    static const std::shared_future<Result<std::string>> made =
        std::async(std::launch::async, [onFailure] {
            // The text is never a password; only the work of comparing against its hash matters.
            auto made = hash("kelvra!", kDefaultCost);
            if (!made && onFailure)
                onFailure(made.error());
            return made;
        }).share();
    return made;
}

const Result<std::string>& dummyHashResult() {
    return dummyHashFuture().get();
}

}  // namespace

void startDummyHash(const std::function<void(const Error&)>& onFailure) {
    (void)dummyHashFuture(onFailure);
}

Status initDummyHash() {
    const auto& made = dummyHashResult();
    if (!made)
        return std::unexpected(made.error());
    return {};
}

const std::string& dummyHash() {
    static const std::string noHash;
    const auto& made = dummyHashResult();
    return made ? *made : noHash;
}

}  // namespace kelvra::bcrypt
