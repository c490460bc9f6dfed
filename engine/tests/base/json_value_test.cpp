// Plain JSON values (the .svp reader's tree): kinds, number text, repeated
// names, the nesting limit and the reader's texts.
#include <gtest/gtest.h>

#include <string>

#include "base/json.h"

namespace {

using Kind = json::Value::Kind;

// The leading blank and the trailing newline are part of the check: white space around the
// document is accepted. Pointers from find are checked with ASSERT where a null one would be
// followed further, since find gives nullptr for a name that is not there and for a value that is
// not an object.
TEST(JsonValue, TreeKeepsKindsAndNumberText) {
    auto v = json::parse_value(
        " {\"tracks\":[{\"name\":\"Lead\",\"onset\":705600000,\"gain\":-1.50,\"mute\":false,\"x\":null}],"
        "\"version\":153,\"big\":18446744073709551616,\"e\":1E2,\"neg\":-0}\n");
    ASSERT_TRUE(v) << v.error();
    ASSERT_EQ(v->kind, Kind::object);
    const json::Value* tracks = v->find("tracks");
    ASSERT_NE(tracks, nullptr);
    ASSERT_EQ(tracks->kind, Kind::array);
    ASSERT_EQ(tracks->items.size(), 1u);
    const json::Value& t = tracks->items[0];
    EXPECT_EQ(t.find("name")->kind, Kind::string);
    EXPECT_EQ(t.find("name")->text, "Lead");
    const json::Value* onset = t.find("onset");
    EXPECT_TRUE(onset->integer);
    EXPECT_EQ(onset->number, 705600000.0);
    EXPECT_EQ(onset->as_i64(), 705600000);
    const json::Value* gain = t.find("gain");
    EXPECT_FALSE(gain->integer);
    EXPECT_EQ(gain->text, "-1.50");
    EXPECT_EQ(gain->number, -1.5);
    EXPECT_EQ(gain->as_i64(), std::nullopt);
    EXPECT_EQ(t.find("mute")->kind, Kind::boolean);
    EXPECT_FALSE(t.find("mute")->boolean);
    EXPECT_EQ(t.find("x")->kind, Kind::null);
    EXPECT_EQ(t.find("missing"), nullptr);
    EXPECT_EQ(tracks->find("name"), nullptr);  // not an object
    // 18446744073709551616 is 2^64, which a double holds exactly, so the comparison can be exact
    // although as_i64 has no answer.
    const json::Value* big = v->find("big");
    EXPECT_TRUE(big->integer);
    EXPECT_EQ(big->number, 18446744073709551616.0);
    EXPECT_EQ(big->as_i64(), std::nullopt);  // beyond int64_t
    // The spelling decides, not the value: 1E2 is the whole number 100, yet its exponent makes it
    // a non-integer.
    EXPECT_FALSE(v->find("e")->integer);
    EXPECT_EQ(v->find("e")->number, 100.0);
    EXPECT_EQ(v->find("neg")->as_i64(), 0);
}

// The repeats change kind on purpose: "a" goes from array to string, "b" from number to object to
// number. One member per name must remain, sorted by name, with nothing left of the earlier
// values.
TEST(JsonValue, RepeatedNameKeepsLastValue) {
    auto v = json::parse_value("{\"b\":1,\"a\":[1],\"b\":{\"c\":true},\"a\":\"x\",\"b\":3}");
    ASSERT_TRUE(v) << v.error();
    ASSERT_EQ(v->members.size(), 2u);
    EXPECT_EQ(v->members[0].first, "a");
    EXPECT_EQ(v->find("a")->text, "x");
    EXPECT_EQ(v->find("b")->number, 3.0);
    EXPECT_EQ(json::to_text(*v), "{\"a\":\"x\",\"b\":3}");
}

TEST(JsonValue, NestingLimit) {
    // Builds n opened levels around a single 0. An array level adds one character in front and an
    // object level adds the five of {"k":, which fixes the columns expected below.
    auto nested = [](int n, char open, char close) {
        std::string s;
        for (int i = 0; i < n; ++i) s += open == '{' ? "{\"k\":" : "[";
        s += "0";
        for (int i = 0; i < n; ++i) s += close;
        return s;
    };
    EXPECT_TRUE(json::parse_value(nested(127, '[', ']')));
    EXPECT_EQ(json::parse_value(nested(128, '[', ']')).error(), "recursion limit exceeded at line 1 column 128");
    EXPECT_TRUE(json::parse_value(nested(127, '{', '}')));
    // The 128th brace is the one refused: 127 levels of 5 characters come before it, so it stands
    // at column 127 * 5 + 1 = 636.
    EXPECT_EQ(json::parse_value(nested(128, '{', '}')).error(), "recursion limit exceeded at line 1 column 636");
    // Deep garbage fails without running out of stack.
    EXPECT_EQ(json::parse_value(std::string(1000000, '[')).error(), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonValue, ReaderTexts) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\"}", "expected `:` at line 1 column 5"},
        {"[1e999]", "number out of range at line 1 column 6"},
        {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        {"[true\n,\nfalse,\nnull,\nnope]", "expected ident at line 5 column 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(json::parse_value(c.text).error(), c.error) << c.text;
    // Kept out of the table because its texts are C strings: a lone NUL would end the string at
    // once and test empty input instead.
    EXPECT_EQ(json::parse_value(std::string(1, '\0')).error(), "expected value at line 1 column 1");
}

// The text must already be in the writer's form for this to hold: no white space, and names in
// sorted order. The integers -0 and 2^64 come back digit for digit, not in the form a double would
// take.
TEST(JsonValue, WritesBackWhatItRead) {
    const char* text = "[1,-0,1.5,\"a\\nb\",null,true,{\"x\":[],\"y\":{}},18446744073709551616]";
    auto v = json::parse_value(text);
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(json::to_text(*v), text);
}

}  // namespace
