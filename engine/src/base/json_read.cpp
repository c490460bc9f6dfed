// The pull reader: tokens, strings, numbers, containers, skipping, positions.
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/json.h"
#include "base/text.h"

namespace json {

namespace {

// Exactly these four bytes count as white space. A form feed or a non-breaking space is left in
// place, and the reader that meets it refuses it.
inline bool is_white(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes inside a string that leave the plain copying loop: the quote, the
// backslash, control characters and every non-ASCII byte.
struct StringClass {
    // Indexed by byte value 0 to 255, so a char must be cast to unsigned char first; where char is
    // signed, a raw one would give a negative index for non-ASCII bytes.
    bool special[256] = {};
    // Runs at compile time, so both string loops pay one table lookup per ordinary byte instead of
    // four comparisons.
    constexpr StringClass() {
        for (int c = 0; c < 32; ++c) special[c] = true;
        special[static_cast<unsigned char>('"')] = true;
        special[static_cast<unsigned char>('\\')] = true;
        for (int c = 128; c < 256; ++c) special[c] = true;
    }
};
constexpr StringClass STRING_CLASS;

// Takes both letter cases. The -1 for anything else lets callers test the sign before using the
// value as a nibble.
inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Length of the well-formed UTF-8 sequence at p (lead byte >= 0x80), or 0.
inline size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
    unsigned char b0 = p[0];
    size_t len;
    // Bounds for the second byte only. A few lead bytes narrow them; the third and fourth bytes
    // accept the full 0x80 to 0xBF range.
    unsigned char lo = 0x80, hi = 0xBF;
    // Leads 0xC0 and 0xC1 are left out because they could only encode ASCII in two bytes. Bytes
    // 0x80 to 0xBF are continuations without a lead, and anything above 0xF4 lies past U+10FFFF,
    // so these all end in the 0 result.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        // After 0xE0 a second byte below 0xA0 would be a longer spelling of a value that fits two
        // bytes.
        if (b0 == 0xE0) lo = 0xA0;
        // After 0xED a second byte above 0x9F would encode a surrogate, U+D800 to U+DFFF, which is
        // not a character.
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        // The same two limits for four bytes: below 0xF0 0x90 the value fits three bytes, and
        // above 0xF4 0x8F it passes U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // Must come before the reads of p[1] and beyond, since a sequence may be cut short by the end
    // of the text.
    if (static_cast<size_t>(end - p) < len) return 0;
    if (p[1] < lo || p[1] > hi) return 0;
    for (size_t k = 2; k < len; ++k)
        if (p[k] < 0x80 || p[k] > 0xBF) return 0;
    return len;
}

// Eight ASCII digits at p, read as one number (the SWAR method): long
// fractions such as 0.3333333333333333 are common in curves.
inline bool eight_digits(const char* p) {
    uint64_t v;
    // Copying through memcpy allows any alignment of p. The caller must guarantee eight readable
    // bytes.
    std::memcpy(&v, p, 8);
    // The first term demands a high nibble of 3, which is 0x30 to 0x3F. Adding 6 pushes 0x3A to
    // 0x3F up to 0x40 and more, so the second term drops them: '9' becomes 0x3F and passes, ':'
    // becomes 0x40 and fails.
    return ((v & 0xF0F0F0F0F0F0F0F0) | (((v + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) == 0x3333333333333333;
}
inline uint64_t parse_eight_digits(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    // Joins neighbours in three rounds, relying on little-endian order to put the first character
    // in the lowest byte. 2561 is 10 * 256 + 1, so for "12345678" this round leaves the pairs 12,
    // 34, 56, 78; the next gives 1234 and 5678, and the last 12345678.
    v = (v & 0x0F0F0F0F0F0F0F0F) * 2561 >> 8;
    v = (v & 0x00FF00FF00FF00FF) * 6553601 >> 16;
    return static_cast<uint32_t>((v & 0x0000FFFF0000FFFF) * 42949672960001 >> 32);
}
// Gathers the digits from p into m (which may wrap past 19 digits; callers
// count digits and discard m then) and returns the end of the digits.
inline const char* gather_digits(const char* p, const char* end, uint64_t& m) {
    // The length test comes first because eight_digits reads eight bytes unconditionally. The
    // plain loop below takes the remaining seven or fewer digits.
    while (end - p >= 8 && eight_digits(p)) {
        // m is carried on, not reset, so a caller can pass the integer digits and then the
        // fraction digits through the same m.
        m = m * 100000000 + parse_eight_digits(p);
        p += 8;
    }
    while (p < end && is_digit(*p)) m = m * 10 + static_cast<uint64_t>(*p++ - '0');
    return p;
}

// Exact powers of ten: a mantissa below 2^53 times or over one of these is
// a single correctly rounded operation.
constexpr double EXACT_POWERS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// Used with <=, because 2^53 itself is still exact. The first integer a double cannot hold is
// 9007199254740993, one more.
constexpr uint64_t EXACT_MANTISSA_LIMIT = uint64_t{1} << 53;

// Words the choices for an error text: none, one name, "`a` or `b`" for two, and "one of `a`, `b`,
// `c`" from three upwards.
std::string variant_list(std::span<const std::string_view> names) {
    if (names.empty()) return "there are no variants";
    if (names.size() == 1) return fmt::format("`{}`", names[0]);
    if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
    std::string out = "one of ";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += '`';
        out += names[i];
        out += '`';
    }
    return out;
}

}  // namespace

// Keeps pointers into the caller's text and makes no copy, so the text must outlive the reader and
// the unescaped string views it hands out.
Reader::Reader(std::string_view text) : begin_(text.data()), cur_(text.data()), end_(text.data() + text.size()) {}

// --- positions and failures -------------------------------------------------

Position Reader::position() const {
    // The reader keeps only cur_ and counts lines here on demand. That keeps the parsing loops
    // free of bookkeeping, but each call costs a scan from the start of the text.
    Position p;
    const char* line_start = begin_;
    for (const char* q = begin_; q < cur_; ++q)
        if (*q == '\n') {
            ++p.line;
            line_start = q + 1;
        }
    // Counts bytes, not characters, since the last newline.
    p.column = static_cast<size_t>(cur_ - line_start);
    return p;
}

std::unexpected<std::string> Reader::error_at(const char* stop, std::string_view message) const {
    // peek_error passes cur_ + 1, which lies past the end once the text is used up; the clamp then
    // reports the end itself.
    if (stop > end_) stop = end_;
    size_t line = 1;
    const char* line_start = begin_;
    for (const char* q = begin_; q < stop; ++q)
        if (*q == '\n') {
            ++line;
            line_start = q + 1;
        }
    // The column is the number of bytes on the line before stop. In "[1 2]", with '2' next,
    // peek_error stops after four bytes and says column 4, the place of the '2' counted from 1;
    // error would say 3, the last byte consumed.
    return std::unexpected(fmt::format("{} at line {} column {}", message, line, stop - line_start));
}

std::unexpected<std::string> Reader::error(std::string_view message) const { return error_at(cur_, message); }

// A failure about the byte that comes next: its column is that byte's.
std::unexpected<std::string> Reader::peek_error(std::string_view message) const { return error_at(cur_ + 1, message); }

// Returns whether a byte is left, so a true result is what permits the *cur_ that follows at the
// call sites.
bool Reader::skip_white() {
    while (cur_ < end_ && is_white(*cur_)) ++cur_;
    return cur_ < end_;
}

Result<void> Reader::enter() {
    // levels_ counts down the nesting still permitted, and end_array, end_object and read_variant
    // give the level back. On failure the count is restored and the bracket stays unread.
    if (--levels_ == 0) {
        ++levels_;
        return peek_error("recursion limit exceeded");
    }
    ++cur_;
    // One flag serves all depths: it means that the innermost open container has had no element
    // yet, so no comma is due.
    first_ = true;
    return {};
}

Reader::Next Reader::peek() {
    // Consumes white space only. The answer rests on one byte, so a word such as "nope" is
    // reported as null here and fails later in the reader that is chosen for it.
    if (!skip_white()) return Next::end;
    switch (*cur_) {
        case 'n':
            return Next::null;
        case 't':
        case 'f':
            return Next::boolean;
        case '"':
            return Next::string;
        case '[':
            return Next::array;
        case '{':
            return Next::object;
        case '-':
            return Next::number;
        default:
            return is_digit(*cur_) ? Next::number : Next::other;
    }
}

Result<void> Reader::finish() {
    // Meant for after the top-level value: white space may follow it, and any other byte is an
    // error.
    if (skip_white()) return peek_error("trailing characters");
    return {};
}

Result<void> Reader::read_literal(const char* word) {
    // The caller has consumed the first letter and passes the rest, such as "ull". A wrong byte is
    // consumed before the error, so the position includes it. What follows the word is not checked
    // here; the next call meets it.
    for (const char* w = word; *w; ++w) {
        if (cur_ == end_) return error("EOF while parsing a value");
        char c = *cur_++;
        if (c != *w) return error("expected ident");
    }
    return {};
}

// --- strings -------------------------------------------------------------

// Reads a string whose opening quote is next. The view points into the text
// when the string has no escapes, else into scratch_.
Result<void> Reader::parse_string(std::string_view& out, bool validate_utf8) {
    // A view into scratch_ lasts only until the next string with an escape is parsed, so callers
    // must use or copy it before then.
    ++cur_;
    // run marks the start of the bytes not yet copied. Until the first backslash nothing is copied
    // at all, and the result is a plain slice of the text.
    const char* run = cur_;
    bool copied = false;
    bool bad_utf8 = false;
    for (;;) {
        while (cur_ < end_ && !STRING_CLASS.special[static_cast<unsigned char>(*cur_)]) ++cur_;
        if (cur_ == end_) return error("EOF while parsing a string");
        unsigned char c = static_cast<unsigned char>(*cur_);
        if (c == '"') {
            if (copied) {
                // Adds the tail after the last escape. For a\nbc, scratch_ already holds "a" and
                // the newline, and this appends "bc".
                scratch_.append(run, cur_);
                out = scratch_;
            } else {
                out = std::string_view(run, static_cast<size_t>(cur_ - run));
            }
            ++cur_;
            // Bad UTF-8 is reported only at the closing quote, so a syntax error further on in the
            // same string takes precedence.
            if (bad_utf8) return error("invalid unicode code point");
            return {};
        }
        if (c >= 0x80) {
            size_t len = utf8_sequence(reinterpret_cast<const unsigned char*>(cur_),
                                       reinterpret_cast<const unsigned char*>(end_));
            if (len == 0) {
                // Steps one byte past a malformed sequence and goes on, which still finds the
                // closing quote.
                bad_utf8 = bad_utf8 || validate_utf8;
                ++cur_;
            } else {
                cur_ += len;
            }
            continue;
        }
        if (c < 0x20) {
            ++cur_;
            return error("control character (\\u0000-\\u001F) found while parsing a string");
        }
        // A backslash.
        if (!copied) {
            // Cleared only at the first escape of a string. Until then scratch_ may still hold the
            // text of an earlier view.
            scratch_.clear();
            copied = true;
        }
        // Flushes the plain bytes before the backslash; run is set again after the escape, so the
        // escape's own characters are not copied.
        scratch_.append(run, cur_);
        ++cur_;
        if (cur_ == end_) return error("EOF while parsing a string");
        char e = *cur_++;
        switch (e) {
            case '"':
                scratch_.push_back('"');
                break;
            case '\\':
                scratch_.push_back('\\');
                break;
            case '/':
                scratch_.push_back('/');
                break;
            case 'b':
                scratch_.push_back('\b');
                break;
            case 'f':
                scratch_.push_back('\f');
                break;
            case 'n':
                scratch_.push_back('\n');
                break;
            case 'r':
                scratch_.push_back('\r');
                break;
            case 't':
                scratch_.push_back('\t');
                break;
            case 'u': {
                auto hex4 = [&](uint32_t& v) -> Result<void> {
                    // Checks for all four digits at once, so the loop needs no end test. Moving
                    // cur_ to the end makes the error point at the end of the text.
                    if (end_ - cur_ < 4) {
                        cur_ = end_;
                        return error("EOF while parsing a string");
                    }
                    v = 0;
                    for (int k = 0; k < 4; ++k) {
                        int h = hex_value(*cur_++);
                        if (h < 0) return error("invalid escape");
                        v = (v << 4) | static_cast<uint32_t>(h);
                    }
                    return {};
                };
                uint32_t n = 0;
                if (auto s = hex4(n); !s) return s;
                // The trailing half of a pair cannot come first. Together with the pairing below,
                // this keeps surrogates out of append_utf8.
                if (n >= 0xDC00 && n <= 0xDFFF) return error("lone leading surrogate in hex escape");
                if (n >= 0xD800 && n <= 0xDBFF) {
                    // A leading surrogate must be followed by an escaped trailing one.
                    if (cur_ == end_) return error("EOF while parsing a string");
                    if (*cur_++ != '\\') return error("unexpected end of hex escape");
                    if (cur_ == end_) return error("EOF while parsing a string");
                    if (*cur_++ != 'u') return error("unexpected end of hex escape");
                    uint32_t n2 = 0;
                    if (auto s = hex4(n2); !s) return s;
                    if (n2 < 0xDC00 || n2 > 0xDFFF) return error("lone leading surrogate in hex escape");
                    n = (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
                }
                text::append_utf8(scratch_, n);  // never a surrogate here
                break;
            }
            default:
                return error("invalid escape");
        }
        run = cur_;
    }
}

// Checks a string's syntax without decoding it (values of unknown keys).
Result<void> Reader::skip_string() {
    // Follows parse_string's escape letters and messages but leaves scratch_ alone, so a key view
    // obtained earlier stays readable.
    ++cur_;
    for (;;) {
        while (cur_ < end_ && !STRING_CLASS.special[static_cast<unsigned char>(*cur_)]) ++cur_;
        if (cur_ == end_) return error("EOF while parsing a string");
        unsigned char c = static_cast<unsigned char>(*cur_);
        if (c == '"') {
            ++cur_;
            return {};
        }
        // Passes over non-ASCII bytes singly without checking the sequence: each byte of a UTF-8
        // sequence is 0x80 or more, so none can be mistaken for a quote or backslash.
        if (c >= 0x80) {
            ++cur_;
            continue;
        }
        if (c < 0x20) {
            ++cur_;
            return error("control character (\\u0000-\\u001F) found while parsing a string");
        }
        ++cur_;
        if (cur_ == end_) return error("EOF while parsing a string");
        char e = *cur_++;
        switch (e) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                break;
            case 'u':
                if (end_ - cur_ < 4) {
                    cur_ = end_;
                    return error("EOF while parsing a string");
                }
                // Only the digits are checked. Surrogate pairing matters to decoding, which does
                // not happen here.
                for (int k = 0; k < 4; ++k)
                    if (hex_value(*cur_++) < 0) return error("invalid escape");
                break;
            default:
                return error("invalid escape");
        }
    }
}

// --- numbers -------------------------------------------------------------

// Scans a number that starts at cur_ ('-' or a digit) by the JSON grammar.
// Up to 19 digits in all (nearly every number met) are gathered in one
// integer on the way; longer ones are examined again by the slow path.
Result<void> Reader::scan_number(Number& n) {
    // Expects a freshly built Number: negative is written only when a minus is found, and integer
    // only when a fraction or exponent is.
    n.start = cur_;
    if (*cur_ == '-') {
        n.negative = true;
        ++cur_;
        if (cur_ == end_) return error("EOF while parsing a value");
    }
    const char* int_begin = cur_;
    char c = *cur_++;
    if (!is_digit(c)) return error("invalid number");
    uint64_t m = static_cast<uint64_t>(c - '0');
    if (c == '0') {
        // A leading zero must stand alone, so "012" fails at the '1', while "0", "0.5" and "0e3"
        // go on.
        if (cur_ < end_ && is_digit(*cur_)) return peek_error("invalid number");
    } else {
        cur_ = gather_digits(cur_, end_, m);
    }
    const size_t int_count = static_cast<size_t>(cur_ - int_begin);
    size_t frac_count = 0;
    if (cur_ < end_ && *cur_ == '.') {
        n.integer = false;
        ++cur_;
        if (cur_ == end_) return peek_error("EOF while parsing a value");
        if (!is_digit(*cur_)) return peek_error("invalid number");
        const char* frac_begin = cur_;
        // Continues the same m, so "12.375" ends with m = 12375 and frac_count = 3; the point is
        // put back through the exponent.
        cur_ = gather_digits(cur_, end_, m);
        frac_count = static_cast<size_t>(cur_ - frac_begin);
    }
    int64_t exp = 0;
    if (cur_ < end_ && (*cur_ == 'e' || *cur_ == 'E')) {
        n.integer = false;
        ++cur_;
        bool exp_negative = false;
        if (cur_ < end_ && (*cur_ == '+' || *cur_ == '-')) {
            exp_negative = *cur_ == '-';
            ++cur_;
        }
        if (cur_ == end_) return error("EOF while parsing a value");
        char d = *cur_++;
        if (!is_digit(d)) return error("invalid number");
        exp = d - '0';
        constexpr int64_t EXPONENT_CAP = int64_t{1} << 40;  // far beyond any double
        while (cur_ < end_ && is_digit(*cur_)) {
            // Further digits are still consumed once the cap is reached but no longer counted, so
            // exp stays far inside 64 bits for an exponent of any length.
            if (exp < EXPONENT_CAP) exp = exp * 10 + (*cur_ - '0');
            ++cur_;
        }
        if (exp_negative) exp = -exp;
    }
    n.end = cur_;
    // Counts written digits, zeros included: "0.05" counts as three. Beyond 19, m may have wrapped
    // and must not be used.
    if (int_count + frac_count <= 19) {
        // 19 digits stay below 10^19 < 2^64: m is exact.
        n.simple = true;
        n.mantissa = m;
        // The written exponent less the fraction digits: "12.5e3" gives mantissa 125 and exponent
        // 3 - 1 = 2, so 125 * 10^2 = 12500.
        n.exponent = exp - static_cast<int64_t>(frac_count);
        n.fits = true;
        n.magnitude = m;  // meaningful for integers only
        return {};
    }
    n.simple = false;
    if (n.integer) {
        // The integer's value, when it fits 64 bits (20 digits may).
        n.fits = int_count <= 20;
        uint64_t v = 0;
        for (const char* p = int_begin; n.fits && p < int_begin + int_count; ++p) {
            uint64_t digit = static_cast<uint64_t>(*p - '0');
            // Tests v * 10 + digit for overflow before computing it. Clearing fits also ends the
            // loop, through its condition.
            if (v > (std::numeric_limits<uint64_t>::max() - digit) / 10)
                n.fits = false;
            else
                v = v * 10 + digit;
        }
        n.magnitude = v;
    } else {
        n.fits = false;
    }
    return {};
}

// The number's nearest double, correctly rounded. Too large fails with
// "number out of range"; too small gives zero with the number's sign.
Result<void> Reader::number_to_f64(const Number& n, double& out) {
    if (n.simple) {
        // Zero is settled first, whatever its exponent, so "0e999" is 0 and not out of range, and
        // "-0.0" keeps its sign.
        if (n.mantissa == 0) {
            out = n.negative ? -0.0 : 0.0;
            return {};
        }
        // Both operands are exact doubles here, so the one multiplication or division rounds once:
        // 12.375 is 12375 / 1e3. The exponent range is that of EXACT_POWERS.
        if (n.mantissa <= EXACT_MANTISSA_LIMIT && n.exponent >= -22 && n.exponent <= 22) {
            double m = static_cast<double>(n.mantissa);
            double v = n.exponent >= 0 ? m * EXACT_POWERS[n.exponent] : m / EXACT_POWERS[-n.exponent];
            out = n.negative ? -v : v;
            return {};
        }
    }
    double v = 0.0;
    // Converts the original text from start to end, not the mantissa, so digits beyond the
    // nineteenth still affect the rounding.
    auto [ptr, ec] = std::from_chars(n.start, n.end, v);
    if (ec == std::errc::result_out_of_range) {
        // from_chars reports both ends the same way; only overflow is an
        // error. Tell them apart by the decimal position of the first
        // non-zero digit (overflow needs it far above 0, underflow far below).
        const char* p = n.start + (n.negative ? 1 : 0);
        int64_t position = -1;  // of the first non-zero digit, 0 = units
        int64_t int_digits = 0;
        bool found = false;
        int64_t zeros_after_point = 0;
        while (p < n.end && is_digit(*p)) {
            if (*p != '0' && !found) found = true;
            if (found) ++int_digits;
            ++p;
        }
        if (found) {
            // Counted from the first non-zero digit: "123.4" has three such integer digits, so
            // position 2.
            position = int_digits - 1;
        } else if (p < n.end && *p == '.') {
            ++p;
            while (p < n.end && *p == '0') {
                ++zeros_after_point;
                ++p;
            }
            // For "0.00123" there are two zeros after the point, so position is -3, matching
            // 1.23e-3.
            position = -(zeros_after_point + 1);
        }
        while (p < n.end && *p != 'e' && *p != 'E') ++p;
        int64_t exp = 0;
        if (p < n.end) {
            ++p;
            bool negative = false;
            if (*p == '+' || *p == '-') negative = *p++ == '-';
            constexpr int64_t EXPONENT_CAP = int64_t{1} << 40;
            while (p < n.end) {
                if (exp < EXPONENT_CAP) exp = exp * 10 + (*p - '0');
                ++p;
            }
            if (negative) exp = -exp;
        }
        // The sum is the decimal exponent of the leading digit. "1e400" gives 0 + 400 and fails;
        // "0.001e-400" gives -3 - 400 and becomes a signed zero.
        if (position + exp > 0) return error("number out of range");
        out = n.negative ? -0.0 : 0.0;
        return {};
    }
    if (ec != std::errc() || ptr != n.end) return error("invalid number");
    out = v;
    return {};
}

namespace {

// A value quoted in a failure text: at most QUOTED_BYTES of it (never part of
// a UTF-8 sequence), then "…" when it went on. A text can hold a number or a
// string of any length; the message stays short.
constexpr size_t QUOTED_BYTES = 60;
std::string clipped(std::string_view s) {
    if (s.size() <= QUOTED_BYTES) return std::string(s);
    // Starts at 60 and backs up while the byte there is a continuation. If a three-byte character
    // begins at byte 59, the cut moves to 59 and the whole character is dropped.
    size_t cut = QUOTED_BYTES;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    return std::string(s.substr(0, cut)) + "\u2026";
}

}  // namespace

std::string Reader::describe_number(const Number& n) {
    // An integer is quoted as written, which also works for one too large for 64 bits. A fraction
    // or exponent form is printed from its double instead.
    if (n.integer)
        return fmt::format("integer `{}`", clipped(std::string_view(n.start, static_cast<size_t>(n.end - n.start))));
    double v = 0.0;
    // Conversion of a scanned number fails on overflow, so infinity with the number's sign stands
    // in, and the failure's own text is dropped.
    if (!number_to_f64(n, v))
        v = n.negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return fmt::format("floating point `{}`", format_f64(v));
}

// Describes the value that comes next (consuming a scalar) for
// "invalid type: <found>, expected <expected>".
std::unexpected<std::string> Reader::invalid_type(std::string_view expected) {
    // A scalar is read in full, so the reported position lies after it, and a malformed one
    // returns its own syntax error instead. Containers are not entered: their error points at the
    // opening bracket.
    if (!skip_white()) return peek_error("EOF while parsing a value");
    std::string found;
    switch (*cur_) {
        case 'n':
            ++cur_;
            if (auto s = read_literal("ull"); !s) return std::unexpected(std::move(s.error()));
            found = "null";
            break;
        case 't':
            ++cur_;
            if (auto s = read_literal("rue"); !s) return std::unexpected(std::move(s.error()));
            found = "boolean `true`";
            break;
        case 'f':
            ++cur_;
            if (auto s = read_literal("alse"); !s) return std::unexpected(std::move(s.error()));
            found = "boolean `false`";
            break;
        case '"': {
            std::string_view s;
            if (auto st = parse_string(s, true); !st) return std::unexpected(std::move(st.error()));
            found = "string " + quoted(clipped(s));
            break;
        }
        case '[':
            return peek_error(fmt::format("invalid type: sequence, expected {}", expected));
        case '{':
            return peek_error(fmt::format("invalid type: map, expected {}", expected));
        default:
            if (*cur_ == '-' || is_digit(*cur_)) {
                Number n;
                if (auto s = scan_number(n); !s) return std::unexpected(std::move(s.error()));
                found = describe_number(n);
                break;
            }
            return peek_error("expected value");
    }
    return error(fmt::format("invalid type: {}, expected {}", found, expected));
}

// --- scalar readers --------------------------------------------------------

Result<void> Reader::read_f64(double& out) {
    if (!skip_white()) return peek_error("EOF while parsing a value");
    // The common short number ("-12.375", "480") in one pass: up to 19 digits,
    // no exponent, an exact mantissa; anything else takes the full path.
    {
        // Works on a local p and moves cur_ only on success, so the full path below can start
        // again from the same byte.
        const char* p = cur_;
        bool negative = *p == '-';
        if (negative) ++p;
        if (p < end_ && is_digit(*p)) {
            const char* digits_begin = p;
            uint64_t m = 0;
            // Takes a single zero. In "012" the next byte is then a digit, which clears ok below
            // and leaves the error to scan_number.
            if (*p == '0')
                ++p;
            else
                p = gather_digits(p, end_, m);
            size_t count = static_cast<size_t>(p - digits_begin);
            size_t frac = 0;
            bool ok = true;
            if (p < end_ && *p == '.') {
                const char* frac_begin = ++p;
                p = gather_digits(p, end_, m);
                frac = static_cast<size_t>(p - frac_begin);
                // "12." has no digit after the point, so it too goes to the full path, which
                // reports it.
                ok = frac > 0;
                count += frac;
            }
            // An exponent needs the full path. The digit test catches whatever follows a leading
            // zero.
            ok = ok && !(p < end_ && (*p == 'e' || *p == 'E' || is_digit(*p)));
            if (ok && count <= 19 && frac <= 22 && m <= EXACT_MANTISSA_LIMIT) {
                double v = static_cast<double>(m);
                if (frac) v /= EXACT_POWERS[frac];
                // Negating the double, not the integer, lets "-0" come out as -0.0.
                out = negative ? -v : v;
                cur_ = p;
                return {};
            }
            // m may have wrapped at this point, so only the text from cur_ to p is used. If the
            // library reports a range error, the full path decides between overflow and zero.
            if (ok) {
                // Well-formed but too many digits for the exact division:
                // the library's correctly rounded conversion of the same text.
                double v = 0.0;
                auto [ptr, ec] = std::from_chars(cur_, p, v);
                if (ec == std::errc() && ptr == p) {
                    out = v;
                    cur_ = p;
                    return {};
                }
            }
        }
    }
    if (*cur_ != '-' && !is_digit(*cur_)) return invalid_type("f64");
    Number n;
    if (auto s = scan_number(n); !s) return s;
    if (n.integer && n.simple && n.magnitude <= EXACT_MANTISSA_LIMIT) {
        double v = static_cast<double>(n.magnitude);
        out = n.negative ? -v : v;
        return {};
    }
    return number_to_f64(n, out);
}

template <class I>
Result<void> Reader::read_integer(I& out, std::string_view expected) {
    if (!skip_white()) return peek_error("EOF while parsing a value");
    if (*cur_ != '-' && !is_digit(*cur_)) return invalid_type(expected);
    Number n;
    if (auto s = scan_number(n); !s) return s;
    // The spelling decides, not the value: "1.0" and "1e3" are refused as floating point even
    // though they are whole.
    if (!n.integer) return error(fmt::format("invalid type: {}, expected {}", describe_number(n), expected));
    bool in_range;
    if (!n.fits) {
        in_range = false;
    } else if (n.negative) {
        // The smallest value cannot be negated in its own type, so 1 is added first and put back
        // after: for i32, -(-2147483648 + 1) + 1 = 2147483648. Unsigned types get 0, which admits
        // "-0" alone.
        uint64_t limit = std::is_signed_v<I> ? static_cast<uint64_t>(-(std::numeric_limits<I>::min() + 1)) + 1 : 0;
        in_range = n.magnitude <= limit;
    } else {
        in_range = n.magnitude <= static_cast<uint64_t>(std::numeric_limits<I>::max());
    }
    // A whole number outside the type is an "invalid value", while a wrong kind of value is an
    // "invalid type". In both cases out is left unwritten.
    if (!in_range) return error(fmt::format("invalid value: {}, expected {}", describe_number(n), expected));
    if (n.negative) {
        // For i64 the lowest value has magnitude 2^63; 0 minus that wraps to 2^63 again, and the
        // cast turns it into -2^63 without signed overflow.
        if constexpr (std::is_signed_v<I>) {
            // magnitude <= 2^(bits-1): negate in the unsigned domain.
            out = static_cast<I>(static_cast<int64_t>(uint64_t{0} - n.magnitude));
        } else {
            out = 0;  // only -0 reaches here
        }
    } else {
        out = static_cast<I>(n.magnitude);
    }
    return {};
}

Result<void> Reader::read_u8(uint8_t& out) { return read_integer(out, "u8"); }
Result<void> Reader::read_u32(uint32_t& out) { return read_integer(out, "u32"); }
Result<void> Reader::read_i32(int32_t& out) { return read_integer(out, "i32"); }
Result<void> Reader::read_u64(uint64_t& out) { return read_integer(out, "u64"); }
Result<void> Reader::read_i64(int64_t& out) { return read_integer(out, "i64"); }

Result<void> Reader::read_bool(bool& out) {
    if (!skip_white()) return peek_error("EOF while parsing a value");
    if (*cur_ == 't') {
        ++cur_;
        // Set before the rest of the word is checked, so out means something only when the call
        // succeeds.
        out = true;
        return read_literal("rue");
    }
    if (*cur_ == 'f') {
        ++cur_;
        out = false;
        return read_literal("alse");
    }
    return invalid_type("a boolean");
}

// The view may lie in scratch_, so it must be used or copied before the next string is parsed.
// read_string makes that copy.
Result<std::string_view> Reader::read_string_view() {
    if (!skip_white()) return peek_error("EOF while parsing a value");
    if (*cur_ != '"') return invalid_type("a string");
    std::string_view s;
    if (auto st = parse_string(s, true); !st) return std::unexpected(std::move(st.error()));
    return s;
}

Result<void> Reader::read_string(std::string& out) {
    auto s = read_string_view();
    if (!s) return std::unexpected(std::move(s.error()));
    out.assign(s->data(), s->size());
    return {};
}

Result<void> Reader::read_unit() {
    if (!skip_white()) return peek_error("EOF while parsing a value");
    if (*cur_ != 'n') return invalid_type("unit");
    ++cur_;
    return read_literal("ull");
}

Result<bool> Reader::read_null_if_present() {
    // The end of the text gives false, not an error, leaving the report to whichever reader the
    // caller tries next.
    if (!skip_white() || *cur_ != 'n') return false;
    ++cur_;
    if (auto s = read_literal("ull"); !s) return std::unexpected(std::move(s.error()));
    return true;
}

// --- containers ----------------------------------------------------------

Result<void> Reader::begin_array(std::string_view expected) {
    if (!skip_white()) return peek_error("EOF while parsing a value");
    if (*cur_ != '[') return invalid_type(expected);
    return enter();
}

Result<bool> Reader::next_element() {
    // The loop is begin_array, then next_element and one value for as long as it returns true,
    // then end_array. On false the ']' is still unread, because end_array must consume it and
    // restore the level.
    if (!skip_white()) return peek_error("EOF while parsing a list");
    if (*cur_ == ']') return false;
    if (!first_) {
        if (*cur_ != ',') return peek_error("expected `,` or `]`");
        ++cur_;
        if (!skip_white()) return peek_error("EOF while parsing a value");
        // With the comma consumed a value is due, so "[1,]" fails here, pointing at the ']'.
        if (*cur_ == ']') return peek_error("trailing comma");
    }
    first_ = false;
    return true;
}

Result<void> Reader::end_array() {
    if (!skip_white()) return peek_error("EOF while parsing a list");
    if (*cur_ == ']') {
        ++cur_;
        ++levels_;
        // The container just closed was itself an element of its parent, so a comma is due next.
        // Without this, the flag left true by an empty inner array would let "[[]1]" through.
        first_ = false;
        return {};
    }
    // Reached when a caller stops before the array is used up. The comma is consumed so that the
    // error points at what follows it: the ']' of a trailing comma, or the surplus element.
    if (*cur_ == ',') {
        ++cur_;
        if (skip_white() && *cur_ == ']') return peek_error("trailing comma");
    }
    return peek_error("trailing characters");
}

Result<void> Reader::begin_object(std::string_view expected) {
    if (!skip_white()) return peek_error("EOF while parsing a value");
    if (*cur_ != '{') return invalid_type(expected);
    return enter();
}

Result<bool> Reader::next_key(std::string_view& key) {
    // Hands out the key alone; the caller must then call read_colon and read or skip the value
    // before asking again. On false the '}' is left for end_object.
    if (!skip_white()) return peek_error("EOF while parsing an object");
    if (*cur_ == '}') return false;
    if (!first_) {
        if (*cur_ != ',') return peek_error("expected `,` or `}`");
        ++cur_;
        if (!skip_white()) return peek_error("EOF while parsing a value");
        if (*cur_ == '}') return peek_error("trailing comma");
    }
    first_ = false;
    if (*cur_ != '"') return peek_error("key must be a string");
    // An escaped key lives in scratch_, so it has to be matched before its value is read, as an
    // escaped string there would overwrite it.
    if (auto s = parse_string(key, true); !s) return std::unexpected(std::move(s.error()));
    return true;
}

Result<void> Reader::read_colon() {
    if (!skip_white()) return peek_error("EOF while parsing an object");
    if (*cur_ != ':') return peek_error("expected `:`");
    ++cur_;
    return {};
}

Result<void> Reader::end_object() {
    if (!skip_white()) return peek_error("EOF while parsing an object");
    if (*cur_ == '}') {
        ++cur_;
        ++levels_;
        first_ = false;
        return {};
    }
    if (*cur_ == ',') return peek_error("trailing comma");
    return peek_error("trailing characters");
}

Result<Reader::Form> Reader::begin_record(std::string_view name) {
    if (!skip_white()) return peek_error("EOF while parsing a value");
    if (*cur_ == '{' || *cur_ == '[') {
        // Records come as keyed objects or positional arrays. The form returned tells the caller
        // whether to go on with next_key and end_object or with next_element and end_array.
        Form form = *cur_ == '{' ? Form::object : Form::array;
        if (auto s = enter(); !s) return std::unexpected(std::move(s.error()));
        return form;
    }
    return invalid_type(fmt::format("struct {}", name));
}

Result<size_t> Reader::read_variant(std::span<const std::string_view> names) {
    // Exact, case-sensitive comparison in list order; the result is an index into names, so
    // callers depend on that order. An empty list matches nothing and gives the "there are no
    // variants" text.
    auto match = [&](std::string_view name) -> Result<size_t> {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return i;
        return error(fmt::format("unknown variant `{}`, expected {}", name, variant_list(names)));
    };
    if (!skip_white()) return peek_error("EOF while parsing a value");
    // Two spellings are accepted: "name" by itself, or an object with that one key and a null
    // value, {"name": null}.
    if (*cur_ == '"') {
        std::string_view name;
        if (auto s = parse_string(name, true); !s) return std::unexpected(std::move(s.error()));
        return match(name);
    }
    if (*cur_ != '{') return peek_error("expected value");
    if (auto s = enter(); !s) return std::unexpected(std::move(s.error()));
    if (!skip_white()) return peek_error("EOF while parsing a value");
    if (*cur_ == '}') return peek_error("expected value");
    if (*cur_ != '"') return peek_error("key must be a string");
    std::string_view name;
    if (auto s = parse_string(name, true); !s) return std::unexpected(std::move(s.error()));
    // Looked up before the value is read: name may lie in scratch_, which read_unit can overwrite
    // when it describes a wrong string value. An unknown name is thus also reported before a bad
    // value.
    auto index = match(name);
    if (!index) return index;
    if (auto s = read_colon(); !s) return std::unexpected(std::move(s.error()));
    if (auto s = read_unit(); !s) return std::unexpected(std::move(s.error()));
    if (!skip_white()) return peek_error("EOF while parsing an object");
    if (*cur_ != '}') return peek_error("expected value");
    // Closes the object by hand with the same three steps as end_object, to undo enter above.
    ++cur_;
    ++levels_;
    first_ = false;
    return index;
}

// --- skipping --------------------------------------------------------------

// Iterative: the open containers are kept in a byte stack, so a value nested
// to any depth costs memory in proportion to its size and no call depth.
Result<void> Reader::skip_value() {
    // Holds one byte, '[' or '{', for each open container. levels_ and first_ are not touched, so
    // the caller's own container state is unchanged and the recursion limit does not apply.
    std::vector<char> open;
    for (;;) {
        // A value is expected here.
        if (!skip_white()) return peek_error("EOF while parsing a value");
        char c = *cur_;
        bool opened = false;
        switch (c) {
            case 'n':
                ++cur_;
                if (auto s = read_literal("ull"); !s) return s;
                break;
            case 't':
                ++cur_;
                if (auto s = read_literal("rue"); !s) return s;
                break;
            case 'f':
                ++cur_;
                if (auto s = read_literal("alse"); !s) return s;
                break;
            case '"':
                if (auto s = skip_string(); !s) return s;
                break;
            case '[':
            case '{':
                ++cur_;
                open.push_back(c);
                opened = true;
                break;
            default:
                if (c == '-' || is_digit(c)) {
                    Number n;
                    // Only the grammar is checked, so a skipped 1e999 passes although read_f64
                    // would refuse it.
                    if (auto s = scan_number(n); !s) return s;
                    break;
                }
                return peek_error("expected value");
        }
        // After a value, or just inside a new container: close what ends here,
        // then find where the next value starts.
        bool empty_allowed = opened;
        // Goes round once for each container that ends here. In [1,{"a":2}], after the 2 it pops
        // '{', then '[', finds the stack empty and returns.
        for (;;) {
            if (open.empty()) return {};
            char frame = open.back();
            char close = frame == '[' ? ']' : '}';
            if (!skip_white())
                return peek_error(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
            if (*cur_ == close) {
                ++cur_;
                open.pop_back();
                // The closed container now counts as a value of its parent, so the parent needs a
                // comma or its own closing bracket next.
                empty_allowed = false;
                continue;
            }
            // Right after an opening bracket no comma is due, so this step is passed over and
            // "[,1]" fails at the top of the outer loop as a missing value.
            if (!empty_allowed) {
                if (*cur_ != ',') return peek_error(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
                ++cur_;
                if (!skip_white()) return peek_error("EOF while parsing a value");
                if (*cur_ == close) return peek_error("trailing comma");
            }
            if (frame == '{') {
                if (*cur_ != '"') return peek_error("key must be a string");
                // The key is checked and passed over with its colon, so that the outer loop finds
                // the value next in both kinds of container.
                if (auto s = skip_string(); !s) return s;
                if (auto s = read_colon(); !s) return s;
            }
            break;
        }
    }
}

// --- record helpers ----------------------------------------------------------

namespace detail {

std::unexpected<std::string> invalid_length(Reader& r, size_t index, std::string_view expected) {
    // The closing bracket is next: read it, so the position is the array's end.
    if (auto s = r.end_array(); !s) return std::unexpected(std::move(s.error()));
    // index is the number of elements the array had. If the array does not end here, the error
    // from end_array is returned in place of this one.
    return r.error(fmt::format("invalid length {}, expected {}", index, expected));
}

std::unexpected<std::string> short_record(Reader& r, size_t index, std::string_view name, size_t field_count) {
    // With two of three fields present, the text reads "invalid length 2, expected struct X with 3
    // elements".
    return invalid_length(r, index, fmt::format("struct {} with {} elements", name, field_count));
}

std::unexpected<std::string> duplicate_field(Reader& r, std::string_view key) {
    // Formatting copies the key into the message, so a view into scratch_ may be passed. As in the
    // two functions below, the position is wherever the reader stands at the call.
    return r.error(fmt::format("duplicate field `{}`", key));
}

std::unexpected<std::string> missing_field(Reader& r, std::string_view key) {
    return r.error(fmt::format("missing field `{}`", key));
}

std::unexpected<std::string> unreadable_field(Reader& r, std::string_view key) {
    return r.error(fmt::format("field `{}` cannot be read", key));
}

}  // namespace detail

}  // namespace json
