// OpenUtau files: the YAML value tree, value readings, and the reader.
#include "import/ustx.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>

#include "import/fixture_file.h"
#include "import/generated_songs.h"

namespace {

using Kind = YamlValue::Kind;

YamlDocument parse_ok(const std::string& text) {
    auto r = yaml_parse(text);
    EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : r.error());
    if (!r || !*r) return {};
    return std::move(**r);
}

TEST(YamlTree, PlainScalarTyping) {
    struct Case {
        const char* scalar;
        Kind kind;
        int64_t integer;
        const char* text;
    };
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
        YamlDocument root = parse_ok(std::string("k: ") + c.scalar + "\n");
        const YamlValue* v = root.get("k");
        ASSERT_NE(v, nullptr) << c.scalar;
        EXPECT_EQ(v->kind, c.kind) << c.scalar;
        if (c.kind == Kind::Integer) {
            EXPECT_EQ(v->integer, c.integer) << c.scalar;
        }
        if (c.kind == Kind::Real || c.kind == Kind::String) {
            EXPECT_EQ(v->text(), c.text) << c.scalar;
        }
    }
    EXPECT_TRUE(parse_ok("k: true").get("k")->boolean);
    EXPECT_EQ(parse_ok("k: |\n  line\n").get("k")->text(), "line\n");
}

TEST(YamlTree, StructureAliasesAndChainedLookup) {
    YamlDocument root = parse_ok("a: &x [1, {b: 2}]\nc: *x\n1: one\nd: {e: {f: g}}\n");
    ASSERT_EQ(root.kind, Kind::Map);
    const YamlValue* a = root.get("a");
    ASSERT_EQ(a->kind, Kind::List);
    ASSERT_EQ(a->items().size(), 2u);
    EXPECT_EQ(a->items()[1].get("b")->integer, 2);
    EXPECT_EQ(root.get("c")->kind, Kind::Other);  // aliases are not expanded
    EXPECT_EQ(root.get("1"), nullptr);            // only string keys are looked up
    EXPECT_EQ(yaml_get(yaml_get(root.get("d"), "e"), "f")->text(), "g");
    EXPECT_EQ(yaml_get(yaml_get(root.get("missing"), "e"), "f"), nullptr);
    EXPECT_EQ(a->get("b"), nullptr);  // a list has no keys
}

TEST(YamlTree, DocumentsErrorsAndDepth) {
    EXPECT_EQ(*yaml_parse(""), std::nullopt);
    EXPECT_EQ(*yaml_parse("# only a comment\n\n"), std::nullopt);
    EXPECT_EQ(parse_ok("a: 1\n---\nb: 2\n").get("a")->integer, 1);
    // A broken later document still fails the parse.
    auto later = yaml_parse("a: 1\n---\nb: [1, 2\n");
    ASSERT_FALSE(later);
    EXPECT_FALSE(later.error().empty());
    auto bad = yaml_parse("a: [1, 2\nb: c\n");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("line"), std::string::npos);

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
    auto r = yaml_parse("a: {b: 1, c: [1, 2, {b: 3}]}\nz: {a: 1}\n[k]: 5\nb: 2\n", keep);
    ASSERT_TRUE(r && *r);
    const YamlValue& root = **r;
    EXPECT_EQ(root.keys(), (std::vector<std::string_view>{"a", "b"}));
    EXPECT_EQ(root.get("a")->keys(), std::vector<std::string_view>{"b"});
    EXPECT_EQ(root.get("b")->integer, 2);
}

