// Reading the feed records and whole feed documents.
#include "feed.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "test_signing.h"

namespace {

using feed::Engine;
using feed::Envelope;
using feed::Feed;
using feed::parse_envelope_json;
using feed::parse_feed_json;
using feed::Post;
using feed::read_feed;
using feed::Release;
using feed_test::json_string;
using feed_test::KeyPair;
using feed_test::sign_feed;
using feed_test::signed_document;
using feed_test::test_key_pair;

// The message of a reading error without its place; fails the test when the
// place is missing.
std::string message_of(const std::string& error) {
    // The last " at line " begins the place: " at line <digits> column <digits>".
    size_t at = error.rfind(" at line ");
    bool placed = at != std::string::npos;
    if (placed) {
        std::string_view rest = std::string_view(error).substr(at + 9);
        size_t i = 0;
        // Moves the shared index i past a run of digits; false when there is none, so an empty
        // number does not count as a place.
        auto digits = [&] {
            size_t start = i;
            while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
            return i > start;
        };
        placed = digits() && rest.substr(i).starts_with(" column ");
        // 8 is the length of " column ". In "1 column 14" the index goes from 1 to 9, and the
        // second run must end exactly at the end of the text, here 11. After a mismatch the index
        // means nothing, and the && below then skips the second run.
        i += 8;
        placed = placed && digits() && i == rest.size();
    }
    // EXPECT rather than ASSERT: the function returns a value, so it must go on after a failure
    // and hands back the whole error.
    EXPECT_TRUE(placed) << error;
    return placed ? error.substr(0, at) : error;
}

template <class T>
std::string feed_error(const Result<T>& r) {
    // A successful read becomes a text that no expected message equals, so a table entry that
    // unexpectedly reads shows as a plain mismatch instead of asking a success for its error.
    return r ? std::string("(read)") : message_of(r.error());
}

TEST(FeedRecords, EmptyObjectAndEmptyArrayGiveDefaults) {
    for (const char* text : {"{}", "[]", " \t\r\n{ }\n", "[ ]  \n"}) {
        auto f = parse_feed_json(text);
        // ASSERT leaves the test before *f is touched on a failed read. The streamed f.error() is
        // evaluated only when the assertion fails, so it is not called on a success.
        ASSERT_TRUE(f) << text << ": " << f.error();
        EXPECT_EQ(*f, Feed{}) << text;
        // The comparison with Feed{} would still hold if a default in the record itself changed;
        // these checks pin the default values.
        EXPECT_EQ(f->serial, 0u);
        EXPECT_FALSE(f->free.has_value());
        EXPECT_FALSE(f->pro.has_value());
        EXPECT_TRUE(f->engines.empty());
        EXPECT_TRUE(f->news.empty());
    }
}

// Takes the integers at their upper limits (2^64 - 1 for serial, 2^32 - 1 for an engine's
// version), gives the keys of "pro" in reverse order to show that order does not matter, and puts
// an empty engine object after a full one.
TEST(FeedRecords, FullObjectForm) {
    const char* text = R"({
  "serial": 18446744073709551615,
  "free": {"version": "2.3.3", "notes": ["Faster", "Fixes \"quotes\""], "url": "https://x/free.exe",
           "size": 123456, "sha256": "ab12"},
  "pro": {"sha256": "", "size": 0, "url": "u", "notes": [], "version": "3.0.0-beta+7"},
  "engines": [{"version": 4294967295, "abi": 1, "notes": ["n1"], "url": "https://x/e.dll", "size": 9, "sha256": "ff"},
              {}],
  "news": [{"date": "2026-12-01", "id": "p1", "title": "Hello \u00e9", "link": "https://x/p1", "text": ["a", "b"]}]
})";
    auto f = parse_feed_json(text);
    ASSERT_TRUE(f) << f.error();
    Feed expected;
    expected.serial = 18446744073709551615ULL;
    expected.free = Release{"2.3.3", {"Faster", "Fixes \"quotes\""}, "https://x/free.exe", 123456, "ab12"};
    expected.pro = Release{"3.0.0-beta+7", {}, "u", 0, ""};
    expected.engines = {Engine{4294967295u, 1, {"n1"}, "https://x/e.dll", 9, "ff"}, Engine{}};
    expected.news = {Post{"2026-12-01", "p1", "Hello \xc3\xa9", "https://x/p1", {"a", "b"}}};
    EXPECT_EQ(*f, expected);
}

