// The writer: compact and indented layout, the number rule and string escapes.
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/json.h"
#include "base/text.h"

namespace json {

namespace {

// Below this magnitude, and from 1e16 up, numbers take the exponent form.
constexpr int SMALLEST_PLAIN_EXPONENT = -5;  // 0.00001 is written plainly, 0.000001 as 1e-6
constexpr int LARGEST_PLAIN_EXPONENT = 15;   // 9999999999999998.0 plainly, 1e16 as 1e16

// Bytes that need more than copying inside a string.
struct EscapeClass {
    bool special[256] = {};
    constexpr EscapeClass() {
        for (int c = 0; c < 32; ++c) special[c] = true;
        special[static_cast<unsigned char>('"')] = true;
        special[static_cast<unsigned char>('\\')] = true;
        for (int c = 128; c < 256; ++c) special[c] = true;
    }
};
constexpr EscapeClass ESCAPE_CLASS;

constexpr char HEX_DIGITS[] = "0123456789abcdef";

}  // namespace

// Integral values below this are written from their integer digits, which
// are then also their shortest form.
constexpr double INTEGRAL_FAST_LIMIT = 9007199254740992.0;  // 2^53
constexpr double EXPONENT_FORM_FROM = 1e16;

constexpr double SMALLEST_PLAIN = 1e-5;
constexpr size_t MAX_NUMBER_TEXT = 40;  // "-1.2345678901234567e-308" and then some
constexpr double EXACT_POWERS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr double TWO_52 = 4503599627370496.0;

// Does m / 10^k (m below 2^53, so exact) read back as v? The quotient of two
// exact doubles is correctly rounded, as a reader's conversion of the decimal is.
inline bool reads_back(double m, int k, double v) { return m >= 0 && m / EXACT_POWERS[k] == v; }

// The shortest decimal of a non-integral v with 1e-5 <= |v| < 2^53 in plain
// form, written at out; nullptr when the quick search cannot decide (then the
// library's shortest conversion is used). With k decimals the candidates are
// the integers next to |v| * 10^k; the fewest decimals with a candidate that
// reads back gives the shortest text, and a single such candidate is the one
// a shortest-digits conversion picks. (A digit count that reads back also
// does with one more digit, so the fewest can be found by bisection.)
char* shortest_fixed(char* out, double v) {
    double a = std::fabs(v);
    // Most decimals that keep the scaled value below 2^52: estimated from the
    // binary exponent (10^k < 2^(52-e) for k < (52-e) log10 2), then corrected.
    uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    int e2 = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
    int k_max = static_cast<int>((51 - e2) * 0.30102999566398120);
    if (k_max > 22) k_max = 22;
    if (k_max < 0) k_max = 0;
    while (k_max < 22 && a * EXACT_POWERS[k_max + 1] < TWO_52) ++k_max;
    while (k_max > 0 && a * EXACT_POWERS[k_max] >= TWO_52) --k_max;
    auto nearest = [](double t) { return (t + TWO_52) - TWO_52; };  // ties to even, 0 <= t < 2^52
    auto found = [&](int k) {
        double m = nearest(a * EXACT_POWERS[k]);
        return reads_back(m, k, a) || reads_back(m - 1, k, a) || reads_back(m + 1, k, a);
    };
    // Typed values have few decimals: try those first, then bisect.
    int lo = 1, hi = k_max;  // 0 decimals cannot read back, v being non-integral
    while (lo <= 3 && lo < hi && !found(lo)) ++lo;
    if (lo < hi && lo <= 3)
        hi = lo;
    else if (!found(hi))
        return nullptr;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (found(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    int k = hi;
    double m = nearest(a * EXACT_POWERS[k]);
    int hits = 0;
    double digits_value = 0;
    for (double c : {m - 1, m, m + 1})
        if (reads_back(c, k, a)) {
            ++hits;
            digits_value = c;
        }
    if (hits != 1) return nullptr;
    char digits[24];
    char* d_end = std::to_chars(digits, digits + sizeof digits, static_cast<uint64_t>(digits_value)).ptr;
    int count = static_cast<int>(d_end - digits);
    char* o = out;
    if (std::signbit(v)) *o++ = '-';
    if (count <= k) {
        *o++ = '0';
        *o++ = '.';
        for (int z = 0; z < k - count; ++z) *o++ = '0';
        std::memcpy(o, digits, static_cast<size_t>(count));
        o += count;
    } else {
        std::memcpy(o, digits, static_cast<size_t>(count - k));
        o += count - k;
        *o++ = '.';
        std::memcpy(o, digits + count - k, static_cast<size_t>(k));
        o += k;
    }
    return o;
}

// Lays out a shortest scientific text "d.ddde±XX" (from std::to_chars) by the
// number rule: plain from 1e-5 up to below 1e16 (".0" on whole numbers), else
// "d.ddde-7" / "de16". Writes at o and returns the end.
char* lay_out_scientific(char* o, char* limit, const char* buf, const char* end) {
    const char* p = buf;
    if (*p == '-') {
        *o++ = '-';
        ++p;
    }
    char digits[20];
    int count = 0;
    while (p < end && *p != 'e') {
        if (*p != '.') digits[count++] = *p;
        ++p;
    }
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
    if (exponent >= SMALLEST_PLAIN_EXPONENT && exponent <= LARGEST_PLAIN_EXPONENT) {
        if (exponent < 0) {
            // 0.000ddd
            *o++ = '0';
            *o++ = '.';
            for (int k = 0; k < -exponent - 1; ++k) *o++ = '0';
            std::memcpy(o, digits, static_cast<size_t>(count));
            o += count;
        } else if (count <= exponent + 1) {
            // ddd000.0
            std::memcpy(o, digits, static_cast<size_t>(count));
            o += count;
            for (int k = 0; k < exponent + 1 - count; ++k) *o++ = '0';
            *o++ = '.';
            *o++ = '0';
        } else {
            // dd.ddd
            std::memcpy(o, digits, static_cast<size_t>(exponent + 1));
            o += exponent + 1;
            *o++ = '.';
            std::memcpy(o, digits + exponent + 1, static_cast<size_t>(count - exponent - 1));
            o += count - exponent - 1;
        }
    } else {
        // d.ddde-7, de16
        *o++ = digits[0];
        if (count > 1) {
            *o++ = '.';
            std::memcpy(o, digits + 1, static_cast<size_t>(count - 1));
            o += count - 1;
        }
        *o++ = 'e';
        o = std::to_chars(o, limit, exponent).ptr;
    }
    return o;
}

// Writes the number rule's text of a finite value at `text` (room for
// MAX_NUMBER_TEXT bytes) and returns its end.
char* write_f64(char* text, double value) {
    char* o = text;
    if (value == std::trunc(value) && std::fabs(value) < INTEGRAL_FAST_LIMIT) {
        if (std::signbit(value)) *o++ = '-';
        o = std::to_chars(o, text + MAX_NUMBER_TEXT, static_cast<int64_t>(std::fabs(value))).ptr;
        *o++ = '.';
        *o++ = '0';
        return o;
    }
    if (std::fabs(value) >= SMALLEST_PLAIN && std::fabs(value) < INTEGRAL_FAST_LIMIT) {
        if (char* end = shortest_fixed(text, value)) return end;
    }
    // The shortest round-trip text. Without an exponent it already has the
    // layout wanted (digits, a point, digits); with one, it is re-laid below.
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    if (std::fabs(value) < EXPONENT_FORM_FROM && !std::memchr(buf, 'e', static_cast<size_t>(res.ptr - buf))) {
        size_t n = static_cast<size_t>(res.ptr - buf);
        std::memcpy(o, buf, n);
        o += n;
        if (!std::memchr(buf, '.', n)) {
            *o++ = '.';
            *o++ = '0';
        }
        return o;
    }
    res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    return lay_out_scientific(o, text + MAX_NUMBER_TEXT, buf, res.ptr);
}

void append_f64(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Formatted straight into the string's own buffer.
    size_t size = out.size();
    out.resize_and_overwrite(size + MAX_NUMBER_TEXT,
                             [&](char* p, size_t) { return static_cast<size_t>(write_f64(p + size, value) - p); });
}

void append_f32(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // The float's own shortest digits (not those of its widened double), laid
    // out by the same rule as doubles.
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    size_t size = out.size();
    out.resize_and_overwrite(size + MAX_NUMBER_TEXT, [&](char* p, size_t) {
        return static_cast<size_t>(lay_out_scientific(p + size, p + size + MAX_NUMBER_TEXT, buf, res.ptr) - p);
    });
}

std::string format_f32(float value) {
    std::string out;
    append_f32(out, value);
    return out;
}

std::string format_f64(double value) {
    std::string out;
    append_f64(out, value);
    return out;
}

void append_quoted(std::string& out, std::string_view value) {
    // Nearly every key and name is plain ASCII: copied with its quotes in one
    // pass straight into the string's buffer. At the first byte that needs
    // more, the copy is dropped and the general loop below writes the string.
    // (The length is kept here: some library versions pass the grown capacity
    // to the callback rather than the length asked for.)
    size_t size = out.size();
    size_t total = size + value.size() + 2;
    bool plain = true;
    out.resize_and_overwrite(total, [&](char* d, size_t) {
        char* o = d + size;
        *o++ = '"';
        for (char c : value) {
            if (ESCAPE_CLASS.special[static_cast<unsigned char>(c)]) {
                plain = false;
                return size;
            }
            *o++ = c;
        }
        *o = '"';
        return total;
    });
    if (plain) return;
    const char* p = value.data();
    const char* end = p + value.size();
    out.push_back('"');
    while (p < end) {
        const char* run = p;
        while (p < end && !ESCAPE_CLASS.special[static_cast<unsigned char>(*p)]) ++p;
        out.append(run, p);
        if (p == end) break;
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            size_t pos = static_cast<size_t>(p - value.data());
            size_t start = pos;
            char32_t cp = text::next_code_point(value, pos);
            if (cp == text::REPLACEMENT && !(pos - start == 3 && value.substr(start, 3) == "\xEF\xBF\xBD"))
                out += "\xEF\xBF\xBD";  // an invalid sequence
            else
                out.append(p, pos - start);
            p = value.data() + pos;
            continue;
        }
        ++p;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += "\\u00";
                out.push_back(HEX_DIGITS[c >> 4]);
                out.push_back(HEX_DIGITS[c & 0xF]);
        }
    }
    out.push_back('"');
}

std::string quoted(std::string_view value) {
    std::string out;
    append_quoted(out, value);
    return out;
}

// --- Writer ------------------------------------------------------------------

Writer::Writer(Style style) : style_(style) { out_.reserve(256); }

void Writer::newline_indent(size_t depth) {
    out_.push_back('\n');
    out_.append(2 * depth, ' ');
}

// Separator and indentation before a value that is not after a key.
void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (has_entries_.empty()) return;
    if (has_entries_.back()) out_.push_back(',');
    has_entries_.back() = true;
    if (style_ == Style::indented) newline_indent(has_entries_.size());
}

