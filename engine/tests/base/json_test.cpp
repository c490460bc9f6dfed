// The JSON reader and the record machinery: syntax and its texts, positions,
// the two record forms, fields, numbers, strings, enumerations, maps, pairs,
// lists, the nesting limit and skipping.
#include "base/json.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// --- small records used by the tests ----------------------------------------

enum class Engine { Tube, Formant };
// The order must match the enumerators of Engine: `write_json` uses the enumerator's value as an
// index here, and the reader picks an enumerator from the same table. The "expected `Tube` or
// `Formant`" error text names them in this order too.
constexpr std::string_view ENGINE_NAMES[] = {"Tube", "Formant"};
// Stands in the same namespace as Engine, so the json templates can find it by argument-dependent
// lookup on the enumeration.
Result<void> read_json(json::Reader& r, Engine& e) { return json::read_enum(r, e, ENGINE_NAMES); }
// Indexes the table with no range check, so `e` has to be one of the declared enumerators.
void write_json(json::Writer& w, const Engine& e) { w.string(ENGINE_NAMES[static_cast<size_t>(e)]); }

enum class Lang { Auto, English, Japanese };
// Three names, where Engine has two, because the unknown-variant text depends on the count: two
// are joined as "`Tube` or `Formant`", three are listed after "expected one of".
constexpr std::string_view LANG_NAMES[] = {"Auto", "English", "Japanese"};
Result<void> read_json(json::Reader& r, Lang& l) { return json::read_enum(r, l, LANG_NAMES); }
void write_json(json::Writer& w, const Lang& l) { w.string(LANG_NAMES[static_cast<size_t>(l)]); }

// Two required and two defaulted members. The member order matters to the tests that build one by
// aggregate initialization, as in `Syl{{"s", "t"}, "a", {"n"}, true}`.
struct Syl {
    std::vector<std::string> onset;
    std::string vowel;
    std::vector<std::string> coda;
    bool devoiced = false;
    // Memberwise comparison, so a field added here automatically takes part in the round-trip and
    // form-equality checks below.
    bool operator==(const Syl&) const = default;
};
// The table order is the position order of the array form: `[["k"],"a"]` is onset then vowel, with
// `coda` and `devoiced` left at their defaults. The number of entries shows up in "expected struct
// Syl with 4 elements".
constexpr json::Field<Syl> SYL_FIELDS[] = {
    json::field<&Syl::onset>("onset", json::required),
    json::field<&Syl::vowel>("vowel", json::required),
    json::field<&Syl::coda>("coda"),
    json::field<&Syl::devoiced>("devoiced"),
};
// The name passed here is the one error texts print after "expected struct".
Result<void> read_json(json::Reader& r, Syl& s) { return json::read_record(r, s, "Syl", SYL_FIELDS); }
void write_json(json::Writer& w, const Syl& s) { json::write_record(w, s, SYL_FIELDS); }

// Shaped like a track: four defaulted fields before the second required one.
struct Track {
    // Required by the table below, and as its first entry it is also the first to be named when
    // several required fields are absent.
    std::string name;
    double volume_db = 0.0;
    double pan = 0.0;
    bool mute = false;
    // An optional member takes `null` as "no value". The members that are not optional reject
    // `null`, even where they have a default.
    std::optional<std::string> audio;
    // The second required field. It sits at index 5, which is why a shorter array is reported as
    // "invalid length 5".
    std::vector<Syl> syls;
    Engine engine = Engine::Tube;
    std::optional<Lang> language;
    std::map<std::string, double> voice_modes;
    // The default is not zero, so a test can tell a field that kept its default from one that was
    // merely zeroed.
    uint32_t engine_version = 20;
    // The narrowest integer in the record; 255 is the largest value it can take.
    std::optional<uint8_t> color;
    std::vector<std::pair<double, double>> tempos;
    int32_t key_shift = 0;
    uint64_t seed = 0;
    int64_t offset = 0;
    bool operator==(const Track&) const = default;
};
// Fifteen entries, a number the array-form errors repeat. Moving, adding or removing one changes
// the expected lengths and the meaning of the positional texts in the array tests, as well as the
// exact output checked in the last test.
constexpr json::Field<Track> TRACK_FIELDS[] = {
    json::field<&Track::name>("name", json::required),
    json::field<&Track::volume_db>("volume_db"),
    json::field<&Track::pan>("pan"),
    json::field<&Track::mute>("mute"),
    json::field<&Track::audio>("audio"),
    json::field<&Track::syls>("syls", json::required),
    json::field<&Track::engine>("engine"),
    json::field<&Track::language>("language"),
    json::field<&Track::voice_modes>("voice_modes"),
    json::field<&Track::engine_version>("engine_version"),
    json::field<&Track::color>("color"),
    json::field<&Track::tempos>("tempos"),
    json::field<&Track::key_shift>("key_shift"),
    json::field<&Track::seed>("seed"),
    json::field<&Track::offset>("offset"),
};
// Parsing a Track reaches the overloads for Syl, Engine and Lang through its member types, so one
// parse of a Track covers nested records, enumerations, maps and pairs together.
Result<void> read_json(json::Reader& r, Track& t) { return json::read_record(r, t, "Track", TRACK_FIELDS); }
void write_json(json::Writer& w, const Track& t) { json::write_record(w, t, TRACK_FIELDS); }

// One value of each scalar kind, for type and range checks.
struct Scalars {
    // Members carry defaults because the tests below normally supply one field at a time and leave
    // the rest absent.
    double f = 0.0;
    uint8_t u8 = 0;
    uint32_t u32 = 0;
    int32_t i32 = 0;
    uint64_t u64 = 0;
    int64_t i64 = 0;
    bool b = false;
    std::string s;
    // Read from an array of exactly two numbers, unlike `list`, which takes an array of any
    // length.
    std::pair<double, double> pair{0.0, 0.0};
    std::vector<double> list;
    std::map<std::string, double> map;
    Engine engine = Engine::Tube;
    Lang lang = Lang::Auto;
};
// No entry is marked required, so a text such as `{"u32":1}` is a complete record. An error from
// such a text is then about the value under test and not about a missing field.
constexpr json::Field<Scalars> SCALAR_FIELDS[] = {
    json::field<&Scalars::f>("f"),       json::field<&Scalars::u8>("u8"),   json::field<&Scalars::u32>("u32"),
    json::field<&Scalars::i32>("i32"),   json::field<&Scalars::u64>("u64"), json::field<&Scalars::i64>("i64"),
    json::field<&Scalars::b>("b"),       json::field<&Scalars::s>("s"),     json::field<&Scalars::pair>("pair"),
    json::field<&Scalars::list>("list"), json::field<&Scalars::map>("map"), json::field<&Scalars::engine>("engine"),
    json::field<&Scalars::lang>("lang"),
};
// There is no matching `write_json`: this record is only ever read.
Result<void> read_json(json::Reader& r, Scalars& s) { return json::read_record(r, s, "Scalars", SCALAR_FIELDS); }

