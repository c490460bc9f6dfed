// The YAML layer: the value tree, value readings, and the quick parser of the
// block layout against libyaml (on hand-written texts, the song files the
// .ustx reader is tested and measured on, and random texts).
#include "base/yaml.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <random>
#include <string>

#include "import/fixture_file.h"
#include "import/generated_songs.h"

namespace {

using Kind = yaml::Value::Kind;

// Parses text that is expected to hold a document. A parse error is recorded as a failure, yet the
// helper still returns an empty Document, so callers that look up a key must check the pointer
// when the lookup could fail. Text with no document also comes back empty, but without any failure
// recorded.
yaml::Document parse_ok(const std::string& text) {
    auto r = yaml::parse(text);
    // This has to be EXPECT: gtest's ASSERT macros return without a value and can't be used in a
    // function that returns one.
    EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : r.error());
    if (!r || !*r) return {};
    // The first dereference opens the parse result and the second the optional document inside it.
    // The check above covers both layers, so neither is opened while empty.
    return std::move(**r);
}

TEST(YamlTree, PlainScalarTyping) {
    struct Case {
        const char* scalar;
        Kind kind;
        int64_t integer;
        const char* text;
    };
    // The integer edge is exact: 9223372036854775807 is INT64_MAX and stays an Integer, while one
    // more no longer fits and becomes a Real that keeps its digits as text. Leading zeros are
    // decimal, so 007 is 7, whereas 0x10 is just a string. Quotes or a !!str tag turn a would-be
    // number into a String.
    const Case cases[] = {
        {"true", Kind::Boolean, 0, ""},
        {"False", Kind::Boolean, 0, ""},
        {"on", Kind::String, 0, "on"},
        {"yes", Kind::String, 0, "yes"},
        {"off", Kind::String, 0, "off"},
        {"12", Kind::Integer, 12, ""},
        {"-7", Kind::Integer, -7, ""},
        {"+3", Kind::Integer, 3, ""},
        {"007", Kind::Integer, 7, ""},
        {"1.50", Kind::Real, 0, "1.50"},
        {"1e3", Kind::Real, 0, "1e3"},
        {"-.5", Kind::Real, 0, "-.5"},
        {"99999999999999999999", Kind::Real, 0, "99999999999999999999"},
        {"999999999999999999", Kind::Integer, 999999999999999999, ""},
        {"-999999999999999999", Kind::Integer, -999999999999999999, ""},
        {"9223372036854775807", Kind::Integer, INT64_MAX, ""},
        {"-9223372036854775808", Kind::Integer, INT64_MIN, ""},
        {"9223372036854775808", Kind::Real, 0, "9223372036854775808"},
        {"-0", Kind::Integer, 0, ""},
        {"+", Kind::String, 0, "+"},
        {"1-2", Kind::String, 0, "1-2"},
        {".inf", Kind::Real, 0, ".inf"},
        {"0x10", Kind::String, 0, "0x10"},
        {"'12'", Kind::String, 0, "12"},
        {"\"true\"", Kind::String, 0, "true"},
        {"!!str 5", Kind::String, 0, "5"},
        {"~", Kind::Other, 0, ""},
        {"null", Kind::Other, 0, ""},
        {"", Kind::Other, 0, ""},
        {"a b", Kind::String, 0, "a b"},
        // Words that start like no other form, and some that start like one.
        {"io", Kind::String, 0, "io"},
        {"inf", Kind::String, 0, "inf"},
        {"e5", Kind::String, 0, "e5"},
        {"Nope", Kind::String, 0, "Nope"},
        {"nan", Kind::String, 0, "nan"},
        {"tRUE", Kind::String, 0, "tRUE"},
        {"NaN", Kind::String, 0, "NaN"},
        {".nan", Kind::Real, 0, ".nan"},
        {"-.inf", Kind::Real, 0, "-.inf"},
        {"~x", Kind::String, 0, "~x"},
        {"\u3042", Kind::String, 0, "\u3042"},
    };
    for (const auto& c : cases) {
        // Each scalar is placed as the value of key k, so the empty one is read from "k: " and a
        // newline, which gives a null of Kind::Other rather than an empty string.
        yaml::Document root = parse_ok(std::string("k: ") + c.scalar + "\n");
        const yaml::Value* v = root.get("k");
        ASSERT_NE(v, nullptr) << c.scalar;
        EXPECT_EQ(v->kind, c.kind) << c.scalar;
        // The integer column counts only for Integer rows; its 0 in the other rows is filler and
        // is not compared.
        if (c.kind == Kind::Integer) {
            EXPECT_EQ(v->integer, c.integer) << c.scalar;
        }
        // A Real keeps its spelling, so 1.50 must come back as "1.50" and not as 1.5. For a String
        // the text is the content without its quotes. The empty text in the remaining rows is not
        // compared.
        if (c.kind == Kind::Real || c.kind == Kind::String) {
            EXPECT_EQ(v->text(), c.text) << c.scalar;
        }
    }
    EXPECT_TRUE(parse_ok("k: true").get("k")->boolean);
    // The literal block keeps its final newline. The quick parser declines block scalars, so this
    // value comes from libyaml.
    EXPECT_EQ(parse_ok("k: |\n  line\n").get("k")->text(), "line\n");
}

