// Fuzzes read_feed on whole feed documents, as fetched or found in feed.json.
// Two keys are tried: the built-in one, and a fixed test key whose signed
// documents in the corpus let mutations of the signature, the envelope and the
// key text reach every check.
#include <sodium.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "feed.h"
#include "hex.h"
#include "signature.h"

namespace {

// The public key of the fixed test seed (bytes 0, 1, 2, ... 31); the same pair
// signs the corpus documents.
std::string test_key_hex() {
    if (sodium_init() < 0) return {};
    unsigned char seed[crypto_sign_SEEDBYTES], pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    for (size_t i = 0; i < sizeof seed; ++i) seed[i] = static_cast<unsigned char>(i);
    crypto_sign_seed_keypair(pk, sk, seed);
    return feed::hex_encode(std::span<const uint8_t>(pk, sizeof pk));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string key = test_key_hex();
    std::string_view document(reinterpret_cast<const char*>(data), size);
    auto with_test_key = feed::read_feed(document, key);
    auto with_built_in_key = feed::read_feed(document, feed::built_in_feed_key());
    // The built-in key's private half is not here, so nothing passes it.
    if (with_built_in_key) __builtin_trap();
    // Key and signature texts as outside bytes too: the first 66 bytes as the
    // key, the next 130 as the signature, the rest as the payload.
    std::string_view key_text = document.substr(0, 66);
    std::string_view rest = document.substr(key_text.size());
    (void)feed::verify_signed(feed::FEED_CONTEXT, rest.substr(std::min<size_t>(rest.size(), 130)), rest.substr(0, 130),
                              key_text);
    (void)with_test_key;
    return 0;
}