void Writer::key(std::string_view k) {
    assert(!has_entries_.empty());
    if (has_entries_.back()) out_.push_back(',');
    has_entries_.back() = true;
    if (style_ == Style::indented) newline_indent(has_entries_.size());
    append_quoted(out_, k);
    out_.push_back(':');
    if (style_ == Style::indented) out_.push_back(' ');
    after_key_ = true;
}

void Writer::begin_object() {
    before_value();
    out_.push_back('{');
    has_entries_.push_back(false);
}

void Writer::end_object() {
    bool entries = has_entries_.back();
    has_entries_.pop_back();
    if (entries && style_ == Style::indented) newline_indent(has_entries_.size());
    out_.push_back('}');
}

void Writer::begin_array() {
    before_value();
    out_.push_back('[');
    has_entries_.push_back(false);
}

void Writer::end_array() {
    bool entries = has_entries_.back();
    has_entries_.pop_back();
    if (entries && style_ == Style::indented) newline_indent(has_entries_.size());
    out_.push_back(']');
}

void Writer::null() {
    before_value();
    out_ += "null";
}

void Writer::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void Writer::number(double value) {
    before_value();
    append_f64(out_, value);
}

void Writer::integer(int64_t value) {
    before_value();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, r.ptr);
}

void Writer::unsigned_integer(uint64_t value) {
    before_value();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, r.ptr);
}

void Writer::string(std::string_view value) {
    before_value();
    append_quoted(out_, value);
}

void Writer::raw(std::string_view json_text) {
    before_value();
    out_ += json_text;
}

}  // namespace json
