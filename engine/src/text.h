// UTF-8 and Unicode text helpers shared by every module.
// The UTF-8 functions here are our own and allocation-light; the Unicode
// property functions (white space, case, alphabetic) go through ICU.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace text