// Turns a result into plain text so that a table of cases can compare it with one EXPECT_EQ.
template <class T>
std::string error_of(const Result<T>& s) {
    // A successful read gives "(read)", which matches no expected error. A text that should fail
    // but is accepted therefore shows up as an ordinary mismatch, and `error()` is not asked of a
    // result that holds a value.
    return s ? std::string("(read)") : s.error();
}

// --- whole texts, white space and positions -----------------------------------

TEST(JsonReader, WholeTextErrorsAndPositions) {
    // Each case pairs a text with the complete error, position included, so a change of wording or
    // of the point where a fault is noticed fails the test.
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {" \n\t\r ", "EOF while parsing a value at line 2 column 3"},
        {"\xEF\xBB\xBF{\"name\":\"a\",\"syls\":[]}", "expected value at line 1 column 1"},
        {"{\"name\":\"a\",\"syls\":[]} x", "trailing characters at line 1 column 24"},
        {"{\"name\":\"a\",\"syls\":[]}{}", "trailing characters at line 1 column 23"},
        {"{\n  \"name\": x}", "expected value at line 2 column 11"},
        {"{\"name\":\"a\"\n,\n\"syls\":[]\n", "EOF while parsing an object at line 4 column 0"},
        {"// c\n{}", "expected value at line 1 column 1"},
        {"{\"name\" \"a\"}", "expected `:` at line 1 column 9"},
        {"{\"name\":\"a\" \"syls\":[]}", "expected `,` or `}` at line 1 column 13"},
        {"{\"name\":\"a\",}", "trailing comma at line 1 column 13"},
        {"{,\"name\":\"a\"}", "key must be a string at line 1 column 2"},
        {"{\"name\":\"a\",5:1}", "key must be a string at line 1 column 13"},
        {"{\"name\":\"a\",", "EOF while parsing a value at line 1 column 12"},
        {"{\"name\"", "EOF while parsing an object at line 1 column 7"},
        {"{\"na", "EOF while parsing a string at line 1 column 4"},
        {"{\"name\":\"a\",\"syls\":[1 2]}", "invalid type: integer `1`, expected struct Syl at line 1 column 21"},
        {"{\"name\":\"a\",\"tempos\":[[1,2] 3]}", "expected `,` or `]` at line 1 column 29"},
        {"{\"name\":\"a\",\"syls\":[", "EOF while parsing a list at line 1 column 20"},
        {"null", "invalid type: null, expected struct Track at line 1 column 4"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"\"Track\"", "invalid type: string \"Track\", expected struct Track at line 1 column 7"},
        {"7", "invalid type: integer `7`, expected struct Track at line 1 column 1"},
        {"-1.5", "invalid type: floating point `-1.5`, expected struct Track at line 1 column 4"},
        {"true", "invalid type: boolean `true`, expected struct Track at line 1 column 4"},
    };
    // The text is streamed into the message because the table rows share one assertion and could
    // not be told apart otherwise.
    for (const auto& c : cases) EXPECT_EQ(error_of(json::parse<Track>(c.text)), c.error) << c.text;
}

TEST(JsonReader, WhiteSpaceAroundTokensIsRead) {
    // Puts space, tab, line feed and carriage return around braces, brackets, colons and commas,
    // and after a number, where `-2 }` also shows that white space ends the digits.
    auto t = json::parse<Track>(" \t\r\n{ \"name\" :\n\"a\" ,\t\"syls\" : [ ] , \"pan\"\r:\r-2 }\n \n");
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t->name, "a");
    EXPECT_EQ(t->pan, -2.0);
}

// --- object form ----------------------------------------------------------------

TEST(JsonRecord, ObjectFormKeysInAnyOrderUnknownKeysSkipped) {
    // The nested record gives `vowel` before `onset`, and the outer one gives `syls` before
    // `name`. The unknown `Name` holds deep nested data, and `junk` appears twice with different
    // types, so skipping has to step over whole values without comparing their keys.
    const char* a =
        "{\"syls\":[{\"vowel\":\"a\",\"onset\":[\"k\"]}],\"Name\":{\"deep\":[[[[{\"x\":[1,2,{\"y\":null}]}]]]]},"
        "\"name\":\"Solo\",\"junk\":\"x\",\"junk\":[true,false,-0.5e+3,\"\\u00e9\"],\"pan\":0.25}";
    // The same record with the syllable in array form. `[["k"],"a"]` stops after `vowel`, so both
    // forms leave `coda` and `devoiced` at their defaults and the two results must compare equal.
    const char* b = "{\"pan\":0.25,\"name\":\"Solo\",\"syls\":[[[\"k\"],\"a\"]]}";
    auto ta = json::parse<Track>(a);
    auto tb = json::parse<Track>(b);
    ASSERT_TRUE(ta) << ta.error();
    ASSERT_TRUE(tb) << tb.error();
    EXPECT_EQ(*ta, *tb);
    // Had keys been matched without regard to case, the object under "Name" would have failed as a
    // wrong type for a string.
    EXPECT_EQ(ta->name, "Solo");  // "Name" differs in case: an unknown key
    EXPECT_EQ(ta->pan, 0.25);
    ASSERT_EQ(ta->syls.size(), 1u);
    EXPECT_EQ(ta->syls[0].onset, std::vector<std::string>{"k"});
    EXPECT_EQ(ta->syls[0].vowel, "a");
    EXPECT_TRUE(ta->syls[0].coda.empty());
    // Absent fields keep their defaults.
    EXPECT_EQ(ta->engine_version, 20u);
    EXPECT_EQ(ta->engine, Engine::Tube);
    EXPECT_FALSE(ta->language.has_value());
    EXPECT_FALSE(ta->audio.has_value());
}