TEST(YamlReadings, NumberStringBool) {
    YamlDocument root = parse_ok(
        "i: 12\nneg: -3\nr: ' 1.5 '\nt: true\nf: false\ns: abc\ninf: INF\nreal: 1.0\nl: [1]\nn: ~\nyes: Yes\n"
        "on: ' on '\nzero: '0'\ntwo: 2\nnan: nan\n");
    struct N {
        const char* key;
        double value;
    };
    const N numbers[] = {{"i", 12}, {"neg", -3}, {"r", 1.5}, {"t", 1}, {"f", 0},
                         {"s", 7},  {"real", 1}, {"l", 7},   {"n", 7}, {"missing", 7}};
    for (const auto& c : numbers) EXPECT_EQ(yaml_number(root.get(c.key), 7), c.value) << c.key;
    EXPECT_TRUE(std::isinf(yaml_number(root.get("inf"), 7)));
    EXPECT_TRUE(std::isnan(yaml_number(root.get("nan"), 7)));

    EXPECT_EQ(yaml_string(root.get("i")), "12");
    EXPECT_EQ(yaml_string(root.get("neg")), "-3");
    EXPECT_EQ(yaml_string(root.get("real")), "1.0");
    EXPECT_EQ(yaml_string(root.get("t")), "true");
    EXPECT_EQ(yaml_string(root.get("r")), " 1.5 ");
    EXPECT_EQ(yaml_string(root.get("l")), std::nullopt);
    EXPECT_EQ(yaml_string(root.get("n")), std::nullopt);

    struct B {
        const char* key;
        bool on;
    };
    const B flags[] = {{"t", true},     {"f", false}, {"yes", true}, {"two", true}, {"real", false},
                       {"zero", false}, {"on", true}, {"i", true},   {"s", false},  {"missing", false}};
    for (const auto& c : flags) EXPECT_EQ(yaml_bool(root.get(c.key)), c.on) << c.key;
}

}  // namespace

namespace {

ImportedSong ustx_ok(const std::string& text) {
    auto r = import_ustx(text);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r ? *r : ImportedSong{};
}

TEST(ImportUstx, Errors) {
    for (const char* empty : {"", "\n\n# nothing\n", "\xEF\xBB\xBF\xEF\xBB\xBF"}) {
        auto r = import_ustx(empty);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "empty .ustx file");
    }
    auto bad = import_ustx("tracks: [1, 2\nname: x\n");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().rfind("not a .ustx file: ", 0), 0u) << bad.error();
    EXPECT_GT(bad.error().size(), std::string("not a .ustx file: ").size());
}

TEST(ImportUstx, FixtureSong) {
    ImportedSong s = ustx_ok(fixture("song.ustx"));
    EXPECT_EQ(s.name, "Fixture Song");
    EXPECT_EQ(s.tempo.ticks, (std::vector<double>{0, 1920}));
    EXPECT_EQ(s.tempo.bpms, (std::vector<double>{120, 60}));
    ASSERT_EQ(s.tracks.size(), 2u);
    const ImportedTrack& lead = s.tracks[0];
    EXPECT_EQ(lead.name, "Lead");
    EXPECT_EQ(lead.gain_db, -3.5);
    EXPECT_FALSE(lead.mute);
    // Kana lyrics: built through the syllable step; "-" holds the syllable.
    ASSERT_EQ(lead.notes.size(), 2u);
    EXPECT_EQ(lead.notes[0].start, 0.75);
    EXPECT_EQ(lead.notes[0].dur, 0.5);
    EXPECT_EQ(lead.notes[0].pitch, 61.5);
    EXPECT_EQ(lead.notes[0].consonant, "k");
    ASSERT_TRUE(lead.notes[0].pitch_curve);
    EXPECT_FALSE(lead.notes[0].vibrato);  // vibrato length 30: part of the curve
    EXPECT_NEAR(lead.notes[0].pitch_curve->t[0], -0.040, 1e-12);
    EXPECT_EQ(lead.notes[1].vowel, "a");
    EXPECT_EQ(lead.notes[1].lyric, "-");
    EXPECT_TRUE(lead.notes[1].vibrato);
    // Romaji track: one engine note per sung lyric, the rest left out entirely.
    const ImportedTrack& second = s.tracks[1];
    EXPECT_EQ(second.name, "track 1");
    EXPECT_TRUE(second.mute);
    EXPECT_TRUE(second.solo);
    ASSERT_EQ(second.notes.size(), 2u);
    EXPECT_EQ(second.lyrics, (std::vector<std::string>{"ka", "shi"}));
    EXPECT_EQ(second.notes[0].consonant, "k");
    EXPECT_EQ(second.notes[0].vowel, "a");
    EXPECT_EQ(second.notes[1].consonant, "sh");
    EXPECT_EQ(second.notes[1].vowel, "i");
    EXPECT_TRUE(second.notes[1].vibrato);
    EXPECT_FALSE(second.notes[1].pitch_curve);
}

