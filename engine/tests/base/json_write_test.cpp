// The JSON writer: the number rule, string escapes, the compact and the
// indented layout.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"

namespace {

// The rows sit on both sides of the switch between plain and exponent form. Upwards,
// 9999999999999998.0 is still plain and 1e16 is not; downwards, 0.00001 is plain and 9.99e-6 is
// not. A plain whole number keeps ".0", an exponent form such as 1e16 does not need it. The
// literal 4.9e-324 is the smallest subnormal double, for which the single digit 5 is enough. JSON
// has no NaN or infinity, so these become null.
TEST(JsonWriteNumbers, ShortestFormTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {57.0, "57.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {120.0, "120.0"},
        {-0.1, "-0.1"},
        {0.55, "0.55"},
        {1e16, "1e16"},
        {-1e16, "-1e16"},
        {1.5e-7, "1.5e-7"},
        {0.00001, "0.00001"},
        {0.000025, "0.000025"},
        {0.000001, "1e-6"},
        {9.99e-6, "9.99e-6"},
        {1.2345678901234568e17, "1.2345678901234568e17"},
        {4.9e-324, "5e-324"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e15, "1000000000000000.0"},
        {123456.789, "123456.789"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        {1.5e300, "1.5e300"},
        {nan, "null"},
        {inf, "null"},
        {-inf, "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(json::format_f64(c.value), c.text) << c.text;
}

TEST(JsonWriteNumbers, EveryFiniteValueReadsBackBitForBit) {
    // The fixed seed gives the same values on every run, so a failure can be repeated. Random
    // bits, unlike random numbers, spread over all exponents and reach subnormals too.
    std::mt19937_64 rng(20261221);
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        // Bit patterns whose exponent bits are all ones are infinities or NaN; they are written as
        // null and cannot be read back as a number.
        if (!std::isfinite(v)) continue;
        std::string text = json::format_f64(v);
        auto back = json::parse<double>(text);
        ASSERT_TRUE(back) << text << ": " << back.error();
        uint64_t back_bits;
        std::memcpy(&back_bits, &*back, sizeof back_bits);
        // Bits are compared rather than values because 0.0 == -0.0 would hide a lost sign.
        ASSERT_EQ(back_bits, bits) << text;
    }
}

// The significant digits of a number text: no sign, point, leading zeros or exponent.
std::string significant_digits(std::string_view text) {
    std::string d;
    for (char c : text) {
        if (c == 'e' || c == 'E') break;
        // A zero is dropped only while no other digit has been kept, so "0.0105" gives "105" with
        // its inner zero intact. Together with the trimming of trailing zeros this makes layouts
        // comparable: "120.0" and "1.2e+02" both give "12". A text for zero gives an empty string.
        if (c >= '0' && c <= '9' && !(d.empty() && c == '0')) d.push_back(c);
    }
    while (!d.empty() && d.back() == '0') d.pop_back();
    return d;
}

// The reference is std::to_chars without a precision, which yields the fewest digits that read
// back to the same double.
TEST(JsonWriteNumbers, DigitsAreTheShortestConversions) {
    // Short decimals as typed, and arbitrary doubles as computed.
    std::vector<double> values;
    for (int i = 1; i < 20000; ++i) {
        values.push_back(i / 1000.0);
        values.push_back(-i * 0.01);
        values.push_back(60.0 + i / 7.0);
        values.push_back(1.0 / i);
    }
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> wide(-1e6, 1e6);
    for (int i = 0; i < 50000; ++i) values.push_back(wide(rng));
    // The scaling by 2^-30 to 2^29 varies the magnitude widely; the largest possible result is
    // about 5.4e14.
    for (int i = 0; i < 50000; ++i) values.push_back(std::ldexp(wide(rng), -30 + static_cast<int>(rng() % 60)));
    for (double v : values) {
        // The longest scientific form, such as -1.7976931348623157e+308, takes 24 characters, so
        // 40 are enough. to_chars writes no terminating NUL; the length comes from r.ptr.
        char buf[40];
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
        std::string text = json::format_f64(v);
        ASSERT_EQ(significant_digits(text), significant_digits(std::string_view(buf, static_cast<size_t>(r.ptr - buf))))
            << text;
        // The digit comparison ignores sign, point and exponent, so reading the text back is what
        // catches a mistake in those.
        ASSERT_EQ(json::parse<double>(text), v) << text;
    }
}

// A float must not be widened and written as a double: 1.1f would then show the digits of its
// rounding error, 1.100000023841858, instead of 1.1. The limits for the exponent form are the same
// as for doubles, and the smallest subnormal needs just one digit, 1e-45.
TEST(JsonWriteNumbers, FloatsTakeTheirOwnShortestDigits) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {1.1f, "1.1"},
        {1.0f, "1.0"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {0.9f, "0.9"},
        {1.25f, "1.25"},
        {1.333f, "1.333"},
        {-6.5f, "-6.5"},
        {3.0f, "3.0"},
        {16777216.0f, "16777216.0"},
        {0.00001f, "0.00001"},
        {0.000001f, "1e-6"},
        {1e16f, "1e16"},
        {std::numeric_limits<float>::max(), "3.4028235e38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {inf, "null"},
        {-inf, "null"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json::format_f32(c.value), c.text) << c.text;
        // The bracket already in the buffer shows that append_f32 adds to the end and does not
        // replace what is there.
        std::string out = "[";
        json::append_f32(out, c.value);
        EXPECT_EQ(out, std::string("[") + c.text);
    }
}

TEST(JsonWriteNumbers, FloatTextReadsBackToTheSameFloat) {
    std::mt19937 gen(7);
    // Without arguments the distribution covers the whole range of uint32_t, so any float bit
    // pattern can come up, negative zero and subnormals included.
    std::uniform_int_distribution<uint32_t> bits;
    for (int i = 0; i < 20000; ++i) {
        uint32_t b = bits(gen);
        float f;
        std::memcpy(&f, &b, sizeof f);
        if (!std::isfinite(f)) continue;
        std::string text = json::format_f32(f);
        float back = 0;
        // Read straight into a float: going through a double would round twice and could land on a
        // neighbouring value.
        auto r = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(r.ec, std::errc()) << text;
        EXPECT_EQ(std::memcmp(&back, &f, sizeof f), 0) << text;
    }
}

TEST(JsonWriteStrings, EscapesAndUtf8) {
    using namespace std::string_literals;
    // std::string members, not C strings, so that a value can hold a NUL byte; such a value also
    // needs the s suffix, or it would end at the NUL.
    struct Case {
        std::string value;
        std::string json;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"", "\"\""},
        {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {"\x01\x1f\x0b"s, "\"\\u0001\\u001f\\u000b\""},
        {"a\0b"s, "\"a\\u0000b\""},
        {"\x7F", "\"\x7F\""},
        {"caf\xC3\xA9 \xE3\x81\x82 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE3\x81\x82 \xF0\x9F\x98\x80\""},
        {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
        // Invalid UTF-8 is never written: each bad sequence becomes U+FFFD.
        {"a\xFF"
         "b",
         "\"a\xEF\xBF\xBD"
         "b\""},
        {"\xC3", "\"\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xE3\x81", "\"\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        const std::string written = json::quoted(c.value);
        EXPECT_EQ(written, c.json) << c.json;
        // What the writer writes reads back: the value itself, or for bad
        // UTF-8 the repaired text.
        auto back = json::parse<std::string>(written);
        ASSERT_TRUE(back) << back.error();
        // For bad UTF-8 the expected text is the written JSON without its two quotes. That works
        // only while those rows contain no escapes, so a new row mixing both would need its own
        // expected value.
        EXPECT_EQ(*back, text::is_valid_utf8(c.value) ? c.value : c.json.substr(1, c.json.size() - 2)) << c.json;
    }
    // What the writer writes reads back to the same text.
    EXPECT_EQ(json::parse<std::string>(json::quoted("q\"\\\b\t\n\f\r\x01/"s)), "q\"\\\b\t\n\f\r\x01/"s);
}

// Appending keeps what the buffer already holds, also when a string turns out
// to need escapes part-way through and when the buffer has to grow.
TEST(JsonWriteStrings, AppendsAfterExistingText) {
    const std::string long_plain(300, 'x');
    struct Case {
        std::string value;
        std::string json;
    };
    // The escape comes first, in the middle and last in turn, and once after 300 plain characters,
    // so the change from plain copying to escaping happens at different points.
    const Case cases[] = {
        {"key", "\"key\""},
        {"", "\"\""},
        {"abc\ndef", "\"abc\\ndef\""},
        {"\"start", "\"\\\"start\""},
        {"end\\", "\"end\\\\\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {long_plain, "\"" + long_plain + "\""},
        {long_plain + "\t", "\"" + long_plain + "\\t\""},
    };
    for (const auto& c : cases) {
        std::string out = "[1,";
        json::append_quoted(out, c.value);
        out += ']';
        EXPECT_EQ(out, "[1," + c.json + "]") << c.json;
    }
    // One buffer takes 50 strings in turn, even ones with an escape and odd ones without, so each
    // append starts behind the output of the other kind.
    std::string out;
    for (int i = 0; i < 50; ++i) json::append_quoted(out, i % 2 ? "ab" : "c\"d");
    std::string expected;
    for (int i = 0; i < 50; ++i) expected += i % 2 ? "\"ab\"" : "\"c\\\"d\"";
    EXPECT_EQ(out, expected);
    // Plain strings only: every growth of the buffer happens inside the quick copy.
    std::string plain_out, plain_expected;
    for (int i = 0; i < 200; ++i) {
        // Lengths run from 0 to 6, so empty strings take part; the letter changes each time, which
        // makes a misplaced copy visible. The 200 strings add up to 994 bytes with their quotes.
        std::string word(static_cast<size_t>(i % 7), static_cast<char>('a' + i % 26));
        json::append_quoted(plain_out, word);
        plain_expected += "\"" + word + "\"";
        // Compared after each append, and stopping at the first difference, so the message names
        // the append that went wrong.
        ASSERT_EQ(plain_out, plain_expected) << i;
    }
}

// The defaults are part of the expected texts below; changing one, or the order of the table that
// follows, means changing those texts as well.
struct Sliders {
    double gender = 0.0, size = 0.5, brightness = 0.55, breathiness = 0.1, tension = 0.5, power = 0.5, vibrato = 0.5;
};
constexpr json::Field<Sliders> SLIDER_FIELDS[] = {
    json::field<&Sliders::gender>("gender"),         json::field<&Sliders::size>("size"),
    json::field<&Sliders::brightness>("brightness"), json::field<&Sliders::breathiness>("breathiness"),
    json::field<&Sliders::tension>("tension"),       json::field<&Sliders::power>("power"),
    json::field<&Sliders::vibrato>("vibrato"),
};
// The library's templates find this overload through the type of its argument, so it has to stay
// in the same namespace as Sliders. That is also how a Sliders inside a Voice gets written.
void write_json(json::Writer& w, const Sliders& s) { json::write_record(w, s, SLIDER_FIELDS); }

// Holds one member for each shape the layout has to deal with: text, integer, optional, list, map
// and nested record. empty_list and empty_map are never filled, as the tests rely on their empty
// form.
struct Voice {
    std::string format = "tessaryn-voice";
    uint32_t version = 1;
    std::optional<Sliders> sliders;
    std::optional<std::string> base;
    std::vector<std::string> recent;
    std::vector<double> empty_list;
    std::map<std::string, double> empty_map;
    Sliders profile;
};
constexpr json::Field<Voice> VOICE_FIELDS[] = {
    json::field<&Voice::format>("format"),       json::field<&Voice::version>("version"),
    json::field<&Voice::sliders>("sliders"),     json::field<&Voice::base>("base"),
    json::field<&Voice::recent>("recent"),       json::field<&Voice::empty_list>("empty_list"),
    json::field<&Voice::empty_map>("empty_map"), json::field<&Voice::profile>("profile"),
};
void write_json(json::Writer& w, const Voice& v) { json::write_record(w, v, VOICE_FIELDS); }

// An optional without a value is written as null and empty containers as [] or {}; no member is
// left out.
TEST(JsonWriteLayout, CompactFormHasNoWhiteSpace) {
    EXPECT_EQ(json::to_text(Sliders{}),
              "{\"gender\":0.0,\"size\":0.5,\"brightness\":0.55,\"breathiness\":0.1,\"tension\":0.5,\"power\":0.5,"
              "\"vibrato\":0.5}");
    Voice v;
    v.recent = {"a", "b"};
    EXPECT_EQ(json::to_text(v),
              "{\"format\":\"tessaryn-voice\",\"version\":1,\"sliders\":null,\"base\":null,\"recent\":[\"a\",\"b\"],"
              "\"empty_list\":[],\"empty_map\":{},\"profile\":{\"gender\":0.0,\"size\":0.5,\"brightness\":0.55,"
              "\"breathiness\":0.1,\"tension\":0.5,\"power\":0.5,\"vibrato\":0.5}}");
}

// Empty containers stay on one line even here, a blank follows each colon, and no newline comes
// after the last brace. The nested records show that the indent grows with depth: their members
// have four blanks, their closing brace two.
TEST(JsonWriteLayout, IndentedFormTwoBlanksPerLevel) {
    Voice v;
    v.sliders = Sliders{};
    v.sliders->gender = 1.5;
    v.base = "Warm male";
    v.recent = {"a", "b"};
    EXPECT_EQ(json::to_text(v, json::Writer::Style::indented),
              "{\n"
              "  \"format\": \"tessaryn-voice\",\n"
              "  \"version\": 1,\n"
              "  \"sliders\": {\n"
              "    \"gender\": 1.5,\n"
              "    \"size\": 0.5,\n"
              "    \"brightness\": 0.55,\n"
              "    \"breathiness\": 0.1,\n"
              "    \"tension\": 0.5,\n"
              "    \"power\": 0.5,\n"
              "    \"vibrato\": 0.5\n"
              "  },\n"
              "  \"base\": \"Warm male\",\n"
              "  \"recent\": [\n"
              "    \"a\",\n"
              "    \"b\"\n"
              "  ],\n"
              "  \"empty_list\": [],\n"
              "  \"empty_map\": {},\n"
              "  \"profile\": {\n"
              "    \"gender\": 0.0,\n"
              "    \"size\": 0.5,\n"
              "    \"brightness\": 0.55,\n"
              "    \"breathiness\": 0.1,\n"
              "    \"tension\": 0.5,\n"
              "    \"power\": 0.5,\n"
              "    \"vibrato\": 0.5\n"
              "  }\n"
              "}");
}

// The caller gives no commas; the writer places them from the order of calls, also after a nested
// object ends. Each begin call needs its matching end before the text is complete.
TEST(JsonWriteLayout, ValuesThroughTheWriterCalls) {
    json::Writer w;
    w.begin_array();
    w.integer(-5);
    // The magnitude of this minimum, 9223372036854775808, does not fit in int64_t, so a writer
    // that simply negates the value would fail here.
    w.integer(std::numeric_limits<int64_t>::min());
    w.unsigned_integer(std::numeric_limits<uint64_t>::max());
    w.boolean(false);
    w.null();
    w.number(std::nan(""));
    // raw takes finished JSON text and puts it in without quotes, yet it still counts as an
    // element and gets its comma.
    w.raw("1.25");
    w.begin_object();
    // A pair is written as an array of two, so a list of pairs becomes [[0.0,120.0]].
    w.field("k", std::vector<std::pair<double, double>>{{0.0, 120.0}});
    w.field("o", std::optional<uint32_t>{});
    w.end_object();
    w.string("\xFF");
    w.end_array();
    EXPECT_EQ(w.text(),
              "[-5,-9223372036854775808,18446744073709551615,false,null,null,1.25,{\"k\":[[0.0,120.0]],\"o\":null},"
              "\"\xEF\xBF\xBD\"]");
}

}  // namespace