TEST(JsonRecord, DuplicateAndMissingFields) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The column of a duplicate is the closing quote of the second key: in the first row `"name"`
    // covers columns 13 to 18. The `audio` row shows that a field counts as given once its key was
    // seen, even if its value was `null`. In the last row the missing field belongs to the inner
    // Syl, so the error falls at column 33, the brace that closes that object.
    const Case cases[] = {
        // Reported at the second key, before its (broken) value is read.
        {"{\"name\":\"a\",\"name\":\"a\",\"syls\":[]}", "duplicate field `name` at line 1 column 18"},
        {"{\"name\":\"a\",\"pan\":1,\"pan\" ::: broken", "duplicate field `pan` at line 1 column 25"},
        {"{\"name\":\"a\",\"audio\":null,\"audio\":null,\"syls\":[]}", "duplicate field `audio` at line 1 column 32"},
        // Required fields in declaration order, at the end of the object.
        {"{}", "missing field `name` at line 1 column 2"},
        {"{\"syls\":[]}", "missing field `name` at line 1 column 11"},
        {"{\"name\":\"a\",\n \"pan\":1\n}", "missing field `syls` at line 3 column 1"},
        {"{\"name\":\"a\",\"syls\":[{\"vowel\":\"a\"}]}", "missing field `onset` at line 1 column 33"},
    };
    // The second row only passes if the repeat is noticed before the colon, since `:::` would
    // otherwise give a syntax error.
    for (const auto& c : cases) EXPECT_EQ(error_of(json::parse<Track>(c.text)), c.error) << c.text;
    // Unknown keys may repeat.
    EXPECT_TRUE(json::parse<Track>("{\"x\":1,\"x\":2,\"name\":\"a\",\"syls\":[],\"x\":{}}"));
}

// --- array form -------------------------------------------------------------

TEST(JsonRecord, ArrayFormLengthIsPositionOfFirstMissingRequiredField) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The length is the zero-based index of the first required field without a value, not the
    // number of values present. `["a"]` has one value but reports 5, because indexes 1 to 4 may be
    // absent and `syls` may not. In the Syl row `[[]]` supplies only `onset`, so `vowel` at index
    // 1 gives 1. A `null` for `volume_db` is a type error and does not select the default. Once
    // fifteen values are read, anything but the closing bracket fails.
    const Case cases[] = {
        {"[]", "invalid length 0, expected struct Track with 15 elements at line 1 column 2"},
        // Fields 1 to 4 take their defaults; `syls` is field 5.
        {"[\"a\"]", "invalid length 5, expected struct Track with 15 elements at line 1 column 5"},
        {"[\"a\",1.5]", "invalid length 5, expected struct Track with 15 elements at line 1 column 9"},
        {"[\"a\",0,0,false,null]", "invalid length 5, expected struct Track with 15 elements at line 1 column 20"},
        {"[\"a\",0,0,false,null,[[[],\"a\"],[[]]]]",
         "invalid length 1, expected struct Syl with 4 elements at line 1 column 34"},
        {"[\"a\",]", "trailing comma at line 1 column 6"},
        {"[\"a\" 1]", "expected `,` or `]` at line 1 column 6"},
        {"[\"a\",null]", "invalid type: null, expected f64 at line 1 column 9"},
        // Surplus values.
        {"[\"a\",0,0,false,null,[],\"Tube\",null,{},20,null,[],0,0,0,1]", "trailing characters at line 1 column 56"},
        {"[\"a\",0,0,false,null,[],\"Tube\",null,{},20,null,[],0,0,0,]", "trailing comma at line 1 column 56"},
        {"[\"a\",0,0,false,null,[],\"Tube\",null,{},20,null,[],0,0,0 1]", "trailing characters at line 1 column 56"},
        {"[\"a\",0,0,false,null,[],\"Tube\",null,{},20,null,[],0,0,0", "EOF while parsing a list at line 1 column 54"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(json::parse<Track>(c.text)), c.error) << c.text;

    // Stops after the seventh field, which is allowed because no required field follows `syls`. It
    // also mixes forms: a Syl as an array and an Engine as an object inside an array-form Track.
    auto t = json::parse<Track>("[\"a\",-3,0.5,true,null,[[[\"s\",\"t\"],\"a\",[\"n\"],true]],{\"Formant\":null}]");
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t->volume_db, -3.0);
    EXPECT_EQ(t->pan, 0.5);
    EXPECT_TRUE(t->mute);
    EXPECT_EQ(t->engine, Engine::Formant);
    EXPECT_EQ(t->engine_version, 20u);  // after the end: the default
    ASSERT_EQ(t->syls.size(), 1u);
    // The outer parentheses keep the preprocessor from splitting the macro argument at the commas
    // inside the braces.
    EXPECT_EQ(t->syls[0], (Syl{{"s", "t"}, "a", {"n"}, true}));
    // A full array reads every field.
    auto full = json::parse<Track>(
        "[\"a\",0,0,false,\"x.wav\",[],\"Tube\",\"Japanese\",{\"m\":1},7,255,[[0,120]],-4,18446744073709551615,"
        "-9223372036854775808]");
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->audio, std::optional<std::string>("x.wav"));
    EXPECT_EQ(full->language, std::optional<Lang>(Lang::Japanese));
    EXPECT_EQ(full->engine_version, 7u);
    EXPECT_EQ(full->color, std::optional<uint8_t>(255));
    EXPECT_EQ(full->key_shift, -4);
    EXPECT_EQ(full->seed, std::numeric_limits<uint64_t>::max());
    // The magnitude of this value is 2^63, one more than the largest `int64_t`, so a reader that
    // built the positive number in that type and then negated it would overflow.
    EXPECT_EQ(full->offset, std::numeric_limits<int64_t>::min());
}

// --- null --------------------------------------------------------------------------