TEST(ImportUstx, RootThatIsNotAMap) {
    for (const char* text : {"[1, 2]\n", "just text\n", "42\n"}) {
        ImportedSong s = ustx_ok(text);
        EXPECT_TRUE(s.tracks.empty());
        EXPECT_EQ(s.tempo, TempoMap());
        EXPECT_EQ(s.name, "");
    }
}

TEST(ImportUstx, ResolutionAndTempo) {
    struct Case {
        const char* doc;
        double resolution;
        double bpm;
    };
    const Case cases[] = {
        {"resolution: 0\n", 480, 120},      {"resolution: -480\n", 480, 120},
        {"resolution: abc\n", 480, 120},    {"resolution: '960'\n", 960, 120},
        {"resolution: true\n", 1, 120},     {"resolution: 1e-300\n", 1, 120},
        {"tempos: []\nbpm: 90\n", 480, 90}, {"tempos: [{position: 0, bpm: 140}]\nbpm: 90\n", 480, 140},
        {"tempos: [5]\n", 480, 120},        {"bpm: .inf\n", 480, 120},
    };
    for (const auto& c : cases) {
        ImportedSong s = ustx_ok(c.doc);
        EXPECT_EQ(s.tempo.resolution, c.resolution) << c.doc;
        EXPECT_EQ(s.tempo.bpms.back(), c.bpm) << c.doc;
    }
}

TEST(ImportUstx, TracksFlagsAndPartTrackNumbers) {
    ImportedSong s = ustx_ok(
        "tracks:\n- {}\n- {track_name: ''}\n- {track_name: 7, mute: Yes, solo: ' on '}\n- {track_name: ' ', mute: 2}\n"
        "- {mute: 1.0, solo: '0'}\n");
    ASSERT_EQ(s.tracks.size(), 5u);
    EXPECT_EQ(s.tracks[0].name, "track 0");
    EXPECT_EQ(s.tracks[1].name, "track 1");
    EXPECT_EQ(s.tracks[2].name, "7");
    EXPECT_TRUE(s.tracks[2].mute);
    EXPECT_TRUE(s.tracks[2].solo);
    EXPECT_EQ(s.tracks[3].name, " ");
    EXPECT_TRUE(s.tracks[3].mute);
    EXPECT_FALSE(s.tracks[4].mute);
    EXPECT_FALSE(s.tracks[4].solo);

    ImportedSong more = ustx_ok("tracks: [{track_name: A}]\nvoice_parts: [{track_no: 3}]\n");
    ASSERT_EQ(more.tracks.size(), 4u);
    EXPECT_EQ(more.tracks[3].name, "track 3");
    EXPECT_EQ(more.tracks[3].gain_db, 0.0);
    struct Case {
        const char* track_no;
        size_t tracks;
    };
    const Case numbers[] = {{"2.9", 3}, {"-1", 1}, {"abc", 1}, {"1e30", import_limits::MAX_TRACKS}};
    for (const auto& c : numbers)
        EXPECT_EQ(ustx_ok(std::string("voice_parts: [{track_no: ") + c.track_no + "}]\n").tracks.size(), c.tracks)
            << c.track_no;
}

