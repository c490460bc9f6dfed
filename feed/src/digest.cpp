#include "digest.h"

#include <sodium.h>

#include "hex.h"
#include "sodium_once.h"

namespace feed {

std::string sha256_hex(std::span<const uint8_t> bytes) {
    // SHA-256 needs no randomness; initialising only picks the fastest code
    // path, so the digest is computed whatever sodium_ready() reports.
    sodium_ready();
    uint8_t digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, bytes.data(), bytes.size());
    return hex_encode(std::span<const uint8_t>(digest));
}

std::string sha256_hex(std::string_view bytes) {
    return sha256_hex(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

Sha256::Sha256() {
    sodium_ready();
    crypto_hash_sha256_init(&state_);
}

void Sha256::update(std::span<const uint8_t> bytes) { crypto_hash_sha256_update(&state_, bytes.data(), bytes.size()); }

void Sha256::update(std::string_view bytes) {
    update(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::string Sha256::finish_hex() {
    uint8_t digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state_, digest);
    crypto_hash_sha256_init(&state_);
    return hex_encode(std::span<const uint8_t>(digest));
}

}  // namespace feed