TEST(YamlTree, StructureAliasesAndChainedLookup) {
    yaml::Document root = parse_ok("a: &x [1, {b: 2}]\nc: *x\n1: one\nd: {e: {f: g}}\n");
    ASSERT_EQ(root.kind, Kind::Map);
    const yaml::Value* a = root.get("a");
    ASSERT_EQ(a->kind, Kind::List);
    ASSERT_EQ(a->items().size(), 2u);
    EXPECT_EQ(a->items()[1].get("b")->integer, 2);
    EXPECT_EQ(root.get("c")->kind, Kind::Other);  // aliases are not expanded
    EXPECT_EQ(root.get("1"), nullptr);            // only string keys are looked up
    // The free function get takes a pointer and passes a null one through, so a chain of lookups
    // needs no check between steps. Here "missing" yields null at the first step and the whole
    // chain ends in null.
    EXPECT_EQ(yaml::get(yaml::get(root.get("d"), "e"), "f")->text(), "g");
    EXPECT_EQ(yaml::get(yaml::get(root.get("missing"), "e"), "f"), nullptr);
    EXPECT_EQ(a->get("b"), nullptr);  // a list has no keys
}

TEST(YamlTree, DocumentsErrorsAndDepth) {
    // Text without a document is a successful parse that holds nullopt, not an error. Callers
    // therefore have two things to test: whether the parse worked and whether it found a document.
    EXPECT_EQ(*yaml::parse(""), std::nullopt);
    EXPECT_EQ(*yaml::parse("# only a comment\n\n"), std::nullopt);
    // Only the first document is returned, so key a is found here, but the later ones are still
    // read for errors, as the next case shows.
    EXPECT_EQ(parse_ok("a: 1\n---\nb: 2\n").get("a")->integer, 1);
    // A broken later document still fails the parse.
    auto later = yaml::parse("a: 1\n---\nb: [1, 2\n");
    ASSERT_FALSE(later);
    EXPECT_FALSE(later.error().empty());
    auto bad = yaml::parse("a: [1, 2\nb: c\n");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("line"), std::string::npos);

    // The limit is inclusive: exactly MAX_DEPTH nested lists parse, and one more level is an
    // error.
    std::string deep_ok = std::string(yaml::MAX_DEPTH, '[') + std::string(yaml::MAX_DEPTH, ']');
    EXPECT_TRUE(yaml::parse(deep_ok));
    std::string too_deep = std::string(yaml::MAX_DEPTH + 1, '[') + std::string(yaml::MAX_DEPTH + 1, ']');
    EXPECT_FALSE(yaml::parse(too_deep));
    // Depth counts inside skipped subtrees too.
    auto keep_a = [](std::string_view k) { return k == "a"; };
    EXPECT_FALSE(yaml::parse("z: " + too_deep + "\n", keep_a));
}

TEST(YamlTree, KeepKeyBuildsOnlyWantedEntries) {
    auto keep = [](std::string_view k) { return k == "a" || k == "b"; };
    // The filter applies to string keys at every level. Inside a, b stays and c goes together with
    // its whole list, even though that list holds another b. At the top, z goes although its child
    // a would pass, and the list used as a key is dropped as well. What remains is a with only b,
    // and b.
    auto r = yaml::parse("a: {b: 1, c: [1, 2, {b: 3}]}\nz: {a: 1}\n[k]: 5\nb: 2\n", keep);
    ASSERT_TRUE(r && *r);
    const yaml::Value& root = **r;
    EXPECT_EQ(root.keys(), (std::vector<std::string_view>{"a", "b"}));
    EXPECT_EQ(root.get("a")->keys(), std::vector<std::string_view>{"b"});
    EXPECT_EQ(root.get("b")->integer, 2);
}

