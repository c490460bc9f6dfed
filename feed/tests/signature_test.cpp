// The strict Ed25519 check of feed signatures and the decoding of the key.
// Every key pair here is made by the test from a fixed seed; the program's
// release key pair is not in the repository.
#include "signature.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "hex.h"
#include "test_signing.h"

namespace {

using feed::FEED_CONTEXT;
using feed::hex_decode;
using feed::hex_encode;
using feed::verify_signed;

using Bytes = std::vector<uint8_t>;
using feed_test::KeyPair;
using feed_test::sign;
using feed_test::sign_feed;
using feed_test::test_key_pair;

std::string check(std::string_view payload, std::string_view sig, std::string_view key) {
    auto r = verify_signed(FEED_CONTEXT, payload, sig, key);
    return r ? "ok" : r.error();
}

// Joins texts; also keeps g++ 12 from a false -Wrestrict alarm on "literal" + string.
std::string cat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (auto p : parts) out.append(p);
    return out;
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The group order L, little-endian.
constexpr std::array<uint8_t, 32> GROUP_ORDER = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                                 0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// The eight encodings of points whose order divides 8 (each decodes).
const char* const SMALL_ORDER_POINTS[] = {
    "0100000000000000000000000000000000000000000000000000000000000000",  // identity
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // order 2
    "0000000000000000000000000000000000000000000000000000000000000000",  // order 4
    "0000000000000000000000000000000000000000000000000000000000000080",  // order 4
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",  // order 8
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
};

const char* const PAYLOAD = "{\"serial\": 3, \"news\": []}\n";

TEST(Signature, ContextIsSeventeenBytesEndingInLineFeed) {
    EXPECT_EQ(FEED_CONTEXT.size(), 17u);
    EXPECT_EQ(FEED_CONTEXT, std::string_view("tessaryn feed v1\n"));
}

TEST(Signature, ValidSignaturesPass) {
    const KeyPair k = test_key_pair(1);
    const std::string sig = sign_feed(k, PAYLOAD);
    const std::string key = k.public_hex();
    struct Case {
        std::string payload, sig, key;
    };
    const Case cases[] = {
        {PAYLOAD, sig, key},
        {PAYLOAD, upper(sig), key},
        {PAYLOAD, sig, upper(key)},
        {PAYLOAD, "  " + sig + "\n", key},
        {PAYLOAD, "\r\n\t" + sig + " \n\n", key},
        {PAYLOAD, "\u00a0" + sig + "\u00a0", key},  // no-break space
        {PAYLOAD, "\u3000" + sig + "\u3000", key},  // ideographic space
        {PAYLOAD, "\u2028\u0085" + sig + "\u2003\u000b", key},
        {PAYLOAD, sig, key + "\n"},  // the built-in key's stored form
        {PAYLOAD, sig, "\u3000 " + key + "\u00a0\n"},
        {"", sign_feed(k, ""), key},
        {std::string("\0\xff", 2), sign_feed(k, std::string("\0\xff", 2)), key},
    };
    for (const auto& c : cases) EXPECT_EQ(check(c.payload, c.sig, c.key), "ok") << c.sig << " / " << c.key;
}

TEST(Signature, WrongSignatureTable) {
    const KeyPair k = test_key_pair(1);
    const KeyPair other = test_key_pair(2);
    const std::string key = k.public_hex();
    const std::string sig = sign_feed(k, PAYLOAD);
    const Bytes sig_bytes = *hex_decode(sig);

    auto flipped = [&](size_t byte, int bit) {
        Bytes b = sig_bytes;
        b[byte] ^= static_cast<uint8_t>(1 << bit);
        return hex_encode(std::span<const uint8_t>(b));
    };
    auto payload_flipped = [&](size_t byte) {
        std::string p = PAYLOAD;
        p[byte] ^= 0x01;
        return p;
    };
    // s + L: the same point equation holds, but s is not below the group order.
    Bytes s_plus_l = sig_bytes;
    unsigned carry = 0;
    for (size_t i = 0; i < 32; ++i) {
        carry += s_plus_l[32 + i] + GROUP_ORDER[i];
        s_plus_l[32 + i] = static_cast<uint8_t>(carry);
        carry >>= 8;
    }
    ASSERT_EQ(carry, 0u);

    struct Case {
        const char* what;
        std::string payload, sig, key;
    };
    const Case cases[] = {
        {"another key", PAYLOAD, sig, other.public_hex()},
        {"signed by another key", PAYLOAD, sign_feed(other, PAYLOAD), key},
        {"payload alone signed", PAYLOAD, hex_encode(std::span<const uint8_t>(sign(k, PAYLOAD))), key},
        {"another context", PAYLOAD,
         hex_encode(std::span<const uint8_t>(sign(k, std::string("tessaryn feed v2\n") + PAYLOAD))), key},
        {"context without line feed", PAYLOAD,
         hex_encode(std::span<const uint8_t>(sign(k, std::string("tessaryn feed v1") + PAYLOAD))), key},
        {"payload byte flipped", payload_flipped(1), sig, key},
        {"payload last byte flipped", payload_flipped(std::string_view(PAYLOAD).size() - 1), sig, key},
        {"payload space added", std::string(" ") + PAYLOAD, sig, key},
        {"payload line end changed", "{\"serial\": 3, \"news\": []}\r\n", sig, key},
        {"payload cut", std::string(PAYLOAD).substr(0, 10), sig, key},
        {"R bit flipped", PAYLOAD, flipped(0, 0), key},
        {"R top bit flipped", PAYLOAD, flipped(31, 7), key},
        {"s bit flipped", PAYLOAD, flipped(32, 3), key},
        {"s top bit flipped", PAYLOAD, flipped(63, 7), key},
        {"s plus L", PAYLOAD, hex_encode(std::span<const uint8_t>(s_plus_l)), key},
        {"all zero", PAYLOAD, std::string(128, '0'), key},
        {"R not a point", PAYLOAD, "02" + std::string(62, '0') + sig.substr(64), key},
    };
    for (const auto& c : cases) EXPECT_EQ(check(c.payload, c.sig, c.key), "wrong signature") << c.what;
}

// With the secret scalar a, s = k·a makes [s]B - [k]A the identity; with R the
// identity's encoding the equation without cofactor holds, so only the
// small-order rule for R rejects the signature.
TEST(Signature, SmallOrderRIsRejectedEvenWhenTheEquationHolds) {
    const KeyPair k = test_key_pair(5);
    const std::string payload = PAYLOAD;
    const std::string message = std::string(FEED_CONTEXT) + payload;

    uint8_t h[crypto_hash_sha512_BYTES];
    crypto_hash_sha512(h, k.seed.data(), k.seed.size());
    uint8_t a_wide[64] = {};
    std::copy(h, h + 32, a_wide);
    a_wide[0] &= 248;
    a_wide[31] &= 127;
    a_wide[31] |= 64;
    uint8_t a[32];
    crypto_core_ed25519_scalar_reduce(a, a_wide);

    Bytes R = *hex_decode(SMALL_ORDER_POINTS[0]);
    crypto_hash_sha512_state st;
    crypto_hash_sha512_init(&st);
    crypto_hash_sha512_update(&st, R.data(), 32);
    crypto_hash_sha512_update(&st, k.public_key.data(), 32);
    crypto_hash_sha512_update(&st, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    uint8_t k_wide[64];
    crypto_hash_sha512_final(&st, k_wide);
    uint8_t kk[32];
    crypto_core_ed25519_scalar_reduce(kk, k_wide);
    uint8_t s[32];
    crypto_core_ed25519_scalar_mul(s, kk, a);

    // The forged pair really satisfies [s]B = [k]A, so R = [s]B - [k]A holds.
    uint8_t sB[32], kA[32];
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(sB, s), 0);
    ASSERT_EQ(crypto_scalarmult_ed25519_noclamp(kA, kk, k.public_key.data()), 0);
    ASSERT_EQ(hex_encode(std::span<const uint8_t>(sB)), hex_encode(std::span<const uint8_t>(kA)));

    Bytes sig = R;
    sig.insert(sig.end(), s, s + 32);
    EXPECT_EQ(check(payload, hex_encode(std::span<const uint8_t>(sig)), k.public_hex()), "wrong signature");
}

TEST(Signature, SmallOrderKeysFailWithWrongSignature) {
    const KeyPair k = test_key_pair(1);
    const std::string sig = sign_feed(k, PAYLOAD);
    for (const char* key : SMALL_ORDER_POINTS) {
        Bytes bytes = *hex_decode(key);
        EXPECT_TRUE(feed::decodes_to_curve_point(std::span<const uint8_t, 32>(bytes.data(), 32))) << key;
        EXPECT_EQ(check(PAYLOAD, sig, key), "wrong signature") << key;
        // With key and R the identity and s = 0, [s]B - [k]A = R for every k:
        // a check that allowed small-order points would accept this.
        EXPECT_EQ(check(PAYLOAD, std::string(SMALL_ORDER_POINTS[0]) + std::string(64, '0'), key), "wrong signature")
            << key;
    }
}

TEST(Signature, BrokenKeyTable) {
    const KeyPair k = test_key_pair(1);
    const std::string key = k.public_hex();
    const std::string sig = sign_feed(k, PAYLOAD);
    struct Case {
        const char* what;
        std::string key;
    };
    const Case cases[] = {
        {"empty", ""},
        {"white space only", " \n\u3000"},
        {"not hex", cat({"zz", key.substr(2)})},
        {"sign inside", cat({"+", key.substr(1)})},
        {"space inside", cat({key.substr(0, 31), " ", key.substr(32)})},
        {"odd digits", key.substr(1)},
        {"31 bytes", key.substr(0, 62)},
        {"33 bytes", key + "00"},
        {"64 bytes", key + key},
        {"y = p", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
        {"y = p with sign", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"},
        {"y = p + 1", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
        {"y = 2^255 - 1", "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
        {"no square root, y = 2", "0200000000000000000000000000000000000000000000000000000000000000"},
        {"no square root, y = 7", "0700000000000000000000000000000000000000000000000000000000000000"},
        {"no square root, y = 11 with sign", "0b00000000000000000000000000000000000000000000000000000000000080"},
        {"x = 0 with sign, y = 1", "0100000000000000000000000000000000000000000000000000000000000080"},
        {"x = 0 with sign, y = p - 1", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"},
        {"other white space", cat({"\u200b", key})},  // zero-width space is no White_Space
        {"invalid UTF-8 around", cat({"\xff", key})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check(PAYLOAD, sig, c.key), "the built-in key is broken") << c.what;
        // The key is checked first: a missing signature does not hide it.
        EXPECT_EQ(check(PAYLOAD, "", c.key), "the built-in key is broken") << c.what;
    }
}

TEST(Signature, NoSignatureTable) {
    const KeyPair k = test_key_pair(1);
    const std::string key = k.public_hex();
    const std::string sig = sign_feed(k, PAYLOAD);
    struct Case {
        const char* what;
        std::string sig;
    };
    const Case cases[] = {
        {"empty", ""},
        {"white space only", "  \n"},
        {"126 digits", sig.substr(0, 126)},
        {"130 digits", sig + "00"},
        {"odd digits", sig.substr(0, 127)},
        {"not a digit", cat({"g", sig.substr(1)})},
        {"sign", cat({"-", sig.substr(1)})},
        {"space inside a pair", cat({sig.substr(0, 1), " ", sig.substr(2)})},
        {"space between pairs", cat({sig.substr(0, 64), " ", sig.substr(64)})},
        {"0x prefix", cat({"0x", sig})},
        {"zero-width space", sig + "\u200b"},
        {"the key instead", key},
    };
    for (const auto& c : cases) EXPECT_EQ(check(PAYLOAD, c.sig, key), "no signature") << c.what;
}

TEST(Signature, DecodingAgreesWithTheCurveAcrossManyEncodings) {
    ASSERT_GE(sodium_init(), 0);
    const Bytes base = *hex_decode("5866666666666666666666666666666666666666666666666666666666666666");
    EXPECT_TRUE(feed::decodes_to_curve_point(std::span<const uint8_t, 32>(base.data(), 32)));
    // libsodium's point addition decodes both operands without the canonical,
    // sign and small-order rules, so for y < p with x != 0 it tells exactly
    // whether x exists: a reference for the square-root step.
    int points = 0, non_points = 0;
    for (uint32_t i = 0; i < 2000; ++i) {
        uint8_t seed[32] = {};
        std::memcpy(seed, &i, sizeof i);
        uint8_t e[32];
        crypto_hash_sha256(e, seed, sizeof seed);
        e[31] &= 0x7f;  // y < 2^255; y >= p would need the top 237 bits set
        if (i % 2) e[31] |= 0x80;
        uint8_t sum[32];
        bool reference = crypto_core_ed25519_add(sum, e, base.data()) == 0;
        bool ours = feed::decodes_to_curve_point(std::span<const uint8_t, 32>(e, 32));
        EXPECT_EQ(ours, reference) << hex_encode(std::span<const uint8_t>(e, 32));
        (ours ? points : non_points)++;
    }
    // Roughly half of all y have an x.
    EXPECT_GT(points, 800);
    EXPECT_GT(non_points, 800);
}

TEST(Signature, PublicKeysOfRealPairsDecode) {
    for (uint8_t seed = 0; seed < 50; ++seed) {
        KeyPair k = test_key_pair(seed);
        EXPECT_TRUE(feed::decodes_to_curve_point(std::span<const uint8_t, 32>(k.public_key))) << int(seed);
    }
}

TEST(Signature, BuiltInKeyIsSixtyFiveBytesAndAPoint) {
    const std::string_view key = feed::built_in_feed_key();
    ASSERT_EQ(key.size(), 65u);
    EXPECT_EQ(key.back(), '\n');
    for (char c : key.substr(0, 64)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << key;
    // A correct key with a made-up signature is a wrong signature, never a broken key.
    EXPECT_EQ(check(PAYLOAD, std::string(128, '1'), key), "wrong signature");
    // Our test key is not the built-in one.
    const KeyPair k = test_key_pair(1);
    EXPECT_EQ(check(PAYLOAD, sign_feed(k, PAYLOAD), key), "wrong signature");
}

TEST(Signature, ChecksMayRunOnSeveralThreadsAtOnce) {
    const KeyPair k = test_key_pair(9);
    const std::string key = k.public_hex();
    const std::string sig = sign_feed(k, PAYLOAD);
    std::vector<int> good(4, 0), bad(4, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < good.size(); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                if (verify_signed(FEED_CONTEXT, PAYLOAD, sig, key)) ++good[t];
                if (!verify_signed(FEED_CONTEXT, "x", sig, key)) ++bad[t];
            }
        });
    for (auto& th : threads) th.join();
    for (size_t t = 0; t < good.size(); ++t) {
        EXPECT_EQ(good[t], 50);
        EXPECT_EQ(bad[t], 50);
    }
}

}  // namespace
