// Fuzzes read_feed on whole feed documents, as fetched or found in feed.json.
// Two keys are tried: the built-in one, and a fixed test key whose signed
// documents in the corpus let mutations of the signature, the envelope and the
// key text reach every check. With the test key, the result must be the one
// the three steps give taken one by one: the envelope, its signature, the feed.
#include <sodium.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "feed.h"
#include "fuzz_check.h"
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

bool is_check_text(const std::string& error) {
    return error == feed::KEY_BROKEN || error == feed::NO_SIGNATURE || error == feed::WRONG_SIGNATURE;
}

// read_feed under `key` against its steps.
void require_steps(std::string_view document, const std::string& key, const Result<feed::Feed>& read) {
    const Result<feed::Envelope> envelope = feed::parse_envelope_json(document);
    if (!envelope) {
        fuzz_require(!read && read.error() == "the feed is not from Tessaryn (not a feed)",
                     "a document that is no envelope is not a feed");
        return;
    }
    const Result<void> signed_ok = feed::verify_signed(feed::FEED_CONTEXT, envelope->feed, envelope->sig, key);
    if (!signed_ok) {
        fuzz_require(is_check_text(signed_ok.error()), "a failed check gives one of its three texts");
        fuzz_require(!read && read.error() == "the feed is not from Tessaryn (" + signed_ok.error() + ")",
                     "an unsigned envelope is not from Tessaryn");
        return;
    }
    const Result<feed::Feed> inner = feed::parse_feed_json(envelope->feed);
    if (!inner) {
        fuzz_require(!read && read.error() == "the feed cannot be read: " + inner.error(),
                     "a signed text that is no feed cannot be read");
        return;
    }
    fuzz_require(read && *read == *inner, "a signed feed reads as its text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string key = test_key_hex();
    std::string_view document(reinterpret_cast<const char*>(data), size);
    require_steps(document, key, feed::read_feed(document, key));
    // The built-in key's private half is not here, so nothing passes it.
    fuzz_require(!feed::read_feed(document, feed::built_in_feed_key()), "nothing passes the built-in key");
    // Key and signature texts as outside bytes too: the first 66 bytes as the
    // key, the next 130 as the signature, the rest as the payload.
    std::string_view key_text = document.substr(0, 66);
    std::string_view rest = document.substr(key_text.size());
    const Result<void> loose = feed::verify_signed(feed::FEED_CONTEXT, rest.substr(std::min<size_t>(rest.size(), 130)),
                                                   rest.substr(0, 130), key_text);
    fuzz_require(loose || is_check_text(loose.error()), "a failed check gives one of its three texts");
    return 0;
}