TEST(YamlReadings, NumberStringBool) {
    yaml::Document root = parse_ok(
        "i: 12\nneg: -3\nr: ' 1.5 '\nt: true\nf: false\ns: abc\ninf: INF\nreal: 1.0\nl: [1]\nn: ~\nyes: Yes\n"
        "on: ' on '\nzero: '0'\ntwo: 2\nnan: nan\n");
    struct N {
        const char* key;
        double value;
    };
    // The 7 passed to number() is the fallback, so a row expecting 7 means that no number could be
    // read: plain words, lists, nulls and missing keys. Booleans read as 1 and 0, and the quoted '
    // 1.5 ' is read as 1.5 despite its spaces.
    const N numbers[] = {{"i", 12}, {"neg", -3}, {"r", 1.5}, {"t", 1}, {"f", 0},
                         {"s", 7},  {"real", 1}, {"l", 7},   {"n", 7}, {"missing", 7}};
    for (const auto& c : numbers) EXPECT_EQ(yaml::number(root.get(c.key), 7), c.value) << c.key;
    // Infinity and NaN are read even from words such as nan, which the tree types as a String.
    // They stand outside the table because NaN never equals itself, so a plain comparison could
    // not pass.
    EXPECT_TRUE(std::isinf(yaml::number(root.get("inf"), 7)));
    EXPECT_TRUE(std::isnan(yaml::number(root.get("nan"), 7)));

    // Scalars turn back into text: an integer is written out, a real keeps its spelling "1.0", and
    // a string keeps its padding, unlike the numeric reading of the same key. Lists and nulls give
    // nullopt.
    EXPECT_EQ(yaml::string(root.get("i")), "12");
    EXPECT_EQ(yaml::string(root.get("neg")), "-3");
    EXPECT_EQ(yaml::string(root.get("real")), "1.0");
    EXPECT_EQ(yaml::string(root.get("t")), "true");
    EXPECT_EQ(yaml::string(root.get("r")), " 1.5 ");
    EXPECT_EQ(yaml::string(root.get("l")), std::nullopt);
    EXPECT_EQ(yaml::string(root.get("n")), std::nullopt);

    struct B {
        const char* key;
        bool on;
    };
    // Any non-zero integer shown counts as on, so 2 and 12 are true, but the real 1.0 is not. The
    // strings Yes and ' on ' are true, the latter despite its padding, while '0', abc and a
    // missing key are false.
    const B flags[] = {{"t", true},     {"f", false}, {"yes", true}, {"two", true}, {"real", false},
                       {"zero", false}, {"on", true}, {"i", true},   {"s", false},  {"missing", false}};
    for (const auto& c : flags) EXPECT_EQ(yaml::boolean(root.get(c.key)), c.on) << c.key;
}

}  // namespace