// The engine notes of one note on a non-romaji track (kana forces that).
std::vector<EngineNote> one_note(const std::string& fields) {
    ImportedSong s =
        ustx_ok("voice_parts:\n- notes:\n  - {lyric: \u3042, position: 0, duration: 480}\n  - {" + fields + "}\n");
    return s.tracks.empty() ? std::vector<EngineNote>{} : s.tracks[0].notes;
}

TEST(ImportUstx, NoteFields) {
    auto a = one_note("position: 960, duration: 480, tone: 62, tuning: -50");
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[1].pitch, 61.5);
    EXPECT_EQ(a[1].lyric, "a");  // no lyric: "a"
    EXPECT_EQ(one_note("position: 960, duration: 480")[1].pitch, 60.0);
    EXPECT_EQ(one_note("position: 960, duration: 480, lyric: false")[1].lyric, "no");
    EXPECT_EQ(one_note("position: 960, duration: 480, lyric: 'false'")[1].lyric, "no");
    EXPECT_EQ(one_note("position: 960, duration: 480, lyric: ' ka '")[1].lyric, "ka");
    auto with_point = one_note("position: 960, duration: 480, pitch: {data: [{x: 0, y: 5}]}");
    ASSERT_TRUE(with_point[1].pitch_curve);
    EXPECT_EQ(with_point[1].pitch_curve->c[0], 50.0);
    EXPECT_EQ(ustx_read_pitch_point(nullptr).shape, "io");
    YamlDocument empty_shape = std::move(*yaml_parse("{shape: ''}").value());
    EXPECT_EQ(ustx_read_pitch_point(&empty_shape).shape, "");
}

TEST(ImportUstx, LyricSyllables) {
    using K = std::vector<size_t>;  // variant index per item
    auto kinds = [](const std::vector<ImportedSylItem>& items) {
        K k;
        for (const auto& i : items) k.push_back(i.index());
        return k;
    };
    const K rest{3}, plus{2}, hold{1};
    for (const char* l : {"", "R", "r", "br", "cl", "SP", "AP", "sil", "pau", "[HH AH]"})
        EXPECT_EQ(kinds(ustx_lyric_syllables(l, "ja")), rest) << l;
    EXPECT_EQ(kinds(ustx_lyric_syllables("+", "ja")), plus);
    for (const char* l : {"-", "+~", "+*", "\u30FC", " - "}) EXPECT_EQ(kinds(ustx_lyric_syllables(l, "en")), hold) << l;
    // "sp" in lower case is a word.
    EXPECT_EQ(ustx_lyric_syllables("sp", "en")[0].index(), 0u);
    // English: phones in brackets decide; on a Japanese track the word before them.
    auto phones = ustx_lyric_syllables("read[R EH D]", "en");
    ASSERT_EQ(phones.size(), 1u);
    EXPECT_EQ(std::get<Syllable>(phones[0]).vowel, "EH");
    auto word = ustx_lyric_syllables("ka[R EH D]", "ja");
    ASSERT_EQ(word.size(), 1u);
    EXPECT_EQ(std::get<Syllable>(word[0]).vowel, "a");
}

TEST(ImportUstx, LanguageOverAllPartsAndSortAcrossParts) {
    ImportedSong s = ustx_ok(
        "voice_parts:\n"
        "- {position: 960, notes: [{lyric: hello, position: 0, duration: 480}]}\n"
        "- {position: 0, notes: [{lyric: world, position: 0, duration: 480}, {lyric: again, position: 480, "
        "duration: 240}]}\n");
    ASSERT_EQ(s.tracks.size(), 1u);
    const auto& n = s.tracks[0].notes;
    ASSERT_GE(n.size(), 3u);
    EXPECT_EQ(n.front().lyric, "world");
    EXPECT_EQ(n.back().lyric, "hello");
    for (size_t i = 1; i < n.size(); ++i) EXPECT_LE(n[i - 1].start, n[i].start);
    EXPECT_EQ(s.tracks[0].lyrics, track_lyrics(n));
}

}  // namespace