TEST(JsonRecord, NullOnlyForOptionalValues) {
    // The three optional members have different value types, a string, an enumeration and an
    // integer, and `null` must mean "absent" for each of them.
    auto t = json::parse<Track>("{\"name\":\"a\",\"syls\":[],\"audio\":null,\"language\":null,\"color\":null}");
    ASSERT_TRUE(t) << t.error();
    EXPECT_FALSE(t->audio);
    EXPECT_FALSE(t->language);
    EXPECT_FALSE(t->color);
    struct Case {
        const char* text;
        const char* error;
    };
    // The "expected" part names the kind the target type wants. `engine` differs: an enumeration
    // looks for a string or an object, so `null` gives "expected value" at its first byte,
    // although the same `null` is fine for the optional `language`. For `audio`, `nil` fails at
    // its second letter because the `n` already commits the reader to `null`, while `Null` fails
    // at once since no value starts with a capital N.
    const Case cases[] = {
        {"{\"name\":\"a\",\"syls\":[],\"engine_version\":null}",
         "invalid type: null, expected u32 at line 1 column 43"},
        {"{\"name\":null}", "invalid type: null, expected a string at line 1 column 12"},
        {"{\"name\":\"a\",\"syls\":null}", "invalid type: null, expected a sequence at line 1 column 23"},
        {"{\"name\":\"a\",\"mute\":null}", "invalid type: null, expected a boolean at line 1 column 23"},
        {"{\"name\":\"a\",\"voice_modes\":null}", "invalid type: null, expected a map at line 1 column 30"},
        {"{\"name\":\"a\",\"tempos\":[null]}", "invalid type: null, expected a tuple of size 2 at line 1 column 26"},
        {"{\"name\":\"a\",\"engine\":null}", "expected value at line 1 column 22"},
        {"{\"name\":\"a\",\"audio\":nil}", "expected ident at line 1 column 22"},
        {"{\"name\":\"a\",\"audio\":Null}", "expected value at line 1 column 21"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(json::parse<Track>(c.text)), c.error) << c.text;
}

// --- numbers ---------------------------------------------------------------------

TEST(JsonNumbers, IntegersByTextAndRange) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The text decides the kind before the range is looked at. `1.0` and `1e2` are floating point
    // even though they are whole, so they give "invalid type"; `-1` and `4294967296` are integers
    // that do not fit, so they give "invalid value". Integers too large for 64 bits are still
    // quoted digit for digit. Scalars are reported at their last byte, arrays and objects at their
    // opening bracket.
    const Case cases[] = {
        {"{\"u32\":1.0}", "invalid type: floating point `1.0`, expected u32 at line 1 column 10"},
        {"{\"u32\":1.5}", "invalid type: floating point `1.5`, expected u32 at line 1 column 10"},
        {"{\"u32\":1e2}", "invalid type: floating point `100.0`, expected u32 at line 1 column 10"},
        {"{\"u32\":-1}", "invalid value: integer `-1`, expected u32 at line 1 column 9"},
        {"{\"u32\":4294967296}", "invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
        {"{\"u32\":\"5\"}", "invalid type: string \"5\", expected u32 at line 1 column 10"},
        {"{\"u32\":true}", "invalid type: boolean `true`, expected u32 at line 1 column 11"},
        {"{\"u32\":[]}", "invalid type: sequence, expected u32 at line 1 column 8"},
        {"{\"u32\":{}}", "invalid type: map, expected u32 at line 1 column 8"},
        {"{\"u8\":256}", "invalid value: integer `256`, expected u8 at line 1 column 9"},
        {"{\"i32\":2147483648}", "invalid value: integer `2147483648`, expected i32 at line 1 column 17"},
        {"{\"i32\":-2147483649}", "invalid value: integer `-2147483649`, expected i32 at line 1 column 18"},
        {"{\"u64\":18446744073709551616}",
         "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 27"},
        {"{\"i64\":9223372036854775808}",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 26"},
        {"{\"i64\":-9223372036854775809}",
         "invalid value: integer `-9223372036854775809`, expected i64 at line 1 column 27"},
        {"{\"b\":1}", "invalid type: integer `1`, expected a boolean at line 1 column 6"},
        {"{\"b\":\"true\"}", "invalid type: string \"true\", expected a boolean at line 1 column 11"},
        {"{\"f\":\"1\"}", "invalid type: string \"1\", expected f64 at line 1 column 8"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(json::parse<Scalars>(c.text)), c.error) << c.text;

    // The accepted side of the limits rejected above: the largest `u8`, `u32` and `u64` and the
    // smallest `i32` and `i64`. `-6` shows that a `double` takes a number written as an integer.
    auto s = json::parse<Scalars>(
        "{\"u8\":255,\"u32\":4294967295,\"i32\":-2147483648,\"u64\":18446744073709551615,"
        "\"i64\":-9223372036854775808,\"f\":-6}");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->u8, 255);
    EXPECT_EQ(s->u32, 4294967295u);
    EXPECT_EQ(s->i32, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(s->u64, 18446744073709551615u);
    EXPECT_EQ(s->i64, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(s->f, -6.0);
    // A minus sign alone does not make a number unfit for an unsigned field: `-0` has the value 0
    // and is accepted, whereas `-1` is out of range.
    auto z = json::parse<Scalars>("{\"u32\":-0,\"i32\":-0}");
    ASSERT_TRUE(z) << z.error();
    EXPECT_EQ(z->u32, 0u);
}

TEST(JsonNumbers, FloatsAreCorrectlyRounded) {
    struct Case {
        const char* text;
        double value;
    };
    // The smallest positive double, about 4.94e-324. Half of it, about 2.47e-324, is the boundary
    // between rounding up to this value and rounding down to zero.
    const double min_sub = std::numeric_limits<double>::denorm_min();
    // Doubles near 2^53 are 2 apart, so 9007199254740993 lies halfway and goes to the even
    // neighbour ...992, while ...995 goes up to ...996. The two long texts starting with 1.000
    // differ only in the last digit, so dropping digits beyond a fixed count would make them
    // equal. 18446744073709551616 is 2^64, one more than an unsigned 64-bit accumulator can hold.
    // `0e999999999999999999999` has an exponent too big for an integer type, yet a zero stays
    // zero.
    const Case cases[] = {
        {"0", 0.0},
        {"-6", -6.0},
        {"0.1", 0.1},
        {"1.5e-7", 1.5e-7},
        {"1E16", 1e16},
        {"1e+16", 1e16},
        {"123.456", 123.456},
        {"9007199254740993", 9007199254740992.0},  // 2^53 + 1: ties to even
        {"9007199254740995", 9007199254740996.0},
        {"18446744073709551616", 18446744073709551616.0},
        {"123456789012345678901234567890", 1.2345678901234568e29},
        // Exactly halfway between 1 and the next double: ties to even gives 1.
        {"1.00000000000000011102230246251565404236316680908203125", 1.0},
        {"1.00000000000000011102230246251565404236316680908203126", 1.0000000000000002},
        {"2.2250738585072011e-308", 2.2250738585072009e-308},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"4.9e-324", min_sub},
        {"2.4703282292062328e-324", min_sub},
        {"2.4703282292062327e-324", 0.0},  // below half the smallest: zero
        {"1e-400", 0.0},
        {"0.0000000000000000000000000000000000000000001e-290", 0.0},
        {"0e999999999999999999999", 0.0},
        {"0.000001", 1e-6},
        {"12345678901234567890.5e-10", 1234567890.123456789},
    };
    for (const auto& c : cases) {
        // Wrapped in a record so that the number is followed by `}` and not by the end of the
        // text.
        auto s = json::parse<Scalars>(std::string("{\"f\":") + c.text + "}");
        ASSERT_TRUE(s) << c.text << ": " << s.error();
        EXPECT_EQ(s->f, c.value) << c.text;
        // Needed beside the equality check because 0.0 and -0.0 compare equal.
        EXPECT_EQ(std::signbit(s->f), std::signbit(c.value)) << c.text;
    }
    // Too small to represent, so the magnitude becomes zero, but the sign must survive. Underflow
    // is accepted, in contrast to overflow, which is an error.
    auto neg = json::parse<Scalars>("{\"f\":-1e-400}");
    ASSERT_TRUE(neg);
    EXPECT_EQ(neg->f, 0.0);
    EXPECT_TRUE(std::signbit(neg->f));
    auto neg_zero = json::parse<Scalars>("{\"f\":-0.0}");
    ASSERT_TRUE(neg_zero);
    EXPECT_TRUE(std::signbit(neg_zero->f));
}

// Digit runs of every length up to past the 64-bit mantissa, in the whole
// part and the fraction, against the library's correctly rounded conversion:
// the grouped digit reading must agree whatever the run length.
TEST(JsonNumbers, EveryDigitCountRoundsLikeTheLibrary) {
    // Starts with 9, so no prefix taken as the whole part has a leading zero, which the number
    // grammar would reject.
    const std::string digits = "9876543210987654321098765";
    for (size_t whole = 1; whole <= 24; ++whole) {
        // Steps by 1 up to 10 and then by 7, giving fraction lengths 0 to 10, 17 and 24. This
        // covers the short runs closely and still reaches long ones without trying them all.
        for (size_t frac = 0; frac <= 24; frac += (frac < 10 ? 1 : 7)) {
            for (bool negative : {false, true}) {
                std::string text = negative ? "-" : "";
                text.append(digits, 0, whole);
                // With no fraction digits the point is left out too, since `1.` is not a valid
                // number.
                if (frac) {
                    text += '.';
                    // The start offset, 0 to 6, varies the fraction digits from one whole length
                    // to the next. `append` stops at the end of `digits`, so the longest runs can
                    // be cut: with `whole` 6 and `frac` 24 only 19 digits remain after the offset.
                    text.append(digits, whole % 7, frac);
                }
                double expected = 0.0;
                auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), expected);
                // Checks the reference value first, so a failure here is not mistaken for one in
                // the reader.
                ASSERT_EQ(ec, std::errc()) << text;
                auto s = json::parse<Scalars>("{\"f\":" + text + "}");
                ASSERT_TRUE(s) << text << ": " << s.error();
                EXPECT_EQ(s->f, expected) << text;
            }
        }
    }
}

TEST(JsonNumbers, GrammarAndRangeErrors) {
    struct Case {
        const char* text;
        const char* error;
    };
    // A number out of range is well formed, so it is read to its end and reported at its last
    // byte: `1e400` covers columns 6 to 10. A grammar fault is reported at the byte that breaks
    // it, as in `1.}` at the brace, and a text that stops in the middle of a number is an EOF
    // error instead. In `0x10` the `0` is already a complete number, so what fails is the missing
    // comma or brace at `x`.
    const Case cases[] = {
        {"{\"f\":1e400}", "number out of range at line 1 column 10"},
        {"{\"f\":-1.8e308}", "number out of range at line 1 column 13"},
        {"{\"f\":1797693134862315807937289714053034150799341327710524e300}", "number out of range at line 1 column 61"},
        {"{\"f\":01}", "invalid number at line 1 column 7"},
        {"{\"f\":-01}", "invalid number at line 1 column 8"},
        {"{\"f\":1.}", "invalid number at line 1 column 8"},
        {"{\"f\":1.e5}", "invalid number at line 1 column 8"},
        {"{\"f\":1e}", "invalid number at line 1 column 8"},
        {"{\"f\":1e+}", "invalid number at line 1 column 9"},
        {"{\"f\":-x}", "invalid number at line 1 column 7"},
        {"{\"f\":-", "EOF while parsing a value at line 1 column 6"},
        {"{\"f\":1.", "EOF while parsing a value at line 1 column 7"},
        {"{\"f\":1e", "EOF while parsing a value at line 1 column 7"},
        {"{\"f\":+1}", "expected value at line 1 column 6"},
        {"{\"f\":.5}", "expected value at line 1 column 6"},
        {"{\"f\":0x10}", "expected `,` or `}` at line 1 column 7"},
        {"{\"f\":NaN}", "expected value at line 1 column 6"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(json::parse<Scalars>(c.text)), c.error) << c.text;
}

// --- strings ---------------------------------------------------------------------

TEST(JsonStrings, EscapesAreDecoded) {
    using namespace std::string_literals;
    struct Case {
        std::string json;
        // A `std::string` and not a `const char*`, so the expected text can hold a zero byte; with
        // the plain pointer `"a\0b"` would end after the `a`.
        std::string text;
    };
    const Case cases[] = {
        {"\"plain\"", "plain"},
        {"\"\"", ""},
        {"\"q\\\"b\\\\s\\/\"", "q\"b\\s/"},
        {"\"\\b\\f\\n\\r\\t\"", "\b\f\n\r\t"},
        {"\"\\u0041\\u00e9\\u00E9\"", "A\xC3\xA9\xC3\xA9"},
        {"\"\\u3042\"", "\xE3\x81\x82"},
        {"\"\\ud83d\\ude00!\"", "\xF0\x9F\x98\x80!"},
        {"\"a\\u0000b\"", "a\0b"s},
        {"\"caf\xC3\xA9 \xE3\x81\x82\"", "caf\xC3\xA9 \xE3\x81\x82"},
        {"\"\x7F/\"", "\x7F/"},
    };
    for (const auto& c : cases) {
        // A bare string is a valid whole text; parsing does not need an enclosing object.
        auto s = json::parse<std::string>(c.json);
        ASSERT_TRUE(s) << c.json << ": " << s.error();
        EXPECT_EQ(*s, c.text) << c.json;
    }
}

TEST(JsonStrings, MalformedStringsFailWithTheirTexts) {
    struct Case {
        const char* json;
        const char* error;
    };
    const Case cases[] = {
        {"\"a\\x\"", "invalid escape at line 1 column 4"},
        {"\"\\u12\"}", "invalid escape at line 1 column 6"},
        {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\ud800\\ud800\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\ud800", "EOF while parsing a string at line 1 column 7"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"\"a\xFF\"", "invalid unicode code point at line 1 column 4"},
        {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},
        {"\"\xC3\"", "invalid unicode code point at line 1 column 3"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"abc\\", "EOF while parsing a string at line 1 column 5"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(json::parse<std::string>(c.json)), c.error) << c.json;
}

// --- enumerations --------------------------------------------------------------------

TEST(JsonEnums, NameOrObjectForm) {
    struct Good {
        const char* text;
        Engine engine;
    };
    // The object form holds the name as its single key with `null` as the value, and white space
    // inside it makes no difference.
    const Good good[] = {
        {"{\"engine\":\"Formant\"}", Engine::Formant},
        {"{\"engine\":{\"Formant\":null}}", Engine::Formant},
        {"{\"engine\":{ \"Tube\" : null }}", Engine::Tube},
    };
    for (const auto& g : good) {
        auto s = json::parse<Scalars>(g.text);
        ASSERT_TRUE(s) << g.text << ": " << s.error();
        EXPECT_EQ(s->engine, g.engine) << g.text;
    }
    struct Case {
        const char* text;
        const char* error;
    };
    // Names are compared with case. An unknown name in object form is reported at the end of the
    // key, so `Bass` fails at column 17 before its value is looked at. The object must hold one
    // entry: an empty one fails at its closing brace and a second entry at the comma. A number is
    // no substitute for the name, so `0` gives "expected value".
    const Case cases[] = {
        {"{\"engine\":\"formant\"}", "unknown variant `formant`, expected `Tube` or `Formant` at line 1 column 19"},
        {"{\"lang\":\"german\"}",
         "unknown variant `german`, expected one of `Auto`, `English`, `Japanese` at line 1 column 16"},
        {"{\"engine\":{\"Formant\":1}}", "invalid type: integer `1`, expected unit at line 1 column 22"},
        {"{\"engine\":0}", "expected value at line 1 column 11"},
        {"{\"engine\":[\"Tube\"]}", "expected value at line 1 column 11"},
        {"{\"engine\":{}}", "expected value at line 1 column 12"},
        {"{\"engine\":{1:null}}", "key must be a string at line 1 column 12"},
        {"{\"engine\":{\"Tube\":null,\"x\":1}}", "expected value at line 1 column 23"},
        {"{\"engine\":{\"Tube\" null}}", "expected `:` at line 1 column 19"},
        {"{\"engine\":{\"Bass\":null}}", "unknown variant `Bass`, expected `Tube` or `Formant` at line 1 column 17"},
        {"{\"engine\":{\"Tube\":null", "EOF while parsing an object at line 1 column 22"},
        {"{\"engine\":{", "EOF while parsing a value at line 1 column 11"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(json::parse<Scalars>(c.text)), c.error) << c.text;
}

// --- maps, pairs, lists ----------------------------------------------------------------

TEST(JsonMaps, LaterNameWinsAndEntriesAreSorted) {
    // Unlike a record, a map accepts a repeated name: `b` is first 1 and ends as 3.
    auto s = json::parse<Scalars>("{\"map\":{\"b\":1,\"a\":2,\"b\":3,\"\\u00e9\":4,\"B\":5}}");
    ASSERT_TRUE(s) << s.error();
    std::vector<std::pair<std::string, double>> entries(s->map.begin(), s->map.end());
    // `std::string` compares bytes as unsigned values, so "B" (0x42) comes before "a" (0x61), and
    // the two-byte letter starting with 0xC3 comes last.
    const std::vector<std::pair<std::string, double>> expected = {{"B", 5}, {"a", 2}, {"b", 3}, {"\xC3\xA9", 4}};
    EXPECT_EQ(entries, expected);
    auto empty = json::parse<Scalars>("{\"map\":{}}");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->map.empty());
    struct Case {
        const char* text;
        const char* error;
    };
    // Values inside a map follow the same rules as an `f64` field, so neither a quoted number nor
    // `null` is accepted.
    const Case cases[] = {
        {"{\"map\":[]}", "invalid type: sequence, expected a map at line 1 column 8"},
        {"{\"map\":{\"a\":\"1\"}}", "invalid type: string \"1\", expected f64 at line 1 column 15"},
        {"{\"map\":{\"a\":1,}}", "trailing comma at line 1 column 15"},
        {"{\"map\":{\"a\":null}}", "invalid type: null, expected f64 at line 1 column 16"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(json::parse<Scalars>(c.text)), c.error) << c.text;
}

TEST(JsonPairs, ExactlyTwoNumbers) {
    auto s = json::parse<Scalars>("{\"pair\":[960, -1.5]}");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->pair, (std::pair<double, double>{960.0, -1.5}));
    struct Case {
        const char* text;
        const char* error;
    };
    // Too few values are reported at the closing bracket with the count that was read. A third
    // value is reported where it starts, with the same "trailing characters" and "trailing comma"
    // texts that a full array-form record gives.
    const Case cases[] = {
        {"{\"pair\":[960]}", "invalid length 1, expected a tuple of size 2 at line 1 column 13"},
        {"{\"pair\":[]}", "invalid length 0, expected a tuple of size 2 at line 1 column 10"},
        {"{\"pair\":[1,2,3]}", "trailing characters at line 1 column 14"},
        {"{\"pair\":[1,2,]}", "trailing comma at line 1 column 14"},
        {"{\"pair\":960}", "invalid type: integer `960`, expected a tuple of size 2 at line 1 column 11"},
        {"{\"pair\":{}}", "invalid type: map, expected a tuple of size 2 at line 1 column 9"},
        {"{\"pair\":[1,\"2\"]}", "invalid type: string \"2\", expected f64 at line 1 column 14"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(json::parse<Scalars>(c.text)), c.error) << c.text;
}

TEST(JsonLists, ElementsInFileOrder) {
    // The repeated 1 shows that values are neither sorted nor reduced to distinct ones, in
    // contrast to map entries.
    auto s = json::parse<Scalars>("{\"list\":[3,1,2,1]}");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->list, (std::vector<double>{3, 1, 2, 1}));
    // A later occurrence is a duplicate, so lists are never merged; an empty array is the empty list.
    auto e = json::parse<Scalars>("{\"list\":[ ]}");
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->list.empty());
    struct Case {
        const char* text;
        const char* error;
    };
    // A comma before the first element and one after the last are told apart: `[,1]` gives
    // "expected value" at the comma, `[1,]` gives "trailing comma" at the bracket.
    const Case cases[] = {
        {"{\"list\":{}}", "invalid type: map, expected a sequence at line 1 column 9"},
        {"{\"list\":\"x\"}", "invalid type: string \"x\", expected a sequence at line 1 column 11"},
        {"{\"list\":[1,true]}", "invalid type: boolean `true`, expected f64 at line 1 column 15"},
        {"{\"list\":[1,]}", "trailing comma at line 1 column 12"},
        {"{\"list\":[,1]}", "expected value at line 1 column 10"},
        {"{\"list\":[1;2]}", "expected `,` or `]` at line 1 column 11"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(json::parse<Scalars>(c.text)), c.error) << c.text;
}

// --- nesting and skipping ------------------------------------------------------------

// A record that holds lists of itself, to reach the nesting limit through records.
struct Tree {
    // A vector may be declared while Tree is still incomplete. An empty one makes a leaf, which
    // ends the recursion.
    std::vector<Tree> kids;
};
Result<void> read_json(json::Reader& r, Tree& t);  // declared before the table that refers to it
// `kids` is not required, so `[]` is a valid Tree. The nesting test uses this for its innermost
// record.
constexpr json::Field<Tree> TREE_FIELDS[] = {json::field<&Tree::kids>("k")};
// Closes the cycle: `read_record` reads the list, and each list element comes back to this
// overload.
Result<void> read_json(json::Reader& r, Tree& t) { return json::read_record(r, t, "Tree", TREE_FIELDS); }

// Gives `2 * records` opening brackets followed by as many closing ones. For 2 that is `[[[[]]]]`:
// a record, its list, a record in that list, and its empty list.
std::string nested_trees(int records) {
    // Each record in array form takes a level and so does its list: [[ ... ]].
    std::string s;
    for (int i = 0; i < records; ++i) s += "[[";
    for (int i = 0; i < records; ++i) s += "]]";
    return s;
}

TEST(JsonNesting, At127OpenLevelsTheNextFails) {
    // 63 records with their lists (126 levels) plus one more record: 127 open.
    std::string ok;
    // Built by hand because `nested_trees` can only give an even number of levels, and the limit
    // lies at the odd number 127.
    for (int i = 0; i < 63; ++i) ok += "[[";
    ok += "[]";
    for (int i = 0; i < 63; ++i) ok += "]]";
    // The second parse only supplies the error text for the message and runs only if the check
    // fails.
    EXPECT_TRUE(json::parse<Tree>(ok)) << error_of(json::parse<Tree>(ok));
    // 64 records and lists: the 128th bracket fails, reported at its column.
    EXPECT_EQ(error_of(json::parse<Tree>(nested_trees(64))), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonNesting, UnknownValuesAreSkippedAtAnyDepth) {
    // Far beyond the 127 levels allowed for values that are read, so skipping must not count
    // towards that limit. Nor can it take a stack frame for each level without risking a stack
    // overflow.
    const int depth = 200000;
    std::string text = "{\"name\":\"a\",\"skip\":";
    // Even levels open an array and odd ones an object, so the skipper has to remember the kind of
    // each open level in order to match its closing bracket.
    for (int i = 0; i < depth; ++i) text += i % 2 ? "{\"k\":" : "[";
    text += "0";
    // Runs backwards with the same parity test, so the innermost level is closed first and each
    // bracket matches its opener.
    for (int i = depth - 1; i >= 0; --i) text += i % 2 ? "}" : "]";
    text += ",\"syls\":[]}";
    auto t = json::parse<Track>(text);
    // The message is cut to 200 characters to keep the output readable should the error be long.
    ASSERT_TRUE(t) << t.error().substr(0, 200);
    EXPECT_EQ(t->name, "a");
    // Skipped values must still be well-formed.
    struct Case {
        const char* text;
        const char* error;
    };
    // None of these texts has `name` or `syls`, yet the expected error is the syntax fault: it
    // ends the read before missing fields are considered. The wording and positions agree with
    // those for values that are read, such as "trailing comma" at the closing bracket.
    const Case cases[] = {
        {"{\"x\":[1 2]}", "expected `,` or `]` at line 1 column 9"},
        {"{\"x\":{\"a\" 1}}", "expected `:` at line 1 column 11"},
        {"{\"x\":{1:2}}", "key must be a string at line 1 column 7"},
        {"{\"x\":[1,]}", "trailing comma at line 1 column 9"},
        {"{\"x\":{\"a\":1,}}", "trailing comma at line 1 column 13"},
        {"{\"x\":[}", "expected value at line 1 column 7"},
        {"{\"x\":[1}", "expected `,` or `]` at line 1 column 8"},
        {"{\"x\":[[[", "EOF while parsing a list at line 1 column 8"},
        {"{\"x\":{\"a\":", "EOF while parsing a value at line 1 column 10"},
        {"{\"x\":\"\\q\"}", "invalid escape at line 1 column 8"},
        {"{\"x\":tru}", "expected ident at line 1 column 9"},
        {"{\"x\":01}", "invalid number at line 1 column 7"},
        {"{\"x\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(json::parse<Track>(c.text)), c.error) << c.text;
}

// --- the raw pull interface --------------------------------------------------------------

TEST(JsonReader, PullInterfaceWalksAText) {
    json::Reader r(" [true, {\"k\": \"v\"}, null, 2.5] ");
    // Only looks ahead: the array is still there for `begin_array` to open. The space before it is
    // passed over.
    EXPECT_EQ(r.peek(), json::Reader::Next::array);
    ASSERT_TRUE(r.begin_array("a sequence"));
    // True means that another element follows, and the separating comma is dealt with here. The
    // caller must then read exactly one value before asking again.
    ASSERT_EQ(r.next_element(), Result<bool>(true));
    bool b = false;
    ASSERT_TRUE(r.read_bool(b));
    EXPECT_TRUE(b);
    ASSERT_EQ(r.next_element(), Result<bool>(true));
    ASSERT_TRUE(r.begin_object("a map"));
    std::string_view key;
    // Delivers only the key. The colon is a step of its own, so a caller can reject a key, for
    // example as a duplicate, before anything after it is read.
    ASSERT_EQ(r.next_key(key), Result<bool>(true));
    EXPECT_EQ(key, "k");
    ASSERT_TRUE(r.read_colon());
    auto v = r.read_string_view();
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, "v");
    // False says that no key is left; the closing brace still has to be taken with `end_object`
    // before the outer array can go on.
    ASSERT_EQ(r.next_key(key), Result<bool>(false));
    ASSERT_TRUE(r.end_object());
    ASSERT_EQ(r.next_element(), Result<bool>(true));
    // True means that the `null` was consumed and the element is done.
    EXPECT_EQ(r.read_null_if_present(), Result<bool>(true));
    ASSERT_EQ(r.next_element(), Result<bool>(true));
    // False leaves the value in place, so the same element can still be read as a number on the
    // next lines. This is the step an optional value needs.
    EXPECT_EQ(r.read_null_if_present(), Result<bool>(false));
    double d = 0;
    ASSERT_TRUE(r.read_f64(d));
    EXPECT_EQ(d, 2.5);
    ASSERT_EQ(r.next_element(), Result<bool>(false));
    ASSERT_TRUE(r.end_array());
    // Also takes the space after the bracket, which is why the position below is column 31
    // although the bracket stands at column 30.
    EXPECT_TRUE(r.finish());
    // `error` adds the current position to a caller's own text, which gives such errors the same
    // shape as the reader's.
    EXPECT_EQ(r.error("custom").error(), "custom at line 1 column 31");
}

TEST(JsonRecord, FailedReadsReturnNoValue) {
    // The first fault ends the read; nothing partial comes back.
    auto t = json::parse<Track>("{\"name\":\"kept?\",\"syls\":[{\"onset\":[],\"vowel\":\"a\"},{\"onset\":[1]}]}");
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), "invalid type: integer `1`, expected a string at line 1 column 60");
}

TEST(JsonRecord, WrittenRecordsReadBackEqual) {
    // Every member is given a value other than its default, so a field that is lost on writing or
    // reading makes the comparison fail and cannot pass by falling back to the default.
    Track t;
    t.name = "Lead \"vocal\"\n";
    t.volume_db = -3.5;
    t.pan = 1e-7;
    t.mute = true;
    t.audio = "clips/a.wav";
    t.syls = {Syl{{"s", "t"}, "a", {"n"}, true}, Syl{{}, "i", {}, false}};
    t.engine = Engine::Formant;
    t.language = Lang::Japanese;
    // Given as `b` then `a`, but the map keeps its names sorted, so the written text has `a`
    // first.
    t.voice_modes = {{"b", 0.25}, {"a", 2.0}};
    t.engine_version = 4294967295u;
    t.color = 7;
    t.tempos = {{0.0, 120.0}, {1920.0, 97.5}};
    t.key_shift = -12;
    t.seed = 18446744073709551615u;
    // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal,
    // and the minus sign would only be applied afterwards.
    t.offset = -9223372036854775807 - 1;
    // Both layouts must carry the same data; only the compact one is checked byte for byte below.
    for (auto style : {json::Writer::Style::compact, json::Writer::Style::indented}) {
        std::string text = json::to_text(t, style);
        auto back = json::parse<Track>(text);
        ASSERT_TRUE(back) << back.error() << "\n" << text;
        // Exact equality also covers the doubles: `1e-7` and `97.5` have to be written with enough
        // digits to read back as the same value.
        EXPECT_EQ(*back, t) << text;
    }
    // Without a style the output is compact. Fields come in table order and in object form, and
    // values equal to their defaults are still written, as `"devoiced":false` shows. Whole doubles
    // keep a `.0`, so `2.0` stays a floating point number in the text, while integer fields are
    // written without one.
    EXPECT_EQ(json::to_text(t),
              "{\"name\":\"Lead \\\"vocal\\\"\\n\",\"volume_db\":-3.5,\"pan\":1e-7,\"mute\":true,"
              "\"audio\":\"clips/a.wav\",\"syls\":[{\"onset\":[\"s\",\"t\"],\"vowel\":\"a\",\"coda\":[\"n\"],"
              "\"devoiced\":true},{\"onset\":[],\"vowel\":\"i\",\"coda\":[],\"devoiced\":false}],"
              "\"engine\":\"Formant\",\"language\":\"Japanese\",\"voice_modes\":{\"a\":2.0,\"b\":0.25},"
              "\"engine_version\":4294967295,\"color\":7,\"tempos\":[[0.0,120.0],[1920.0,97.5]],\"key_shift\":-12,"
              "\"seed\":18446744073709551615,\"offset\":-9223372036854775808}");
}

}  // namespace