// In array form the position alone names the field, so reordering the fields of a record would
// change what these texts mean. A feed is serial, free, pro, engines, news; a release is version,
// notes, url, size, sha256.
TEST(FeedRecords, PositionalForms) {
    {
        auto f = parse_feed_json("[7, null, null, [], []]");
        ASSERT_TRUE(f) << f.error();
        Feed expected;
        expected.serial = 7;
        EXPECT_EQ(*f, expected);
    }
    {
        // Short arrays also work inside the lists: ["2.0.0"] is a release with only a version, [3]
        // an engine with only a version, and [] a post with nothing set.
        auto f = parse_feed_json(R"([1, ["2.0.0"], ["1.0.0", ["n"], "u", 5, "aa"],
                                   [[2, 1, [], "e", 3, "bb"], [3]], [["d", "i", "t", "l", ["x"]], []]])");
        ASSERT_TRUE(f) << f.error();
        Feed expected;
        expected.serial = 1;
        expected.free = Release{"2.0.0", {}, "", 0, ""};
        expected.pro = Release{"1.0.0", {"n"}, "u", 5, "aa"};
        expected.engines = {Engine{2, 1, {}, "e", 3, "bb"}, Engine{3, 0, {}, "", 0, ""}};
        expected.news = {Post{"d", "i", "t", "l", {"x"}}, Post{}};
        EXPECT_EQ(*f, expected);
    }
    {
        // Fewer elements than fields: the rest take their defaults.
        auto f = parse_feed_json("[5]");
        ASSERT_TRUE(f) << f.error();
        EXPECT_EQ(f->serial, 5u);
    }
}

// Unknown keys are skipped with whatever value they hold, and may even repeat, while a known key
// must match exactly. A near miss such as "serial " or "seria" therefore leaves serial at 0
// instead of failing.
TEST(FeedRecords, ObjectKeyRules) {
    struct Case {
        const char* text;
        uint64_t serial;
    };
    const Case cases[] = {
        {R"({"serial": 7, "extra": [[1, {"a": [2, {"b": null}]}]], "extra": {"x": [true]}})", 7},
        {R"({"Serial": 9})", 0},  // letter case counts
        {R"({"serial ": 9, "seria": 8})", 0},
        {R"({"ser\u0069al": 4})", 4},  // compared after escapes are resolved
        {R"({"news": [], "serial": 3, "engines": []})", 3},
    };
    for (const auto& c : cases) {
        auto f = parse_feed_json(c.text);
        ASSERT_TRUE(f) << c.text << ": " << f.error();
        EXPECT_EQ(f->serial, c.serial) << c.text;
    }
    // An explicit null for a release reads the same as leaving the key out.
    auto f = parse_feed_json(R"({"free": null})");
    ASSERT_TRUE(f) << f.error();
    EXPECT_FALSE(f->free.has_value());
}

