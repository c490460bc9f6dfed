// OpenUtau files: the reader (the YAML layer under it is tested in base/yaml_test.cpp).
#include "import/ustx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>

#include "import/fixture_file.h"
#include "import/generated_songs.h"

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
    yaml::Document empty_shape = std::move(*yaml::parse("{shape: ''}").value());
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
    ASSERT_TRUE(yaml::parse_block_layout(doc));  // the quick parser's tree, as a song file's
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
