/*
 * Checks the hash, HMAC, base64, comparison and random helpers. Fixed inputs with known outputs
 * pin the algorithms, round trips tie the base64url encoder to its decoder, and a list of
 * malformed texts fixes what the decoder refuses. Strings serve as byte buffers throughout, so
 * embedded NULs and bytes above 0x7f must survive.
 */
#include "util/crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvra::crypto {
namespace {

TEST(Crypto, Sha256hexKnownAnswers) {
    EXPECT_EQ(sha256hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256hex(std::string("a\0b", 3)), toHex(sha256(std::string("a\0b", 3))));
    // A hash that stopped at the NUL would see only "a" and give equal digests.
    EXPECT_NE(sha256hex(std::string("a\0b", 3)), sha256hex("a"));
}

TEST(Crypto, HmacSha256KnownAnswers) {
    struct Case {
        std::string key, data, hex;
    };
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        // A key longer than the block is hashed first.
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
    };
    // Twice over and twice each: a thread's context is reused under the same key and re-keyed
    // for the next.
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            EXPECT_EQ(toHex(hmacSha256(c.key, c.data)), c.hex) << c.data;
            // The repeat with the same key must not see state left over from the call before it.
            EXPECT_EQ(toHex(hmacSha256(c.key, c.data)), c.hex) << c.data;
        }
    }
}

TEST(Crypto, Base64KnownAnswers) {
    struct Case {
        std::string bytes, standard, url;
    };
    // The last row reaches the two characters in which the alphabets differ: fb ff splits into the
    // six-bit values 62, 63 and 60, giving "+/8" in the standard form and "-_8" in the URL form,
    // which also drops the "=".
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
        {"\xfb\xff", "+/8=", "-_8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64Encode(c.bytes), c.standard);
        EXPECT_EQ(base64UrlEncode(c.bytes), c.url);
        EXPECT_EQ(base64UrlDecode(c.url), c.bytes) << c.url;
    }
    // 32 bytes fill eleven groups of three, the last one padded, and each group becomes 4
    // characters: 44.
    EXPECT_EQ(base64Encode(std::string(32, '\x01')).size(), 44u);
}

TEST(Crypto, Base64UrlRoundTripsEveryByteAndLength) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    // Lengths 0 to 8 come one by one, which covers each remainder modulo 3; after that the steps
    // grow to keep the loop short.
    for (std::size_t n = 0; n <= all.size(); n += 1 + n / 8) {
        // Taken from the end, so even short inputs hold high bytes: n = 1 gives the single byte
        // 0xff.
        std::string bytes = all.substr(all.size() - n);
        std::string text = base64UrlEncode(bytes);
        EXPECT_EQ(text.find_first_of("+/="), std::string::npos);
        EXPECT_EQ(base64UrlDecode(text), bytes) << n;
    }
}

TEST(Crypto, Base64UrlDecodeRefusesNonCanonicalText) {
    // "Zh" and "Zg" both carry the byte "f" in their first eight bits, but only "Zg" leaves the
    // other four at zero. Accepting both would give one value two spellings.
    const std::string refused[] = {
        "Zg==",              // padding
        "Zg=",               // partial padding
        "Z",                 // no byte string has this length
        "Zm9vY",             // likewise
        "Zh",                // unused trailing bits set
        "+/8",    "Zm9v/w",  // standard alphabet
        "Zm9v\n", " Zm9v",  "Zm 9v", "Zm9v.", std::string("Zm\0v", 4), "Zm\xc3\xa9v",
    };
    for (const auto& text : refused) {
        EXPECT_FALSE(base64UrlDecode(text).has_value()) << text;
    }
}

TEST(Crypto, ConstantTimeEqual) {
    EXPECT_TRUE(constantTimeEqual("", ""));
    EXPECT_TRUE(constantTimeEqual("signature", "signature"));
    EXPECT_FALSE(constantTimeEqual("signature", "signaturf"));
    EXPECT_FALSE(constantTimeEqual("signature", "signatur"));
    EXPECT_FALSE(constantTimeEqual("", "x"));
}

TEST(Crypto, RandomBytesAreFreshEachTime) {
    auto a = randomBytes(32), b = randomBytes(32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    // Two independent 32-byte draws match with odds of 1 in 2^256, so equality means the bytes
    // were not fresh.
    EXPECT_NE(*a, *b);
    EXPECT_EQ(randomBytes(0).value(), "");
}

}  // namespace
}  // namespace kelvra::crypto