TEST(FeedRecords, FailureTable) {
    struct Case {
        const char* text;
        const char* message;
    };
    // A null still counts as the field's one appearance, so "free": null followed by "free": {} is
    // a duplicate. A whole number outside the field's range is an invalid value
    // (18446744073709551616 is one above the u64 limit, 4294967296 one above u32), whereas a
    // fraction is an invalid type. One element too many in a positional record gives "trailing
    // characters", the same message as text after the document.
    const Case cases[] = {
        {R"({"free": null, "free": {}})", "duplicate field `free`"},
        {R"({"pro": {}, "pro": null})", "duplicate field `pro`"},
        {R"({"serial": 1, "serial": 1})", "duplicate field `serial`"},
        {R"({"news": [], "news": []})", "duplicate field `news`"},
        {R"({"engines": [{"abi": 1, "abi": 2}]})", "duplicate field `abi`"},
        {R"([7, null, null, [], [], 1])", "trailing characters"},
        {R"({"free": ["1", [], "u", 1, "s", 9]})", "trailing characters"},
        {R"({"engines": [[1, 2, [], "u", 3, "s", null]]})", "trailing characters"},
        {R"({"news": [["d", "i", "t", "l", [], 1]]})", "trailing characters"},
        {"{} x", "trailing characters"},
        {"{}\n{}", "trailing characters"},
        {"5", "invalid type: integer `5`, expected struct Feed"},
        {"null", "invalid type: null, expected struct Feed"},
        {R"("feed")", "invalid type: string \"feed\", expected struct Feed"},
        {R"({"free": 5})", "invalid type: integer `5`, expected struct Release"},
        {R"({"pro": "2.0.0"})", "invalid type: string \"2.0.0\", expected struct Release"},
        {R"({"engines": [true]})", "invalid type: boolean `true`, expected struct Engine"},
        {R"({"news": [null]})", "invalid type: null, expected struct Post"},
        {R"({"news": {}})", "invalid type: map, expected a sequence"},
        {R"({"engines": null})", "invalid type: null, expected a sequence"},
        {R"({"free": {"notes": "one"}})", "invalid type: string \"one\", expected a sequence"},
        {R"({"free": {"notes": [1]}})", "invalid type: integer `1`, expected a string"},
        {R"({"free": {"version": null}})", "invalid type: null, expected a string"},
        {R"({"news": [{"text": [null]}]})", "invalid type: null, expected a string"},
        {R"({"serial": -1})", "invalid value: integer `-1`, expected u64"},
        {R"({"serial": 18446744073709551616})", "invalid value: integer `18446744073709551616`, expected u64"},
        {R"({"serial": 1.5})", "invalid type: floating point `1.5`, expected u64"},
        {R"({"serial": "7"})", "invalid type: string \"7\", expected u64"},
        {R"({"serial": null})", "invalid type: null, expected u64"},
        {R"({"free": {"size": -5}})", "invalid value: integer `-5`, expected u64"},
        {R"({"engines": [{"version": 4294967296}]})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"engines": [{"abi": -1}]})", "invalid value: integer `-1`, expected u32"},
        {R"({"engines": [{"abi": 2.5}]})", "invalid type: floating point `2.5`, expected u32"},
    };
    // The place is cut off before comparing, so the table pins the wording only;
    // SignedTextThatIsNoFeed pins lines and columns.
    for (const auto& c : cases) EXPECT_EQ(feed_error(parse_feed_json(c.text)), c.message) << c.text;
    // An exponent makes a number no integer even when its value is whole; how
    // the value is written in the message is the JSON reader's own.
    for (const char* text : {R"({"serial": 1e2})", R"({"engines": [[1E0]]})", R"({"free": ["", [], "", 7.0]})"}) {
        // 1E0 stands in an engine's version, a u32, while 7.0 is the fourth element of a release,
        // its u64 size. That is why either ending is accepted below.
        std::string m = feed_error(parse_feed_json(text));
        EXPECT_TRUE(m.starts_with("invalid type: floating point `") &&
                    (m.ends_with("`, expected u64") || m.ends_with("`, expected u32")))
            << text << ": " << m;
    }
}