namespace {

// A bracket hint in another phoneme alphabet (here X-SAMPA) is ignored and the
// word before it sung from the dictionary; a valid ARPAbet hint still decides.
TEST(ImportUstx, PhonemeHintsThatAreNotArpabet) {
    struct Case {
        const char* lyric;
        const char* vowel;
        std::vector<std::string> onset, coda;
    };
    const Case cases[] = {
        {"am[{ m]", "AE", {}, {"m"}},                 // "{" is X-SAMPA
        {"best[b E s t]", "EH", {"b"}, {"s", "t"}},   // "E" is no ARPAbet symbol
        {"mine[m aI n]", "AY", {"m"}, {"n"}},         // "aI" neither
        {"read[R EH1 D]", "EH", {"rr"}, {"d"}},       // ARPAbet: the hint decides
        {"read[r eh d]", "EH", {"rr"}, {"d"}},        // in any case
        {"tomato[T AH M EY T OW]", "AH", {"t"}, {}},  // the first of three syllables
    };
    for (const auto& c : cases) {
        auto items = ustx_lyric_syllables(c.lyric, "en");
        ASSERT_FALSE(items.empty()) << c.lyric;
        const Syllable* s = std::get_if<Syllable>(&items[0]);
        ASSERT_NE(s, nullptr) << c.lyric;
        EXPECT_EQ(s->vowel, c.vowel) << c.lyric;
        EXPECT_EQ(s->onset, c.onset) << c.lyric;
        EXPECT_EQ(s->coda, c.coda) << c.lyric;
    }
    EXPECT_EQ(ustx_lyric_syllables("tomato[T AH M EY T OW]", "en").size(), 3u);
    EXPECT_TRUE(is_arpabet_text("HH AH0 pau L OW1 q dx axr"));
    EXPECT_FALSE(is_arpabet_text("h @ l oU"));
    EXPECT_FALSE(is_arpabet_text("AH 0"));  // a bare stress digit is no symbol
}

TEST(ImportUstx, FixtureWithForeignHintsKeepsEveryWord) {
    ImportedSong s = ustx_ok(fixture("song_xsampa_hints.ustx"));
    ASSERT_EQ(s.tracks.size(), 1u);
    const auto& notes = s.tracks[0].notes;
    // One engine note per file note, none without a vowel, no stray coda.
    ASSERT_EQ(notes.size(), 7u);
    EXPECT_EQ(s.tracks[0].lyrics,
              (std::vector<std::string>{"I", "am[{ m]", "the", "best[b E s t]", "friend[f r EH1 n d]", "of", "mine"}));
    for (const EngineNote& n : notes) {
        EXPECT_NE(n.vowel, "-") << *n.lyric;
        EXPECT_LE(n.coda.value_or("").size(), 5u) << *n.lyric;
    }
    EXPECT_EQ(notes[1].vowel, "AE");
    EXPECT_EQ(notes[1].coda, "m");
    EXPECT_EQ(notes[3].consonant, "b");
    EXPECT_EQ(notes[3].coda, "s t");
    EXPECT_EQ(notes[4].consonant, "fe rr");
    EXPECT_EQ(notes[4].coda, "n d");
}

}  // namespace

