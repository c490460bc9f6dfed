// Hexadecimal text of bytes and back.
//
// The encoders always write two lowercase digits per byte; the decoder accepts
// either case but nothing else (no spaces, no prefix, no odd digit), so a
// damaged signature or key is refused whole instead of half-decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace feed {

// Appends the two lowercase hexadecimal digits of each byte to `out`, in order.
void hex_encode_into(std::span<const uint8_t> bytes, std::string& out);
void hex_encode_into(std::string_view bytes, std::string& out);

// The lowercase hexadecimal text of `bytes`; no bytes give the empty text.
std::string hex_encode(std::span<const uint8_t> bytes);
std::string hex_encode(std::string_view bytes);

// The bytes that `text` spells: an even number of digits 0-9, a-f, A-F and
// nothing else. Any other text spells none (std::nullopt); the empty text
// spells zero bytes.
std::optional<std::vector<uint8_t>> hex_decode(std::string_view text);

}  // namespace feed