// Only the failure and the presence of a place are checked here, not the wording.
TEST(FeedRecords, MalformedJsonFailsWithAPlace) {
    // Several faults sit under the unknown key "x": a skipped value must still be well-formed
    // JSON. The \x01 case is an ordinary literal so that the control byte itself reaches the
    // reader, and the last case puts a UTF-8 byte order mark before a valid object.
    const char* cases[] = {"",
                           " ",
                           "{",
                           "[",
                           R"({"serial": })",
                           R"({"serial" 1})",
                           R"({serial: 1})",
                           R"({"serial": 1,})",
                           R"({"news": [}})",
                           R"({"x": [1, 2})",
                           "{\"x\": \"\x01\"}",
                           R"({"x": "\q"})",
                           R"({"x": tru})",
                           R"({"x": 01})",
                           "\xef\xbb\xbf{}"};
    for (const char* text : cases) {
        auto f = parse_feed_json(text);
        ASSERT_FALSE(f) << text;
        message_of(f.error());  // carries " at line {} column {}"
    }
}

TEST(FeedRecords, DeepNestingFailsOrIsSkippedWithoutCrash) {
    // No feed record nests its own kind, so deep arrays where a record is
    // expected fail at the first value of the wrong kind.
    const std::string deep(1 << 20, '[');
    // The first bracket opens the feed in its array form; the second stands where serial belongs,
    // so reading stops there however many follow.
    EXPECT_EQ(feed_error(parse_feed_json(deep)), "invalid type: sequence, expected u64");
    // Here the first bracket opens the release and the second stands where its version text
    // belongs.
    EXPECT_EQ(feed_error(parse_feed_json("{\"free\": " + deep)), "invalid type: sequence, expected a string");
    // Under an unknown key they are skipped, however deep: when balanced the
    // feed is read, when not the text ends inside them.
    std::string skipped = R"({"serial": 2, "x": )" + std::string(500000, '[') + std::string(500000, ']') + "}";
    // Half a million open levels at once: a skipper that used a call frame for each level would
    // risk exhausting the stack.
    auto f = parse_feed_json(skipped);
    ASSERT_TRUE(f) << f.error().substr(0, 200);
    EXPECT_EQ(f->serial, 2u);
    EXPECT_EQ(feed_error(parse_feed_json(R"({"serial": 2, "x": )" + deep)), "EOF while parsing a list");
}

// Reading an envelope only extracts its two texts. Neither is interpreted, so "ab" is accepted as
// a signature, " cd\n" keeps its white space, and empty texts pass as long as both fields are
// present.
TEST(EnvelopeRecord, ReadsBothForms) {
    struct Case {
        const char* text;
        Envelope expected;
    };
    const Case cases[] = {
        {R"({"feed": "{}", "sig": "00"})", {"{}", "00"}},
        {R"({"sig": "ab", "feed": "[1]", "other": [1, {"x": 2}], "other": 3})", {"[1]", "ab"}},
        {R"(["{\"serial\": 1}", " cd\n"])", {"{\"serial\": 1}", " cd\n"}},
        {R"({"feed": "line\nend\r\n\t\u00e9", "sig": ""})", {"line\nend\r\n\t\xc3\xa9", ""}},
        {" {\"feed\": \"\", \"sig\": \"\"} \n\r\t", {"", ""}},
    };
    for (const auto& c : cases) {
        auto e = parse_envelope_json(c.text);
        ASSERT_TRUE(e) << c.text << ": " << e.error();
        EXPECT_EQ(*e, c.expected) << c.text;
    }
}