namespace {

// A vibrato that gives only its length takes 175, 30, 10, 10, 0, 0 for the
// other fields.
TEST(ImportUstx, VibratoFieldDefaults) {
    ImportedSong s = ustx_ok("voice_parts:\n- notes:\n  - {lyric: \u3042, duration: 960, vibrato: {length: 50}}\n");
    ASSERT_EQ(s.tracks.size(), 1u);
    ASSERT_EQ(s.tracks[0].notes.size(), 1u);
    const EngineNote& n = s.tracks[0].notes[0];
    auto expected = pitch_points_to_curve({}, NoteVibrato{50, 175, 30, 10, 10, 0, 0}, 1000.0);
    ASSERT_TRUE(n.pitch_curve && expected);
    EXPECT_EQ(*n.pitch_curve, *expected);
    EXPECT_FALSE(n.vibrato);
    // 175 ms period, 30 cents: a quarter period after the fade-in (50 ms) the peak.
    EXPECT_NEAR(expected->c[100 + 10], 30.0 * std::sin(2 * std::numbers::pi * 50.0 / 175.0), 1e-9);
}

TEST(ImportUstx, LyricsOfOtherKindsAndBadBytes) {
    // A boolean true and an integer stay their text; a bad byte becomes U+FFFD.
    // The text 12 holds no letter and no kana, so it is a rest (read as the
    // missing lyric's "a" instead, it would be sung).
    ImportedSong s = ustx_ok(
        "voice_parts:\n- notes:\n  - {lyric: \u3042, duration: 480}\n  - {lyric: true, position: 480, duration: 480}\n"
        "  - {lyric: 12, position: 960, duration: 480}\n  - {lyric: \"\u304b\xFF\", position: 1440, duration: 480}\n");
    ASSERT_EQ(s.tracks.size(), 1u);
    EXPECT_EQ(s.tracks[0].lyrics, (std::vector<std::string>{"\u3042", "true", "\u304b\uFFFD"}));
    EXPECT_EQ(ustx_lyric_syllables("12", "ja"), std::vector<ImportedSylItem>{Rest{}});
}

// Notes with equal starts keep the file's order: parts in file order, notes
// in file order within a part, on a kana track and on a romaji one.
TEST(ImportUstx, EqualStartsInFileOrder) {
    const char* kana[] = {"\u304b", "\u304d", "\u304f", "\u3051", "\u3053"};
    const char* romaji[] = {"ka", "ki", "ku", "ke", "ko"};
    for (const char* const* lyrics : {kana, romaji}) {
        std::string doc = "voice_parts:\n";
        std::vector<std::string> expected;
        for (int part = 0; part < 2; ++part) {
            doc += "- {position: 0, notes: [";
            for (int i = 0; i < 20; ++i) {
                const std::string lyric = lyrics[(i + part) % 5];
                doc += (i ? ", " : "") + std::string("{lyric: ") + lyric + ", position: 0, duration: 480}";
                expected.push_back(lyric);
            }
            doc += "]}\n";
        }
        ImportedSong s = ustx_ok(doc);
        ASSERT_EQ(s.tracks.size(), 1u);
        EXPECT_EQ(s.tracks[0].lyrics, expected) << lyrics[0];
    }
}

}  // namespace

namespace {

// A readable form of a tree, for failure messages.
void dump(const YamlValue& v, std::string& out) {
    if (!v.key().empty()) out += std::string(v.key()) + "=";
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
            for (const YamlValue& c : v.items()) dump(c, out), out += ",";
            out += v.kind == Kind::List ? "]" : "}";
            break;
    }
}

std::string dump(const std::optional<YamlDocument>& d) {
    if (!d) return "(no document)";
    std::string out;
    dump(*d, out);
    return out;
}