namespace {

// A readable form of a tree, for failure messages.
void dump(const yaml::Value& v, std::string& out) {
    if (!v.key().empty()) out += std::string(v.key()) + "=";
    // Kinds are marked so that equal-looking values differ: the integer 1 prints as i1, the real
    // as r'1.0' and a string as s'1'. For example {a: 1, b: [x]} becomes {a=i1,b=[s'x',],}.
    switch (v.kind) {
        case Kind::Other:
            out += "~";
            break;
        case Kind::Boolean:
            out += v.boolean ? "true" : "false";
            break;
        case Kind::Integer:
            out += fmt::format("i{}", v.integer);
            break;
        case Kind::Real:
            out += fmt::format("r'{}'", v.text());
            break;
        case Kind::String:
            out += fmt::format("s'{}'", v.text());
            break;
        case Kind::List:
        case Kind::Map:
            out += v.kind == Kind::List ? "[" : "{";
            // The comma operator makes both steps the loop body, so a comma follows each child,
            // the last one included.
            for (const yaml::Value& c : v.items()) dump(c, out), out += ",";
            out += v.kind == Kind::List ? "]" : "}";
            break;
    }
}

std::string dump(const std::optional<yaml::Document>& d) {
    // An absent document must not look like a null root, which prints as "~".
    if (!d) return "(no document)";
    std::string out;
    dump(*d, out);
    return out;
}

// When the quick parser reads `text`, libyaml reads it to the same tree.
// True when the quick parser read it.
bool quick_matches_libyaml(std::string_view text, const std::function<bool(std::string_view)>& keep_key = nullptr) {
    auto quick = yaml::parse_block_layout(text, keep_key);
    // Declining a text is not a failure here. The caller decides whether it should have been read,
    // so the same helper serves fixed texts and random ones.
    if (!quick) return false;
    auto full = yaml::parse_with_libyaml(text, keep_key);
    EXPECT_TRUE(full) << testing::PrintToString(std::string(text)) << ": " << (full ? "" : full.error());
    // The failure is already recorded above and there is no libyaml tree to compare. The result is
    // still true because it reports only that the quick parser read the text.
    if (!full) return true;
    // Both parsers may succeed without finding a document, as for a lone comment, so presence is
    // compared before the trees are opened.
    EXPECT_EQ(quick->has_value(), full->has_value()) << testing::PrintToString(std::string(text));
    if (*quick && *full) {
        EXPECT_TRUE(**quick == **full) << testing::PrintToString(std::string(text)) << "\nquick:   " << dump(*quick)
                                       << "\nlibyaml: " << dump(*full);
    }
    return true;
}

TEST(YamlBlockLayout, ReadsTheSongLayoutAsLibyaml) {
    const char* docs[] = {
        "",
        "# only a comment\n\n   \n",
        "a: 1\nb: x y\nc:\nd: [1, -2, {e: f}]\n",
        "- a\n- b: 1\n  c: 2\n-   d: 3\n    e: [ ]\n",
        "k:\n- 1\n- 2\nj: 3\n",
        "a:\n  b:\n    c: 1\n  d:\n  - x\n  - y\ne: 2\n",
        "a:\n  - x\n  - y\nb:\n    - z\n",
        "a: 'it''s'\nb: \"x y\"\nc: ''\nd: {e: 'f g', h: \"\", i: ''''}\ne: ' pad '\n",
        "a: 1 # one\nb: x#y\n# whole\n  # indented comment\nc: [1, 2] # list\nd: 'q' # quoted\n",
        "lyric: \u3042\nname: \u00fc \u00df \U0001F600\n",
        "lyric: read[R EH D]\nx: a,b\ny: a{b}\nz: a - b\n",
        "a  : 1\nb:    2   \n",
        "  a: 1\n  b: 2\n",
        "a:",
        "a:\nb:\n",
        "a: # c\n  # d\n  b: 1\n",
        "x: -25\ny: -.5\nz: -a\nw: --\nv: 1e3\nu: +3\nt: 0x10\n",
        "k: null\nt: true\nn: ~\nf: False\ne: ''\n",
        "a: [[1, [2]], {b: {c: []}}, {}, [ a b , c ]]\n",
        "- a:\n  - 1\n  - 2\n  b: 3\n- c\n- [d]\n- {e: 1}\n- 'f'\n",
        "a: 1\nb: [2]",
        "1: one\nx[a]: 2\n",
        "a: b\n\n\nc: d\n\n",
        "- x\n-  y\n",
        "a:\n  b: 1\n  c:\n    - d: 1\n      e:\n      - {x: -25, y: -5, shape: io}\n      f: true\n  g: 2\n",
        "a: 1\r\nb: [2, 3]  \r\n\r\n# c\r\nd:\r\n- 'x y'\r\n- z #\r\n",
        "a'b: 1\na\"b: 2\na{b: 3\n",
        "a: \"C:\\\\voices\\\\x\"\nb: \"say \\\"hi\\\"\\n\\tnow\\r\"\nc: {d: \"it's \\\\\"}\ne: \"\\\\\"\n",
    };
    // A false result means the quick parser declined a text it should handle; a tree that differs
    // from libyaml's fails inside the helper instead.
    for (const char* d : docs) EXPECT_TRUE(quick_matches_libyaml(d)) << testing::PrintToString(std::string(d));
    // The files the reader is measured and tested on.
    EXPECT_TRUE(quick_matches_libyaml(generated_songs::ustx(40)));
    // As written with CR LF line ends.
    std::string crlf;
    for (char c : generated_songs::ustx(40)) crlf += c == '\n' ? "\r\n" : std::string(1, c);
    EXPECT_TRUE(quick_matches_libyaml(crlf));
    EXPECT_TRUE(quick_matches_libyaml(fixture("song.ustx")));
    EXPECT_TRUE(quick_matches_libyaml(fixture("song_xsampa_hints.ustx")));
    // The key filter sees the same keys.
    auto keep = [](std::string_view k) { return k == "a" || k == "b"; };
    EXPECT_TRUE(quick_matches_libyaml("a: {b: 1, c: [1, 2, {b: 3}]}\nz: {a: 1}\nb:\n- 2\nc:\n  a: 1\n", keep));
}

TEST(YamlBlockLayout, LeavesEverythingElseToLibyaml) {
    const std::string deep = "a: " + std::string(yaml::MAX_DEPTH + 1, '[') + std::string(yaml::MAX_DEPTH + 1, ']');
    const std::string long_key = std::string(600, 'k') + ": 1\n";
    // The table holds std::string and not char pointers because one text contains a NUL byte. That
    // entry passes its length of 5, since construction from a plain literal would stop at the NUL.
    const std::string docs[] = {
        "a: |\n  x\n",
        "a: >\n  x\n",
        "a: &x 1\nb: *x\n",
        "a: !!str 5\n",
        "? a\n: b\n",
        "a: 1\n---\nb: 2\n",
        "--- a\n",
        "%YAML 1.1\n---\na: 1\n",
        "...\n",
        "a:\tb\n",
        "a: 1\rb: 2\n",
        "a: 1\r",
        "a: b\r\r\n",
        "abcdefgh: 1234\r5678\n",
        "abcdefgh: 12345678\r",
        "a: \"x\\ay\"\n",
        "a: \"x\\u00e9\"\n",
        "a: \"x\\/\"\n",
        "a: \"x\\\"\n",
        "a: \"x\\ y\"\n",
        "a: 'x\n  y'\n",
        "a: b\n  c\n",
        "- a\n  b\n",
        "a: [1,\n 2]\n",
        "a: [1, 2] x\n",
        "a: 'b' c\n",
        "a: [1, 2,]\n",
        "a: {b: 1,}\n",
        "a: {b}\n",
        "a: {b: }\n",
        "a: [b: 1]\n",
        "a: [1 # c\n]\n",
        "a: b: c\n",
        "a:b\n",
        "x: http://h\n",
        "[1, 2]\n",
        "just text\n",
        "- - a\n",
        "-\n  a: 1\n",
        "- \n",
        "a:\n  b\n",
        "a: 1\n b: 2\n",
        "a: 1\n- b\n",
        "a:\n  - b\n  c: 1\n",
        "  a: 1\nb: 2\n",
        "a: [1, 2\n",
        "'a': 1\n",
        "- 'a': 1\n",
        "- {a: 1}: b\n",
        "a: - b\n",
        "a: ,b\n",
        "a: @b\n",
        "\xEF\xBB\xBF"
        "a: 1\n",
        "a: \xC2\x85\n",
        "a: \x7F\n",
        "a: \xFF\n",
        "a: \xC0\xAF\n",
        "a: \xED\xA0\x80\n",
        "a: b\xE2\x80\xA8"
        "c\n",
        std::string("a: \0\n", 5),
        // The same bytes inside runs of eight that are read at once.
        "abcdefgh: 12345678\x7F"
        "9\n",
        "abcdefgh: \x1F"
        "12345678\n",
        "abcdefgh: 1234\x0B"
        "5678\n",
        "abcdefgh: 1234\x85"
        "5678\n",
        deep,
        long_key,
    };
    for (const std::string& d : docs) {
        // Comparing with nullopt tests the outer optional, which means "declined". A text that was
        // read but holds no document would have a value here and fail the check.
        EXPECT_EQ(yaml::parse_block_layout(d), std::nullopt) << testing::PrintToString(d);
        // yaml::parse then gives libyaml's result, errors included.
        auto via = yaml::parse(d);
        auto full = yaml::parse_with_libyaml(d);
        // The two results must agree on success before either is opened, since the error is read
        // only on failure and the tree only on success.
        ASSERT_EQ(via.has_value(), full.has_value()) << testing::PrintToString(d);
        if (!full) {
            EXPECT_EQ(via.error(), full.error());
        } else {
            EXPECT_EQ(dump(*via), dump(*full)) << testing::PrintToString(d);
        }
    }
    auto too_deep = yaml::parse(deep);
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(too_deep.error(), fmt::format("nesting deeper than {} levels at line 1", yaml::MAX_DEPTH));
}

// Texts made of the layout's pieces and of the characters that matter to
// YAML, at random: wherever the quick parser reads one, libyaml reads the same.
TEST(YamlBlockLayout, RandomTextsReadAsLibyaml) {
    // The seed is fixed, so a failing text comes up again when the same build is rerun.
    std::mt19937 rng(20261227);
    // Gives an index from 0 to n - 1. n must not be zero, because it is the divisor of the
    // remainder.
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    const char* keys[] = {"a", "bb", "notes", "x y", "1", "~", "k#", "-k", "a[b]"};
    const char* values[] = {"1",      "-25",     "x y",          "a#b",         "a #c",
                            "'q'",    "'it''s'", "\"d\"",        "[]",          "{}",
                            "[1, b]", "{x: 1}",  "{x: [1]}",     "true",        "~",
                            "",       "\u3042",  "1.5",          "[a, {b: c}]", "-",
                            "--",     ":",       "{a: 1, b: 2}", "\"a\\\\b\"",  "\"q\\\"\\t\"",
                            "\"\\n\""};
    const char* noise[] = {":", "#", ",", "[", "]",  "{",  "}", "'",  "\"",  "-",  "?",      "&",  "*",    "!",   "|",
                           ">", "%", "@", "`", "\t", "\r", " ", "  ", "---", "\n", "\u00e9", "\\", "\xC2", "\r\n"};
    size_t quick = 0;
    const int rounds = 4000;
    for (int round = 0; round < rounds; ++round) {
        std::string doc;
        const size_t lines = 1 + pick(8);
        size_t indent = 0;
        for (size_t l = 0; l < lines; ++l) {
            // Mostly the indents a nested document would have.
            const size_t step = pick(8);
            // Three of eight steps keep the indent, two add 2, two take 2 away and one picks 0 to
            // 6 freely. From indent 4, step 3 gives 6 and step 5 gives 2. The test for at least 2
            // is needed because the indent is unsigned and would wrap below zero.
            indent = step < 3 ? indent : step < 5 ? indent + 2 : step < 7 ? (indent >= 2 ? indent - 2 : 0) : pick(7);
            doc += std::string(indent, ' ');
            switch (pick(7)) {
                case 0:
                    doc += std::string(keys[pick(std::size(keys))]) + ":";
                    break;
                case 1:
                case 2:
                    doc += std::string(keys[pick(std::size(keys))]) + ": " + values[pick(std::size(values))];
                    break;
                case 3:
                    doc += std::string("- ") + values[pick(std::size(values))];
                    break;
                case 4:
                    doc += std::string("- ") + keys[pick(std::size(keys))] + ": " + values[pick(std::size(values))];
                    break;
                case 5:
                    doc += std::string("- ") + keys[pick(std::size(keys))] + ":";
                    break;
                default:
                    doc += "# c";
                    break;
            }
            doc += "\n";
        }
        // Now and then a character that matters, anywhere.
        for (size_t n = pick(3); n > 0; --n) doc.insert(pick(doc.size() + 1), noise[pick(std::size(noise))]);
        if (quick_matches_libyaml(doc)) ++quick;
    }
    // Small changes to a song: a character that matters put in, one taken out,
    // a line repeated or moved in or out.
    const std::string song = generated_songs::ustx(2) + fixture("song.ustx");
    for (int round = 0; round < rounds; ++round) {
        std::string doc = song;
        for (size_t n = 1 + pick(3); n > 0; --n) {
            const size_t at = pick(doc.size());
            // Finds the start of the line around the position. In "a\nbc\n", position 3 finds the
            // newline at 1 and gives 2. When the position is itself a newline, the result is the
            // start of the line after it.
            const size_t line = doc.rfind('\n', at) == std::string::npos ? 0 : doc.rfind('\n', at) + 1;
            switch (pick(5)) {
                case 0:
                case 1:
                    doc.insert(at, noise[pick(std::size(noise))]);
                    break;
                case 2:
                    doc.erase(at, 1);
                    break;
                case 3:
                    // The copied length runs through the newline, so the copy forms a line of its
                    // own in front of the original. A repeated line can also repeat a key, which
                    // both parsers then have to treat alike.
                    doc.insert(line, doc.substr(line, doc.find('\n', line) - line + 1));
                    break;
                default:
                    doc.insert(line, pick(2) ? " " : "  ");
                    break;
            }
        }
        if (quick_matches_libyaml(doc)) ++quick;
    }
    // Both kinds of text come up often enough to mean something.
    EXPECT_GT(quick, 2 * rounds / 10u);
    EXPECT_LT(quick, 2 * rounds - 2 * rounds / 10u);
}

}  // namespace