// Unlike the feed record, where absent fields take defaults, the envelope needs both of its fields
// in either form.
TEST(EnvelopeRecord, FailureTable) {
    struct Case {
        const char* text;
        const char* message;
    };
    // With both fields absent the message names `feed`. Keys in the wrong letter case count as
    // unknown, so {"Feed": ..., "Sig": ...} fails in the same way as {}.
    const Case cases[] = {
        {R"({"sig": "00"})", "missing field `feed`"},
        {R"({"feed": "{}"})", "missing field `sig`"},
        {R"({})", "missing field `feed`"},
        {R"({"Feed": "{}", "Sig": "00"})", "missing field `feed`"},
        {R"([])", "invalid length 0, expected struct Envelope with 2 elements"},
        {R"(["{}"])", "invalid length 1, expected struct Envelope with 2 elements"},
        {R"(["{}", "00", "x"])", "trailing characters"},
        {R"({"feed": null, "sig": "00"})", "invalid type: null, expected a string"},
        {R"({"feed": {}, "sig": "00"})", "invalid type: map, expected a string"},
        {R"({"feed": "{}", "sig": 0})", "invalid type: integer `0`, expected a string"},
        {R"({"feed": "{}", "feed": "{}", "sig": "00"})", "duplicate field `feed`"},
        {R"({"feed": "{}", "sig": "00", "sig": "00"})", "duplicate field `sig`"},
        {R"({"feed": "{}", "sig": "00"} x)", "trailing characters"},
        {"null", "invalid type: null, expected struct Envelope"},
        {"\"x\"", "invalid type: string \"x\", expected struct Envelope"},
    };
    for (const auto& c : cases) EXPECT_EQ(feed_error(parse_envelope_json(c.text)), c.message) << c.text;
}

// GoogleTest builds a new fixture object for each test, so no test sees another's changes to these
// members.
class ReadFeed : public ::testing::Test {
protected:
    KeyPair key = test_key_pair(3);
    // Members are initialised in declaration order, so key has to stay declared above this line.
    std::string key_hex = key.public_hex();
    std::string not_from(std::string_view why) { return "the feed is not from Tessaryn (" + std::string(why) + ")"; }
    // Gives the full error text, place included, where feed_error would require a place and strip
    // it; the "not from" errors carry none.
    std::string outcome(std::string_view document) {
        auto f = read_feed(document, key_hex);
        return f ? "read" : f.error();
    }
};

TEST_F(ReadFeed, SignedFeedsAreRead) {
    const std::string payload = R"({"serial": 12, "free": {"version": "1.2.3", "url": "https://x/a.exe"},
 "news": [{"id": "n1", "title": "Say \"hi\"", "text": ["one", "two"]}]})";
    auto f = read_feed(signed_document(key, payload), key_hex);
    ASSERT_TRUE(f) << f.error();
    EXPECT_EQ(f->serial, 12u);
    // Fatal checks, here and on the size of news, because the lines after them dereference the
    // release and index the first post.
    ASSERT_TRUE(f->free.has_value());
    EXPECT_EQ(f->free->version, "1.2.3");
    EXPECT_EQ(f->free->url, "https://x/a.exe");
    ASSERT_EQ(f->news.size(), 1u);
    EXPECT_EQ(f->news[0].title, "Say \"hi\"");
    EXPECT_EQ(f->news[0].text, (std::vector<std::string>{"one", "two"}));

    // The array form of the envelope, extra envelope keys, white space around
    // the signature and a stored-form key with its line feed.
    const std::string sig = sign_feed(key, payload);
    // The second document puts the signature ahead of the text it signs, so checking has to wait
    // until the envelope is complete. The third pads the signature with U+00A0 and U+3000, written
    // as JSON escapes, which only a trim of Unicode white space removes; trimming ASCII alone
    // would leave it undecodable as hexadecimal.
    const std::string documents[] = {
        "[" + json_string(payload) + ", \"" + sig + "\"]",
        "{\"note\": [[[]]], \"sig\": \"" + sig + "\", \"feed\": " + json_string(payload) + "}",
        "{\"feed\": " + json_string(payload) + ", \"sig\": \"\\u00a0" + sig + "\\u3000\"}",
        "{\"feed\": " + json_string(payload) + ", \"sig\": \"\\n" + sig + " \"}\n",
    };
    for (const auto& d : documents) {
        // The added line feed gives the key the form of the embedded built-in key text.
        auto g = read_feed(d, key_hex + "\n");
        ASSERT_TRUE(g) << d << ": " << g.error();
        EXPECT_EQ(*g, *f);
    }
}

