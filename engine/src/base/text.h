// UTF-8 and Unicode text helpers shared by every module.
// The UTF-8 functions here are our own and allocation-light; the Unicode
// property functions (white space, case, alphabetic) go through ICU.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace text {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

// Decodes one code point at `pos` and advances `pos`. An invalid or truncated
// sequence (overlong, surrogate, > U+10FFFF) yields U+FFFD and advances by the
// maximal invalid prefix (at least one byte), as the Unicode standard recommends.
char32_t next_code_point(std::string_view s, size_t& pos);

// Appends the UTF-8 form of `cp` (a surrogate or out-of-range value becomes U+FFFD).
void append_utf8(std::string& out, char32_t cp);

bool is_valid_utf8(std::string_view s);

// Returns `s` with every invalid sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view s);

// The ASCII digits 0 to 9 only, whatever the locale.
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// True when `s` is not empty and holds ASCII digits only.
constexpr bool is_ascii_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!is_ascii_digit(c)) return false;
    return true;
}

// --- Unicode properties (ICU) ---
// Invalid UTF-8 decodes as U+FFFD, which is neither white space nor a letter.

// True for a code point with the White_Space property (space, tab, line feed,
// U+00A0, U+3000, ...).
bool is_white_space(char32_t cp);

// True for a code point with the Alphabetic property (letters of any script).
bool is_alphabetic(char32_t cp);

// `s` without White_Space code points at both ends; the bytes in between are
// returned unchanged (a view into `s`).
std::string_view trim_white_space(std::string_view s);

// Full Unicode lower-casing in the root locale, never the user's locale (so "I"
// gives "i" even where a Turkish locale is the default). Invalid sequences
// become U+FFFD in the result.
std::string to_lower(std::string_view s);

// The pieces of `s` between runs of White_Space code points, empty pieces
// dropped; each piece is a view into `s`.
std::vector<std::string_view> split_white_space(std::string_view s);

// A count in decimal with a comma between groups of three digits, as the
// limits' messages show them: 1234567 gives "1,234,567".
std::string grouped_digits(size_t n);

// A decimal number as the file readers parse it: an optional sign, digits
// with an optional fraction, an optional exponent, the whole text and nothing
// else. With `allow_special`, "inf", "infinity" and "nan" (any case) are
// accepted too.
std::optional<double> parse_decimal(std::string_view text, bool allow_special);

}  // namespace text