// When the quick parser reads `text`, libyaml reads it to the same tree.
// True when the quick parser read it.
bool quick_matches_libyaml(std::string_view text, const std::function<bool(std::string_view)>& keep_key = nullptr) {
    auto quick = yaml_parse_block_layout(text, keep_key);
    if (!quick) return false;
    auto full = yaml_parse_with_libyaml(text, keep_key);
    EXPECT_TRUE(full) << testing::PrintToString(std::string(text)) << ": " << (full ? "" : full.error());
    if (!full) return true;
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
    const std::string deep = "a: " + std::string(YAML_MAX_DEPTH + 1, '[') + std::string(YAML_MAX_DEPTH + 1, ']');
    const std::string long_key = std::string(600, 'k') + ": 1\n";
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
        EXPECT_EQ(yaml_parse_block_layout(d), std::nullopt) << testing::PrintToString(d);
        // yaml_parse then gives libyaml's result, errors included.
        auto via = yaml_parse(d);
        auto full = yaml_parse_with_libyaml(d);
        ASSERT_EQ(via.has_value(), full.has_value()) << testing::PrintToString(d);
        if (!full) {
            EXPECT_EQ(via.error(), full.error());
        } else {
            EXPECT_EQ(dump(*via), dump(*full)) << testing::PrintToString(d);
        }
    }
    auto too_deep = yaml_parse(deep);
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(too_deep.error(), fmt::format("nesting deeper than {} levels at line 1", YAML_MAX_DEPTH));
}

// Texts made of the layout's pieces and of the characters that matter to
// YAML, at random: wherever the quick parser reads one, libyaml reads the same.
TEST(YamlBlockLayout, RandomTextsReadAsLibyaml) {
    std::mt19937 rng(20261227);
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

namespace {

// Every key the reader looks at, each away from its default: one the key
// filter dropped would take its default here.
TEST(ImportUstx, EveryKeyIsRead) {
    const std::string doc =
        "voice_parts:\n"
        "- track_no: 1\n"
        "  position: 480\n"
        "  notes:\n"
        "  - position: 240\n"
        "    duration: 960\n"
        "    tone: 62\n"
        "    tuning: 50\n"
        "    lyric: \u3042\n"
        "    pitch:\n"
        "      data:\n"
        "      - {x: -10, y: 3, shape: l}\n"
        "      - {x: 20, y: -2, shape: o}\n"
        "    vibrato: {length: 40, period: 150, depth: 20, in: 5, out: 15, shift: 25, drift: 10}\n"
        "tracks: [{track_name: A, volume: -2, mute: true, solo: yes}, {track_name: B}]\n"
        "name: N\n"
        "resolution: 960\n"
        "tempos: [{position: 0, bpm: 150}]\n";
    ASSERT_TRUE(yaml_parse_block_layout(doc));  // the quick parser's tree, as a song file's
    ImportedSong s = ustx_ok(doc);
    EXPECT_EQ(s.name, "N");
    EXPECT_EQ(s.tempo.resolution, 960);
    EXPECT_EQ(s.tempo.bpms, std::vector<double>{150});
    ASSERT_EQ(s.tracks.size(), 2u);
    EXPECT_EQ(s.tracks[0].name, "A");
    EXPECT_EQ(s.tracks[0].gain_db, -2);
    EXPECT_TRUE(s.tracks[0].mute);
    EXPECT_TRUE(s.tracks[0].solo);
    EXPECT_EQ(s.tracks[1].name, "B");
    ASSERT_EQ(s.tracks[1].notes.size(), 1u);
    const EngineNote& n = s.tracks[1].notes[0];
    EXPECT_DOUBLE_EQ(n.start, 720.0 / 960.0 * 60.0 / 150.0);
    EXPECT_DOUBLE_EQ(n.dur, 60.0 / 150.0);
    EXPECT_EQ(n.pitch, 62.5);
    EXPECT_EQ(n.vowel, "a");
    auto expected = pitch_points_to_curve({{-10, 30, "l"}, {20, -20, "o"}}, NoteVibrato{40, 150, 20, 5, 15, 25, 10},
                                          n.dur * 1000.0);
    ASSERT_TRUE(n.pitch_curve && expected);
    EXPECT_EQ(n.pitch_curve->c, expected->c);
    ASSERT_EQ(n.pitch_curve->t.size(), expected->t.size());
    for (size_t i = 0; i < expected->t.size(); ++i) EXPECT_NEAR(n.pitch_curve->t[i], expected->t[i], 1e-12) << i;
}

}  // namespace