// Guards the order of steps: the envelope string is unescaped first and the signature is checked
// over the result. Checking the bytes as they stand in the document would refuse each of these.
TEST_F(ReadFeed, SignatureCoversTheDecodedText) {
    // The envelope writes the quotes escaped; the signature is over the plain quotes.
    const std::string payload = R"({"news": [{"title": "\"q\""}]})";
    auto f = read_feed(signed_document(key, payload), key_hex);
    ASSERT_TRUE(f) << f.error();
    EXPECT_EQ(f->news.at(0).title, "\"q\"");
    // The same text written with an escaped solidus and a \u escape decodes to
    // the same bytes, so it verifies too.
    std::string sig = sign_feed(key, "{\"id\": \"a/b\"}");
    // The raw literal ends just after the opening quote of the signature, and the closing "\"}"
    // supplies the rest. "id" is no field of a feed, so the signed text reads as a feed of
    // defaults.
    EXPECT_EQ(outcome(R"({"feed": "{\"id\": \"a\/b\"}", "sig": ")" + sig + "\"}"), "read");
    EXPECT_EQ(outcome(R"({"feed": "{\"id\": \"a\u002fb\"}", "sig": ")" + sig + "\"}"), "read");
}

TEST_F(ReadFeed, DocumentsThatAreNoEnvelope) {
    // This signature is made over "{}", the text most entries carry, so what is refused is the
    // shape of the envelope and not a signature that fails to match.
    const std::string sig = sign_feed(key, "{}");
    std::vector<std::string> documents = {
        "",
        "   ",
        "not json",
        "{}",
        R"({"feed": "{}"})",
        R"({"sig": ")" + sig + "\"}",
        R"(["{}"])",
        R"({"feed": "{}", "feed": "{}", "sig": ")" + sig + "\"}",
        R"({"feed": "{}", "sig": ")" + sig + "\"} trailing",
        R"({"feed": null, "sig": ")" + sig + "\"}",
        R"({"feed": "{}", "sig": ")" + sig + "\"",
        std::string(1 << 20, '['),
        R"({"x": )" + std::string(1 << 20, '['),
        std::string(1 << 20, '{'),
        R"({"feed": "{}", "sig": ")" + sig + "\", \"x\": " + std::string(1 << 20, '[') + "}",
    };
    // The detailed JSON message is replaced by one fixed reason here. Some documents are over a
    // megabyte long, hence the cut in the failure output.
    for (const auto& d : documents) EXPECT_EQ(outcome(d), not_from("not a feed")) << d.substr(0, 80);
    // Not a feed wins over a broken key: the envelope is read first.
    EXPECT_EQ(read_feed("{}", "zz").error(), not_from("not a feed"));
}

TEST_F(ReadFeed, SkipsAMegabyteOfNestingUnderAnUnknownKey) {
    const std::string payload = R"({"serial": 4})";
    // 2^19 opening and 2^19 closing brackets make 1,048,576 bytes. They come before both known
    // fields, so the reader has to get through them to find the feed and its signature.
    const std::string document = "{\"x\": " + std::string(1 << 19, '[') + std::string(1 << 19, ']') +
                                 ", \"feed\": " + json_string(payload) + ", \"sig\": \"" + sign_feed(key, payload) +
                                 "\"}";
    auto f = read_feed(document, key_hex);
    ASSERT_TRUE(f) << f.error();
    EXPECT_EQ(f->serial, 4u);
}

