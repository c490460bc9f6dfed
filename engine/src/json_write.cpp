// The writer: compact and indented layout, the number rule and string escapes.
#include <charconv>
#include <cmath>
#include <cstring>

#include "json.h"
#include "text.h"

namespace json {

namespace {

// Below this magnitude, and from 1e16 up, numbers take the exponent form.
constexpr int SMALLEST_PLAIN_EXPONENT = -5;  // 0.00001 is written plainly, 0.000001 as 1e-6
constexpr int LARGEST_PLAIN_EXPONENT = 15;   // 9999999999999998.0 plainly, 1e16 as 1e16

// Bytes that need more than copying inside a string.
struct EscapeClass {
    // Indexed by unsigned byte value. Control characters, the quote and the backslash need
    // escapes; bytes from 128 up are marked so that append_quoted checks them as UTF-8. Byte 127
    // is not marked and is copied as it is.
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

void append_f64(std::string& out, double value) {
    // JSON has no notation for infinity or NaN, so both are written as null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // The longest results take 24 characters: a sign, "0.", four zeros and 17 digits, or a sign,
    // 17 digits with a point, and "e-308".
    char text[48];
    char* o = text;
    if (value == std::trunc(value) && std::fabs(value) < INTEGRAL_FAST_LIMIT) {
        // signbit also sees the sign of negative zero, which `value < 0` would miss: -0.0 is
        // written as "-0.0". Below the limit the cast to an integer is exact.
        if (std::signbit(value)) *o++ = '-';
        o = std::to_chars(o, text + sizeof text, static_cast<int64_t>(std::fabs(value))).ptr;
        *o++ = '.';
        *o++ = '0';
        out.append(text, o);
        return;
    }
    // The shortest round-trip digits, in scientific form: "d.ddde±XX".
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const char* p = buf;
    const char* end = res.ptr;
    if (*p == '-') {
        *o++ = '-';
        ++p;
    }
    // A double needs at most 17 significant digits to round-trip, so 20 places are enough. The
    // point is dropped here and put back by the layout chosen below.
    char digits[20];
    int count = 0;
    while (p < end && *p != 'e') {
        if (*p != '.') digits[count++] = *p;
        ++p;
    }
    int exponent = 0;
    // from_chars rejects a leading plus, so it is stepped over: "e+20" reads as 20 and "e-07" as
    // -7.
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
    if (exponent >= SMALLEST_PLAIN_EXPONENT && exponent <= LARGEST_PLAIN_EXPONENT) {
        if (exponent < 0) {
            // 0.000ddd
            *o++ = '0';
            *o++ = '.';
            // For 0.00015 the digits are "15" and the exponent is -4, so three zeros follow "0."
            // before the digits.
            for (int k = 0; k < -exponent - 1; ++k) *o++ = '0';
            std::memcpy(o, digits, static_cast<size_t>(count));
            o += count;
        } else if (count <= exponent + 1) {
            // ddd000.0
            std::memcpy(o, digits, static_cast<size_t>(count));
            o += count;
            // Reached only by whole numbers from 2^53 up, since smaller ones have returned
            // already. 9.1e15 has digits "91" and exponent 15, so 14 zeros are added before ".0".
            for (int k = 0; k < exponent + 1 - count; ++k) *o++ = '0';
            *o++ = '.';
            *o++ = '0';
        } else {
            // dd.ddd
            std::memcpy(o, digits, static_cast<size_t>(exponent + 1));
            // 123.25 has digits "12325" and exponent 2: three digits go before the point and two
            // after it.
            o += exponent + 1;
            *o++ = '.';
            std::memcpy(o, digits + exponent + 1, static_cast<size_t>(count - exponent - 1));
            o += count - exponent - 1;
        }
    } else {
        // d.ddde-7, de16
        *o++ = digits[0];
        // A single digit gets no point, which gives "1e-7" but "1.5e20".
        if (count > 1) {
            *o++ = '.';
            std::memcpy(o, digits + 1, static_cast<size_t>(count - 1));
            o += count - 1;
        }
        *o++ = 'e';
        // The exponent is written again from its integer value, which drops the plus sign and the
        // zero padding of the scientific form.
        o = std::to_chars(o, text + sizeof text, exponent).ptr;
    }
    out.append(text, o);
}

std::string format_f64(double value) {
    std::string out;
    append_f64(out, value);
    return out;
}

void append_quoted(std::string& out, std::string_view value) {
    out.push_back('"');
    const char* p = value.data();
    const char* end = p + value.size();
    while (p < end) {
        // Plain bytes are copied in whole runs, and only the byte that ends a run is handled
        // singly.
        const char* run = p;
        while (p < end && !ESCAPE_CLASS.special[static_cast<unsigned char>(*p)]) ++p;
        out.append(run, p);
        if (p == end) break;
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            size_t pos = static_cast<size_t>(p - value.data());
            size_t start = pos;
            // Moves `pos` past one sequence. A valid one is copied unchanged and a broken one
            // becomes U+FFFD, so the output stays valid UTF-8.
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
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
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
    // After a key, the comma and the indentation were already written by key(), so the value only
    // clears the flag.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    // An empty stack means a top-level value, which gets no separator. Otherwise the top entry
    // tells whether its container already has a member: in [1,2] the 1 sets it and the 2 then
    // writes the comma.
    if (has_entries_.empty()) return;
    if (has_entries_.back()) out_.push_back(',');
    has_entries_.back() = true;
    if (style_ == Style::indented) newline_indent(has_entries_.size());
}

void Writer::key(std::string_view k) {
    // A key needs an open container. The assertion does not tell an object from an array; that is
    // left to the caller.
    assert(!has_entries_.empty());
    if (has_entries_.back()) out_.push_back(',');
    has_entries_.back() = true;
    if (style_ == Style::indented) newline_indent(has_entries_.size());
    append_quoted(out_, k);
    out_ += style_ == Style::indented ? ": " : ":";
    after_key_ = true;
}

void Writer::begin_object() {
    // Has to run before the push, so that the comma and the entry mark go to the enclosing
    // container and not to the new one.
    before_value();
    out_.push_back('{');
    has_entries_.push_back(false);
}

// Needs a matching begin_object, as the stack must not be empty. The bracket is indented after the
// pop, which lines it up with the parent's members; an empty object stays "{}" in both styles.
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
    // Uses the number rule of append_f64, so 3 comes out as "3.0" and NaN as null; integer()
    // writes plain "3".
    append_f64(out_, value);
}

void Writer::integer(int64_t value) {
    before_value();
    // The longest 64-bit values take 20 characters, signed or unsigned.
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

// The text is inserted unchecked and keeps its own layout, so the caller must pass exactly one
// complete JSON value.
void Writer::raw(std::string_view json_text) {
    before_value();
    out_ += json_text;
}

}  // namespace json
