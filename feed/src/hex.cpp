/*
 * Turns bytes into hexadecimal text and back. The character overloads view their text as raw bytes
 * and hand it to the span loop, so both kinds of input encode alike, and the returning forms
 * append to a fresh string. Decoding works in pairs and gives up at the first bad one.
 */
#include "hex.h"

namespace feed {

namespace {

constexpr char LOWER_DIGITS[] = "0123456789abcdef";

// The value of one hexadecimal digit, or -1 for any other character.
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void hex_encode_into(std::span<const uint8_t> bytes, std::string& out) {
    out.reserve(out.size() + 2 * bytes.size());
    for (uint8_t b : bytes) {
        out.push_back(LOWER_DIGITS[b >> 4]);
        out.push_back(LOWER_DIGITS[b & 0x0F]);
    }
}

void hex_encode_into(std::string_view bytes, std::string& out) {
    hex_encode_into(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), out);
}

std::string hex_encode(std::span<const uint8_t> bytes) {
    std::string out;
    hex_encode_into(bytes, out);
    return out;
}

std::string hex_encode(std::string_view bytes) {
    std::string out;
    hex_encode_into(bytes, out);
    return out;
}

std::optional<std::vector<uint8_t>> hex_decode(std::string_view text) {
    // An even length also keeps text[i + 1] in range below.
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = digit_value(text[i]);
        int low = digit_value(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // "fF" gives 16 * 15 + 15 = 255, the largest value, so the cast loses nothing.
        bytes.push_back(static_cast<uint8_t>(16 * high + low));
    }
    return bytes;
}

}  // namespace feed
