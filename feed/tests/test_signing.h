// Key pairs and signed feed documents for the tests. Every key pair comes from
// a fixed seed, so no private key is stored anywhere.
#pragma once

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hex.h"
#include "signature.h"

namespace feed_test {

struct KeyPair {
    std::array<uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
    std::array<uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};
    std::array<uint8_t, crypto_sign_SEEDBYTES> seed{};
    std::string public_hex() const { return feed::hex_encode(std::span<const uint8_t>(public_key)); }
};

inline KeyPair test_key_pair(uint8_t seed_byte) {
    EXPECT_GE(sodium_init(), 0);
    KeyPair k;
    for (size_t i = 0; i < k.seed.size(); ++i) k.seed[i] = static_cast<uint8_t>(seed_byte + 7 * i);
    crypto_sign_seed_keypair(k.public_key.data(), k.secret_key.data(), k.seed.data());
    return k;
}

inline std::vector<uint8_t> sign(const KeyPair& k, std::string_view message) {
    std::vector<uint8_t> sig(crypto_sign_BYTES);
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         k.secret_key.data());
    return sig;
}

// The signature hex of FEED_CONTEXT followed by `payload`.
inline std::string sign_feed(const KeyPair& k, std::string_view payload) {
    std::string message(feed::FEED_CONTEXT);
    message.append(payload);
    return feed::hex_encode(std::span<const uint8_t>(sign(k, message)));
}

// `s` as a JSON string literal, escaping quotes, backslashes and control characters.
inline std::string json_string(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out.append(buf);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

// An envelope object carrying `payload` and its signature by `k`.
inline std::string signed_document(const KeyPair& k, std::string_view payload) {
    return "{\"feed\": " + json_string(payload) + ", \"sig\": \"" + sign_feed(k, payload) + "\"}";
}

}  // namespace feed_test
