// SHA-256 digests as text, for checking downloaded installers and engine
// libraries against the digest their feed entry carries.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace feed {

// The SHA-256 digest of all of `bytes` (held in memory, one pass) as 64
// lowercase hexadecimal digits. Never fails; safe on any thread.
std::string sha256_hex(std::span<const uint8_t> bytes);
std::string sha256_hex(std::string_view bytes);

}  // namespace feed