TEST_F(ReadFeed, CheckFailuresCarryTheCheckText) {
    const std::string payload = R"({"serial": 1})";
    const std::string sig = sign_feed(key, payload);
    // Wraps any signature text around the same payload, so those cases differ in the signature or
    // the key alone.
    auto doc = [&](std::string_view s) {
        return "{\"feed\": " + json_string(payload) + ", \"sig\": \"" + std::string(s) + "\"}";
    };
    const KeyPair other = test_key_pair(4);
    struct Case {
        std::string document, key, why;
    };
    // Lengths decide "no signature": dropping two digits leaves 63 bytes, and one extra digit
    // makes an odd 129. With an empty signature and a bad key together the key is reported, since
    // it is checked first. The key 02 00... means y = 2, which has no matching x. The key 01 00...
    // means y = 1, giving x = 0 with a clear sign bit; it decodes, and is refused only by
    // libsodium as a point of small order.
    const Case cases[] = {
        {doc(sig), other.public_hex(), "wrong signature"},
        {doc(sign_feed(other, payload)), key_hex, "wrong signature"},
        {"{\"feed\": " + json_string(payload + " ") + ", \"sig\": \"" + sig + "\"}", key_hex, "wrong signature"},
        {doc(sig), std::string(feed::built_in_feed_key()), "wrong signature"},
        {doc(""), key_hex, "no signature"},
        {doc(sig.substr(2)), key_hex, "no signature"},
        {doc(sig + "0"), key_hex, "no signature"},
        {doc(sig), key_hex.substr(2), "the built-in key is broken"},
        {doc(""), "0200000000000000000000000000000000000000000000000000000000000000", "the built-in key is broken"},
        {doc(sig), "0100000000000000000000000000000000000000000000000000000000000000", "wrong signature"},
    };
    for (const auto& c : cases) {
        auto f = read_feed(c.document, c.key);
        ASSERT_FALSE(f) << c.document;
        EXPECT_EQ(f.error(), not_from(c.why)) << c.document;
    }
}

// The signature is valid in each case, so the error changes from "not from" to "cannot be read"
// and keeps the reader's message with its place.
TEST_F(ReadFeed, SignedTextThatIsNoFeed) {
    struct Case {
        std::string payload;
        std::string error;
    };
    const Case cases[] = {
        // The column names the last byte the reader examined.
        {"not json", "the feed cannot be read: expected ident at line 1 column 2"},
        {"?", "the feed cannot be read: expected value at line 1 column 1"},
        {R"({"serial": "5"})", "the feed cannot be read: invalid type: string \"5\", expected u64 at line 1 column 14"},
        {"{\n  \"serial\": 1,\n  \"serial\": 2\n}",
         "the feed cannot be read: duplicate field `serial` at line 3 column 10"},
        {"{} x", "the feed cannot be read: trailing characters at line 1 column 4"},
        {"[7, null, null, [], [], 0]", "the feed cannot be read: trailing characters at line 1 column 25"},
        {"", "the feed cannot be read: EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) {
        auto f = read_feed(signed_document(key, c.payload), key_hex);
        ASSERT_FALSE(f) << c.payload;
        EXPECT_EQ(f.error(), c.error) << c.payload;
    }
    // Trailing white space inside the signed text is fine.
    auto f = read_feed(signed_document(key, "{\"serial\": 8}  \n"), key_hex);
    ASSERT_TRUE(f) << f.error();
    EXPECT_EQ(f->serial, 8u);
}

// Overlapping calls share the one-time libsodium start and the curve constants that are computed
// on first use; this runs them from four threads.
TEST_F(ReadFeed, CallsMayOverlap) {
    const std::string good = signed_document(key, R"({"serial": 77})");
    const std::string bad = signed_document(test_key_pair(8), R"({"serial": 77})");
    // One slot for each thread, sized before any thread starts and not resized afterwards, so the
    // threads write to separate elements and need no lock.
    std::vector<int> counts(4, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < counts.size(); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                auto f = read_feed(good, key_hex);
                auto g = read_feed(bad, key_hex);
                // A round counts only if the good document was read and the bad one refused for
                // the right reason; the threads just count, and the expectations run on the main
                // thread.
                if (f && f->serial == 77 && !g && g.error() == not_from("wrong signature")) ++counts[t];
            }
        });
    // Joining comes before the counts are read, and before the locals that the threads hold by
    // reference go out of scope.
    for (auto& th : threads) th.join();
    for (int c : counts) EXPECT_EQ(c, 40);
}

}  // namespace
