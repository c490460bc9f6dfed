/*
 * Walks UTF-8 text to check, repair, trim, split and lower-case it, and converts between numbers
 * and decimal text. The walking functions share one decoder, which moves the caller's position
 * forward by at least one byte even on bad input, so their loops end on arbitrary bytes. ASCII is
 * mostly handled by short cuts that skip the decoder or ICU and must give the same answer as the
 * long path. Trimming and splitting return views into the caller's bytes, so that text must
 * outlive the result. No state is kept between calls.
 */
#include "base/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

namespace text {

// The first byte is read without a bounds check, so `pos` must be less than `s.size()` on entry.
// The lead byte gives the length and the top bits, then each continuation byte adds six more: E2
// 82 AC starts with 2, becomes 0x82, then 0x20AC.
char32_t next_code_point(std::string_view s, size_t& pos) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int len;
    char32_t cp;
    // These bounds apply to the second byte only. Narrowing them there rejects overlong forms,
    // surrogates and values above U+10FFFF before they are built, so the finished code point needs
    // no range check: E0 80 fails at once because E0 needs at least A0 next.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // A stray continuation byte, C0, C1 or F5 to FF cannot begin a sequence, so it is consumed
        // alone.
        ++pos;
        return REPLACEMENT;
    }
    size_t i = pos + 1;
    for (int k = 1; k < len; ++k, ++i) {
        if (i >= s.size()) {
            pos = i;
            return REPLACEMENT;
        }
        unsigned char b = byte(i);
        unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) {
            // Stops on the offending byte, not past it, because that byte may begin a character of
            // its own: E2 82 41 gives U+FFFD and then "A".
            pos = i;
            return REPLACEMENT;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    pos = i;
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = REPLACEMENT;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_valid_utf8(std::string_view s) {
    size_t pos = 0;
    while (pos < s.size()) {
        // Runs of ASCII (most of a song file) eight bytes at a time.
        while (pos + 8 <= s.size()) {
            uint64_t word;
            // Copied rather than read through a cast pointer, since `pos` may not be aligned for a
            // 64-bit read.
            std::memcpy(&word, s.data() + pos, 8);
            // A set top bit in one of the eight bytes means non-ASCII. `pos` stays at the start of
            // the word, and the code below steps over the ASCII bytes ahead of it one by one.
            if (word & 0x8080808080808080ull) break;
            pos += 8;
        }
        if (pos >= s.size()) break;
        if (static_cast<unsigned char>(s[pos]) < 0x80) {
            ++pos;
            continue;
        }
        size_t start = pos;
        char32_t cp = next_code_point(s, pos);
        // U+FFFD is both the decoder's error mark and a legal character, so the source bytes
        // decide. The length alone would not do: F0 90 80 cut off at the end of the text is also
        // three bytes long.
        if (cp == REPLACEMENT && !(pos - start == 3 && s.substr(start, 3) == "\xEF\xBF\xBD")) return false;
    }
    return true;
}

std::string to_valid_utf8(std::string_view s) {
    if (is_valid_utf8(s)) return std::string(s);
    std::string out;
    // Only a first guess: one bad byte can become three, so the string may still grow.
    out.reserve(s.size() + 8);
    size_t pos = 0;
    while (pos < s.size()) append_utf8(out, next_code_point(s, pos));
    return out;
}

}  // namespace text

// --- Unicode properties, through ICU ---

namespace text {

bool is_white_space(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)) != 0; }

bool is_alphabetic(char32_t cp) { return u_isUAlphabetic(static_cast<UChar32>(cp)) != 0; }

namespace {

// White_Space among the ASCII characters: tab, line feed, vertical tab, form
// feed, carriage return and space. Lyrics and file values are nearly all
// ASCII, so trimming asks ICU only about the other characters.
bool is_ascii_white_space(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }

}  // namespace

std::string_view trim_white_space(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[begin]);
        if (c < 0x80) {
            if (!is_ascii_white_space(c)) break;
            ++begin;
            continue;
        }
        // Decodes with a copy of the position, so that `begin` stays on the first character to
        // keep.
        size_t next = begin;
        if (!is_white_space(next_code_point(s, next))) break;
        begin = next;
    }
    // The end is found by walking forward and remembering where the last
    // non-space code point stopped; UTF-8 cannot be decoded backwards safely
    // when it may be invalid.
    size_t end = begin;
    // Starting at `begin` makes text that is all white space come out as an empty view.
    size_t pos = begin;
    while (pos < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[pos]);
        if (c < 0x80) {
            ++pos;
            if (!is_ascii_white_space(c)) end = pos;
            continue;
        }
        char32_t cp = next_code_point(s, pos);
        if (!is_white_space(cp)) end = pos;
    }
    return s.substr(begin, end - begin);
}

std::string to_lower(std::string_view s) {
    bool ascii = true;
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        // The root locale lower-cases ASCII letters one to one; most lyrics
        // and phoneme texts take this path.
        std::string out(s);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    // From here the byte length may change, so offsets into `s` do not carry over to the result.
    std::string valid = to_valid_utf8(s);
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::vector<std::string_view> split_white_space(std::string_view s) {
    std::vector<std::string_view> pieces;
    size_t pos = 0;
    // npos means that no piece is open, which is how runs of white space yield no empty pieces.
    size_t piece_start = std::string_view::npos;
    while (pos < s.size()) {
        size_t here = pos;
        char32_t cp = next_code_point(s, pos);
        if (is_white_space(cp)) {
            if (piece_start != std::string_view::npos) {
                pieces.push_back(s.substr(piece_start, here - piece_start));
                piece_start = std::string_view::npos;
            }
        } else if (piece_start == std::string_view::npos) {
            piece_start = here;
        }
    }
    // A piece that reaches the end of the text has no white space after it to close it.
    if (piece_start != std::string_view::npos) pieces.push_back(s.substr(piece_start));
    return pieces;
}

std::string grouped_digits(size_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // Counts the digits still to come: for 1234567 a comma goes in at i = 1 (six left) and i =
        // 4 (three left). The i > 0 test keeps 123 from becoming ",123".
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

std::optional<double> parse_decimal(std::string_view text, bool allow_special) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    std::string_view body = text;
    if (body[0] == '+' || body[0] == '-') {
        negative = body[0] == '-';
        // The sign is taken off by hand because from_chars does not accept a leading plus. A
        // second sign, as in "+-5", then fails the first-character test below.
        body.remove_prefix(1);
    }
    if (body.empty()) return std::nullopt;
    char first = body[0];
    // This test also keeps "inf" and "nan" away from from_chars, which would accept them whatever
    // `allow_special` says.
    bool numeric_start = is_ascii_digit(first) || first == '.';
    if (!numeric_start) {
        if (!allow_special) return std::nullopt;
        const std::string lower = to_lower(body);
        double v;
        if (lower == "inf" || lower == "infinity")
            v = std::numeric_limits<double>::infinity();
        else if (lower == "nan")
            v = std::numeric_limits<double>::quiet_NaN();
        else
            return std::nullopt;
        return negative ? -v : v;
    }
    double value = 0;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    // Rejects trailing text such as "1.5x", and a lone ".", where nothing is consumed.
    if (ptr != body.data() + body.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value unset on overflow or underflow: decide by the exponent's sign.
        bool tiny = body.find_first_of("eE") != std::string_view::npos &&
                    body.find('-', body.find_first_of("eE")) != std::string_view::npos;
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    // The sign goes on last, so "-0" gives negative zero.
    return negative ? -value : value;
}

}  // namespace text
