// OpenUtau files: the YAML value tree, value readings, and the reader.
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

#include "ustx.h"

namespace {

using Kind = YamlValue::Kind;

// The result has two layers: the outer one fails on a parse error, the inner one is empty when the
// text holds no document. Both cases return a default YamlValue, and the failure is non-fatal, so
// the calling test goes on with that value.
YamlValue parse_ok(const std::string& text) {
    auto r = yaml_parse(text);
    EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : r.error());
    if (!r || !*r) return {};
    return **r;
}

TEST(YamlTree, PlainScalarTyping) {
    // The integer column counts only for Integer rows and the text column only for Real and String
    // rows. A Real keeps its source spelling, which is why "1.50" is expected with its last zero,
    // and a digit run too long for int64_t becomes a Real instead of overflowing.
    struct Case { const char* scalar; Kind kind; int64_t integer; const char* text; };
    const Case cases[] = {
        {"true", Kind::Boolean, 0, ""},     {"False", Kind::Boolean, 0, ""},
        {"on", Kind::String, 0, "on"},      {"yes", Kind::String, 0, "yes"},
        {"off", Kind::String, 0, "off"},    {"12", Kind::Integer, 12, ""},
        {"-7", Kind::Integer, -7, ""},      {"+3", Kind::Integer, 3, ""},
        {"007", Kind::Integer, 7, ""},      {"1.50", Kind::Real, 0, "1.50"},
        {"1e3", Kind::Real, 0, "1e3"},      {"-.5", Kind::Real, 0, "-.5"},
        {"99999999999999999999", Kind::Real, 0, "99999999999999999999"},
        {".inf", Kind::Real, 0, ".inf"},    {"0x10", Kind::String, 0, "0x10"},
        {"'12'", Kind::String, 0, "12"},    {"\"true\"", Kind::String, 0, "true"},
        {"!!str 5", Kind::String, 0, "5"},  {"~", Kind::Other, 0, ""},
        {"null", Kind::Other, 0, ""},       {"", Kind::Other, 0, ""},
        {"a b", Kind::String, 0, "a b"},    {"\u3042", Kind::String, 0, "\u3042"},
    };
    for (const auto& c : cases) {
        // The scalar becomes the value of a one-entry map, so the empty string turns into "k: "
        // with nothing after it and reads as a null.
        YamlValue root = parse_ok(std::string("k: ") + c.scalar + "\n");
        const YamlValue* v = root.get("k");
        ASSERT_NE(v, nullptr) << c.scalar;
        EXPECT_EQ(v->kind, c.kind) << c.scalar;
        if (c.kind == Kind::Integer) {
            EXPECT_EQ(v->integer, c.integer) << c.scalar;
        }
        if (c.kind == Kind::Real || c.kind == Kind::String) {
            EXPECT_EQ(v->text, c.text) << c.scalar;
        }
    }
    EXPECT_TRUE(parse_ok("k: true").get("k")->boolean);
    EXPECT_EQ(parse_ok("k: |\n  line\n").get("k")->text, "line\n");
}

TEST(YamlTree, StructureAliasesAndChainedLookup) {
    YamlValue root = parse_ok("a: &x [1, {b: 2}]\nc: *x\n1: one\nd: {e: {f: g}}\n");
    ASSERT_EQ(root.kind, Kind::Map);
    const YamlValue* a = root.get("a");
    ASSERT_EQ(a->kind, Kind::List);
    ASSERT_EQ(a->items.size(), 2u);
    EXPECT_EQ(a->items[1].get("b")->integer, 2);
    EXPECT_EQ(root.get("c")->kind, Kind::Other);  // aliases are not expanded
    EXPECT_EQ(root.get("1"), nullptr);             // only string keys are looked up
    // yaml_get takes the pointer returned by the previous lookup and passes a null through, so a
    // chain with a missing first key ends in nullptr and needs no check at each step.
    EXPECT_EQ(yaml_get(yaml_get(root.get("d"), "e"), "f")->text, "g");
    EXPECT_EQ(yaml_get(yaml_get(root.get("missing"), "e"), "f"), nullptr);
    EXPECT_EQ(a->get("b"), nullptr);  // a list has no keys
}

