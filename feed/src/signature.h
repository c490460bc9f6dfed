// The signature check of feed documents: Ed25519 in its strict form over a
// context text followed by the payload, against a public key given as text.
//
// The feed is trusted only when it carries a valid signature by the holder of
// the feed key. The program's own key is a build-time constant (a public key:
// 64 lowercase hexadecimal digits and a line feed, embedded from
// feed/src/data/feed_public_key.txt); it is never read from a setting.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.h"

namespace feed {

// The text every feed signature covers first: "tessaryn feed v1" and a line
// feed, 17 bytes, with no separator before the payload that follows it.
inline constexpr std::string_view FEED_CONTEXT = "tessaryn feed v1\n";

// The three texts a failed check gives.
inline constexpr std::string_view KEY_BROKEN = "the built-in key is broken";
inline constexpr std::string_view NO_SIGNATURE = "no signature";
inline constexpr std::string_view WRONG_SIGNATURE = "wrong signature";

// The program's built-in feed public key, as the embedded text (with its
// final line feed; verify_signed trims it).
std::string_view built_in_feed_key();

// True when the 32 bytes are the encoding of a point of the Ed25519 curve:
// y below 2^255 - 19, x recoverable from y, and not x = 0 with the sign bit
// set. Points of small order do decode; the signature check rejects them.
bool decodes_to_curve_point(std::span<const uint8_t, 32> encoding);

// Checks that `signature_hex` (64 bytes in hexadecimal: R then s) is a valid
// Ed25519 signature of `context` immediately followed by `payload` under the
// public key `key_hex` (32 bytes in hexadecimal). Key and signature are
// trimmed of Unicode white space first. The first failing step decides:
//   "the built-in key is broken"  key not 32 bytes of hexadecimal or no curve point;
//   "no signature"                signature not 64 bytes of hexadecimal;
//   "wrong signature"             s not below the group order, R no curve point,
//                                 R or the key of small order, or the equation fails.
// Pure; safe to call from several threads at once.
Result<void> verify_signed(std::string_view context, std::string_view payload, std::string_view signature_hex,
                           std::string_view key_hex);

}  // namespace feed