TEST(YamlTree, DocumentsErrorsAndDepth) {
    EXPECT_EQ(*yaml_parse(""), std::nullopt);
    EXPECT_EQ(*yaml_parse("# only a comment\n\n"), std::nullopt);
    // Only the first document is returned, although the ones after it are still parsed.
    EXPECT_EQ(parse_ok("a: 1\n---\nb: 2\n").get("a")->integer, 1);
    // A broken later document still fails the parse.
    auto later = yaml_parse("a: 1\n---\nb: [1, 2\n");
    ASSERT_FALSE(later);
    EXPECT_FALSE(later.error().empty());
    auto bad = yaml_parse("a: [1, 2\nb: c\n");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("line"), std::string::npos);

    // Each bracket opens one more nested list, so this text sits exactly at the limit and the next
    // one goes a single level past it.
    std::string deep_ok = std::string(YAML_MAX_DEPTH, '[') + std::string(YAML_MAX_DEPTH, ']');
    EXPECT_TRUE(yaml_parse(deep_ok));
    std::string too_deep = std::string(YAML_MAX_DEPTH + 1, '[') + std::string(YAML_MAX_DEPTH + 1, ']');
    EXPECT_FALSE(yaml_parse(too_deep));
    // Depth counts inside skipped subtrees too.
    auto keep_a = [](std::string_view k) { return k == "a"; };
    EXPECT_FALSE(yaml_parse("z: " + too_deep + "\n", keep_a));
}

TEST(YamlTree, KeepKeyBuildsOnlyWantedEntries) {
    auto keep = [](std::string_view k) { return k == "a" || k == "b"; };
    // The filter applies at each level. Inside a, b stays and c goes together with the b nested in
    // its list; z goes although its child is named a; the key [k] is no string and is dropped as
    // well.
    auto r = yaml_parse("a: {b: 1, c: [1, 2, {b: 3}]}\nz: {a: 1}\n[k]: 5\nb: 2\n", keep);
    ASSERT_TRUE(r && *r);
    const YamlValue& root = **r;
    EXPECT_EQ(root.keys, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(root.get("a")->keys, std::vector<std::string>{"b"});
    EXPECT_EQ(root.get("b")->integer, 2);
}

TEST(YamlReadings, NumberStringBool) {
    YamlValue root = parse_ok(
        "i: 12\nneg: -3\nr: ' 1.5 '\nt: true\nf: false\ns: abc\ninf: INF\nreal: 1.0\nl: [1]\nn: ~\nyes: Yes\n"
        "on: ' on '\nzero: '0'\ntwo: 2\nnan: nan\n");
    struct N { const char* key; double value; };
    // The fallback is 7, so a 7 here means no number could be read: plain text, a list, a null or
    // a missing key. Booleans count as 1 and 0, and the quoted ' 1.5 ' is read after trimming its
    // spaces.
    const N numbers[] = {{"i", 12}, {"neg", -3}, {"r", 1.5}, {"t", 1}, {"f", 0}, {"s", 7}, {"real", 1}, {"l", 7},
                         {"n", 7}, {"missing", 7}};
    for (const auto& c : numbers) EXPECT_EQ(yaml_number(root.get(c.key), 7), c.value) << c.key;
    EXPECT_TRUE(std::isinf(yaml_number(root.get("inf"), 7)));
    // A NaN is unequal to itself, so it cannot go into the table above, which compares with ==.
    EXPECT_TRUE(std::isnan(yaml_number(root.get("nan"), 7)));

    EXPECT_EQ(yaml_string(root.get("i")), "12");
    EXPECT_EQ(yaml_string(root.get("neg")), "-3");
    // A Real gives back its source spelling, so 1.0 does not shrink to "1".
    EXPECT_EQ(yaml_string(root.get("real")), "1.0");
    EXPECT_EQ(yaml_string(root.get("t")), "true");
    EXPECT_EQ(yaml_string(root.get("r")), " 1.5 ");
    EXPECT_EQ(yaml_string(root.get("l")), std::nullopt);
    EXPECT_EQ(yaml_string(root.get("n")), std::nullopt);

    struct B { const char* key; bool on; };
    // Integers are true when non-zero, but the Real 1.0 and the quoted '0' are false. Strings such
    // as Yes and ' on ' count as true regardless of case and outer spaces.
    const B flags[] = {{"t", true}, {"f", false}, {"yes", true}, {"two", true}, {"real", false}, {"zero", false},
                       {"on", true}, {"i", true}, {"s", false}, {"missing", false}};
    for (const auto& c : flags) EXPECT_EQ(yaml_bool(root.get(c.key)), c.on) << c.key;
}

}  // namespace
