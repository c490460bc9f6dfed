// Synthesizer V files: text cleaning, tempo, placements, curves, syllables.
#include "import/svp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "import/fixture_file.h"

namespace {

using namespace std::string_literals;

// A failed import is recorded with its error text, but the test carries on with an empty song,
// because EXPECT does not stop it. The flag goes to import_svp unchanged, and CurveRules shows
// what it does to an all-zero system curve.
ImportedSong svp_ok(const std::string& text, bool flag = false) {
    auto r = import_svp(text, flag);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r ? *r : ImportedSong{};
}

// A one-track song whose main group holds `notes` (a JSON array text).
std::string song(const std::string& notes, const std::string& main_ref = "{}", const std::string& group_extra = "") {
    // The arguments are spliced in as raw JSON: main_ref must be a whole object, while group_extra
    // lands right after the notes array and so must begin with a comma.
    return R"({"tracks": [{"mainRef": )" + main_ref + R"(, "mainGroup": {"notes": )" + notes + group_extra + "}}]}";
}

const std::string Q = "705600000";  // blicks per quarter note

// Notes at whole quarters: onsets in quarters, one quarter long.
std::string notes_at(const std::vector<std::pair<std::string, int>>& n, const std::string& extra = "") {
    std::string out = "[";
    for (size_t i = 0; i < n.size(); ++i) {
        if (i) out += ", ";
        // The product is taken in 64 bits because quarter 4 is already at 2822400000, beyond a
        // 32-bit int. Lyrics go in unescaped, so a quote or backslash in one would break the JSON,
        // and extra must start with a comma.
        out += R"({"lyrics": ")" + n[i].first + R"(", "onset": )" + std::to_string(int64_t{705600000} * n[i].second) +
               R"(, "duration": 705600000, "pitch": 60)" + extra + "}";
    }
    return out + "]";
}

TEST(ImportSvp, TextCleaningAndErrors) {
    // Repeated byte order marks, leading space and trailing NULs are all accepted. The s suffix
    // keeps the NUL bytes; a plain literal would end at the first one.
    EXPECT_TRUE(import_svp("\xEF\xBB\xBF\xEF\xBB\xBF {\"tracks\": []}\n\0\0"s, false));
    // The byte 0xFF can't occur in UTF-8. It is replaced by U+FFFD, and the rest of the lyric
    // survives.
    ImportedSong bad_utf8 = svp_ok(song("[{\"lyrics\": \"a\xFF\", \"duration\": 705600000}]"));
    EXPECT_EQ(bad_utf8.tracks[0].lyrics[0], "a\uFFFD");
    // The rejected texts are an empty one, a NUL that is not at the very end, a byte order mark
    // behind spaces, a missing value and two documents in a row.
    for (const std::string& bad : {""s, "{\"a\": 1}\0\n"s, "  \xEF\xBB\xBF "s, "{\"a\": }"s, "{} {}"s}) {
        auto r = import_svp(bad, false);
        ASSERT_FALSE(r) << bad;
        // rfind with position 0 tests for a prefix. The size check after it requires some detail
        // behind that prefix.
        EXPECT_EQ(r.error().rfind("not a .svp file: ", 0), 0u) << r.error();
        EXPECT_GT(r.error().size(), std::string("not a .svp file: ").size());
    }
    // Valid JSON whose root is not an object is no error; it gives a song without tracks.
    EXPECT_TRUE(svp_ok("[1, 2]").tracks.empty());
}

TEST(ImportSvp, TempoAndTimes) {
    ImportedSong plain = svp_ok("{}");
    EXPECT_EQ(plain.tempo.bpms, std::vector<double>{120});
    // The marks are listed out of order and the one at 0 has no bpm. They come out sorted, one
    // quarter becomes 480 ticks, and the mark at 0 takes the 60 of the other mark, not the default
    // 120.
    ImportedSong mark = svp_ok(R"({"time": {"tempo": [{"position": 705600000, "bpm": 60}, {"position": 0}]}})");
    EXPECT_EQ(mark.tempo.ticks, (std::vector<double>{0, 480}));
    EXPECT_EQ(mark.tempo.bpms, (std::vector<double>{60, 60}));

    // The offset of one quarter is 0.5 s at the default 120 bpm. The pitch is 60 + 12 from the
    // placement, less 50 cents of detune: 71.5.
    ImportedSong s = svp_ok(song(R"([{"onset": 0, "duration": 705600000, "lyrics": "la", "pitch": 60, "detune": -50}])",
                                 R"({"blickOffset": 705600000, "pitchOffset": 12})"));
    ASSERT_EQ(s.tracks[0].notes.size(), 1u);
    EXPECT_EQ(s.tracks[0].notes[0].start, 0.5);
    EXPECT_EQ(s.tracks[0].notes[0].dur, 0.5);
    EXPECT_EQ(s.tracks[0].notes[0].pitch, 71.5);
}

TEST(ImportSvp, FixtureSong) {
    ImportedSong s = svp_ok(fixture("song.svp"));
    ASSERT_EQ(s.tracks.size(), 2u);
    const ImportedTrack& vocal = s.tracks[0];
    EXPECT_EQ(vocal.name, "Vocal");
    EXPECT_EQ(vocal.gain_db, -6.0);
    EXPECT_TRUE(vocal.solo);
    EXPECT_FALSE(vocal.mute);
    // Main group: "hello" over its note and the "+" after it, half a second later by the offset.
    ASSERT_EQ(vocal.notes.size(), 4u);
    EXPECT_EQ(vocal.notes[0].start, 0.5);
    EXPECT_EQ(vocal.notes[0].pitch, 59.5);
    EXPECT_EQ(vocal.notes[0].consonant, "h");
    EXPECT_EQ(vocal.notes[1].start, 1.0);
    EXPECT_EQ(vocal.notes[1].lyric, "+");
    // The merged system and user curves: 100 at the curve's start, 110 from 0.75 s.
    ASSERT_TRUE(vocal.notes[0].pitch_curve);
    EXPECT_FALSE(vocal.notes[0].pitch_delta);
    EXPECT_EQ(vocal.notes[0].pitch_curve->c[0], 100.0);
    // Samples are 5 ms apart and counted from the note's start, so index 50 is 0.25 s into a note
    // that starts at 0.5 s.
    EXPECT_NEAR(vocal.notes[0].pitch_curve->c[50], 110.0, 1e-9);
    // The library group, sorted by onset, after the tempo change to 60 bpm.
    EXPECT_EQ(vocal.notes[2].lyric, "hel");
    EXPECT_EQ(vocal.notes[2].start, 2.0);
    EXPECT_EQ(vocal.notes[2].pitch, 72.0);
    EXPECT_TRUE(vocal.notes[2].pitch_delta);
    EXPECT_EQ(vocal.notes[3].lyric, "la");
    EXPECT_EQ(vocal.notes[3].start, 3.0);
    EXPECT_FALSE(vocal.notes[3].pitch_delta);  // after the curve's end
    const ImportedTrack& second = s.tracks[1];
    EXPECT_EQ(second.name, "track 1");
    EXPECT_TRUE(second.mute);
    ASSERT_EQ(second.notes.size(), 1u);
    EXPECT_EQ(second.notes[0].vowel, "a");
}

TEST(ImportSvp, TrackNamesAndPlacements) {
    // A missing, empty or non-string name falls back to the track's zero-based position in the
    // file, so the third track is "track 2".
    ImportedSong names = svp_ok(R"({"tracks": [{}, {"name": "B"}, {"name": ""}, {"name": 5}]})");
    ASSERT_EQ(names.tracks.size(), 4u);
    EXPECT_EQ(names.tracks[0].name, "track 0");
    EXPECT_EQ(names.tracks[1].name, "B");
    EXPECT_EQ(names.tracks[2].name, "track 2");
    EXPECT_EQ(names.tracks[3].name, "track 3");

    // Two groups share the uuid "g", and the later one wins, which is why both placements below
    // sing "o".
    const std::string lib = R"("library": [{"uuid": "g", "notes": [{"lyrics": "a", "duration": 705600000}]},
                                          {"uuid": "g", "notes": [{"lyrics": "o", "duration": 705600000}]},
                                          {"uuid": 3, "notes": [{"lyrics": "i"}]}])";
    // The second placement is shifted by two quarters, 1.0 s at 120 bpm. The unknown id and the
    // numeric id add no notes and raise no error.
    ImportedSong placed = svp_ok("{" + lib + R"(, "tracks": [{"groups": [{"groupID": "g"}, {"groupID": "g",
        "blickOffset": 1411200000}, {"groupID": "none"}, {"groupID": 3}]}]})");
    ASSERT_EQ(placed.tracks[0].notes.size(), 2u);
    EXPECT_EQ(placed.tracks[0].lyrics, (std::vector<std::string>{"o", "o"}));
    EXPECT_EQ(placed.tracks[0].notes[1].start, 1.0);
    ImportedSong no_library = svp_ok(R"({"tracks": [{"groups": [{"groupID": "g"}]}]})");
    EXPECT_TRUE(no_library.tracks[0].notes.empty());
    // A group with a pitch curve but no notes must still import, with an empty note list.
    ImportedSong curves_only = svp_ok(song("[]", "{}", R"(, "parameters": {"pitchDelta": {"points": [0, 5, 1, 5]}})"));
    EXPECT_TRUE(curves_only.tracks[0].notes.empty());
}

TEST(ImportSvp, NotesSortedByOnsetStably) {
    // "shi" has no onset and counts as 0, so it ties with "te"; the tie keeps file order.
    ImportedSong s = svp_ok(song(R"([{"lyrics": "ka", "onset": 1411200000, "duration": 705600000},
        {"lyrics": "shi", "duration": 705600000}, {"lyrics": "te", "onset": 0, "duration": 705600000}])"));
    EXPECT_EQ(s.tracks[0].lyrics, (std::vector<std::string>{"shi", "te", "ka"}));
}

TEST(ImportSvp, PlacementLanguage) {
    struct Case {
        std::vector<std::pair<std::string, int>> notes;
        std::string hint;
        const char* first_vowel;
    };
    // The first vowel reveals the language chosen: lower case for Japanese, upper-case ARPAbet for
    // English. Kana or enough romaji outweighs the hint, and a null vowel means that no notes are
    // expected.
    const Case cases[] = {
        {{{"\u3042", 0}, {"\u3044", 1}}, "english", "a"},
        {{{"ka", 0}, {"shi", 1}, {"te", 2}, {"na", 3}}, "english", "a"},  // all romaji
        {{{"ka", 0}, {"shi", 1}, {"love", 2}}, "", "AA"},                 // 2 of 3: 0.67 is not above 0.7
        {{{"+", 0}, {"R", 1}}, "english", nullptr},
    };
    for (const auto& c : cases) {
        std::string ref = c.hint.empty() ? "{}" : R"({"database": {"language": ")" + c.hint + R"("}})";
        ImportedSong s = svp_ok(song(notes_at(c.notes), ref));
        if (!c.first_vowel) {
            EXPECT_TRUE(s.tracks[0].notes.empty());
            continue;
        }
        ASSERT_FALSE(s.tracks[0].notes.empty());
        EXPECT_EQ(s.tracks[0].notes[0].vowel, c.first_vowel) << c.notes[0].first;
    }
    // A group of only continuation and rest lyrics follows the hint, exactly
    // "english": a "+" note's phonemes are then read as ARPAbet.
    auto hinted = [&](const char* hint) {
        // The "+" carries its own phonemes, so it yields a note even with nothing before it to
        // continue.
        std::string notes = R"([{"lyrics": "+", "phonemes": "ah", "duration": 705600000}])";
        auto n = svp_ok(song(notes, std::string(R"({"database": {"language": ")") + hint + R"("}})")).tracks[0].notes;
        return n.empty() ? std::string() : n[0].vowel;
    };
    EXPECT_EQ(hinted("english"), "AH");
    EXPECT_NE(hinted("English"), "AH");
}

TEST(ImportSvp, ReadCurve) {
    TempoMap map;
    auto doc = [](const std::string& pts) { return *json::parse_value(R"({"k": {"points": )" + pts + "}}"); };
    // Points are a flat list of time and value pairs. Three numbers are too few for a curve, the
    // unpaired 9 is dropped, and the value "x" reads as 0 while its point stays.
    json::Value three = doc("[0, 1, 2]"), five = doc(R"([0, 1, 705600000, 3, 9])"), words = doc(R"([0, "x", 1, 2])");
    EXPECT_TRUE(svp_read_curve(&three, "k", 0, map).t.empty());
    // The offset of one quarter moves the points from 0 and 0.5 s to 0.5 and 1.0 s.
    Curve c = svp_read_curve(&five, "k", 705600000, map);
    EXPECT_EQ(c.t, (std::vector<double>{0.5, 1.0}));
    EXPECT_EQ(c.c, (std::vector<double>{1, 3}));
    EXPECT_EQ(svp_read_curve(&words, "k", 0, map).c, (std::vector<double>{0, 2}));
    EXPECT_TRUE(svp_read_curve(nullptr, "k", 0, map).t.empty());
}

TEST(ImportSvp, CurveProviderSampling) {
    // With false, a span whose samples stay within 0.5 of zero gives no curve; -0.5 lies exactly
    // on that limit. With true, the same values are kept.
    CurveFn flat = svp_curve_fn(Curve{{0, 1}, {0.4, -0.5}}, false);
    EXPECT_FALSE((*flat)(0.0, 1.0));
    CurveFn kept = svp_curve_fn(Curve{{0, 1}, {0.4, -0.5}}, true);
    auto k = (*kept)(0.2, 0.21);
    ASSERT_TRUE(k);
    // A 10 ms span has samples at 0, 5 and 10 ms, both ends included, with times relative to the
    // span's start.
    ASSERT_EQ(k->t.size(), 3u);
    EXPECT_EQ(k->t[0], 0.0);
    EXPECT_NEAR(k->t[2], 0.01, 1e-12);
    CurveFn bump = svp_curve_fn(Curve{{0, 0.5, 1}, {0, 0.6, 0}}, false);
    // This span crosses the peak of 0.6 at 0.5 s, which is above the limit.
    EXPECT_TRUE((*bump)(0.4, 0.6));
    EXPECT_FALSE((*bump)(2.0, 3.0));  // outside the curve: 0
    EXPECT_FALSE((*bump)(1.0, 0.5));  // reversed span: no samples
    auto zeros = (*svp_curve_fn(Curve{{0}, {50}}, true))(0, 0.02);
    ASSERT_TRUE(zeros);
    for (double v : zeros->c) EXPECT_EQ(v, 0.0);  // fewer than 2 points read as 0
}

TEST(ImportSvp, CurveRules) {
    // The values 0.4 and 0.6 lie on either side of the 0.5 limit, so the first user curve is
    // dropped and the second kept.
    const std::string pd_small = R"(, "parameters": {"pitchDelta": {"points": [0, 0.4, 705600000, 0.4]}})";
    const std::string pd_big = R"(, "parameters": {"pitchDelta": {"points": [0, 0.6, 705600000, 0.6]}})";
    const std::string sys = R"({"systemPitchDelta": {"points": [0, 0, 705600000, 0]}})";
    const std::string one = notes_at({{"a", 0}});
    EXPECT_FALSE(svp_ok(song(one, "{}", pd_small)).tracks[0].notes[0].pitch_delta);
    auto big = svp_ok(song(one, "{}", pd_big)).tracks[0].notes[0];
    EXPECT_TRUE(big.pitch_delta);
    EXPECT_FALSE(big.pitch_curve);
    // With a system curve present, the user curve is merged into pitch_curve and pitch_delta stays
    // unset, even though 0.4 alone would be dropped.
    auto with_sys = svp_ok(song(one, sys, pd_small)).tracks[0].notes[0];
    EXPECT_TRUE(with_sys.pitch_curve);
    EXPECT_FALSE(with_sys.pitch_delta);
    // With the flag set, a system curve of zeros still yields a pitch_curve.
    auto flagged = svp_ok(song(one, sys), true).tracks[0].notes[0];
    ASSERT_TRUE(flagged.pitch_curve);
    for (double v : flagged.pitch_curve->c) EXPECT_EQ(v, 0.0);
    EXPECT_FALSE(flagged.pitch_delta);
}

TEST(ImportSvp, MergedCurveWorkedValues) {
    // System (0, 100)-(1, 100) and user (0.5, 10)-(1.5, 10), times in seconds
    // at 120 bpm: one second is two quarters.
    const std::string two_q = "1411200000", one_q = "705600000", three_q = "2116800000";
    // The system curve belongs to the placement and the user curve to the group, so they enter the
    // JSON at different places.
    const std::string ref = R"({"systemPitchDelta": {"points": [0, 100, )" + two_q + ", 100]}}";
    const std::string pd = R"(, "parameters": {"pitchDelta": {"points": [)" + one_q + ", 10, " + three_q + ", 10]}}";
    std::string notes =
        R"([{"lyrics": "a", "duration": 1411200000}, {"lyrics": "a", "onset": 1411200000, "duration": 705600000}])";
    auto n = svp_ok(song(notes, ref, pd)).tracks[0].notes;
    ASSERT_EQ(n.size(), 2u);
    const Curve& a = *n[0].pitch_curve;
    EXPECT_EQ(a.c[0], 100.0);    // 0 s
    // Index 100 at 5 ms a sample is 0.5 s, where the user curve begins: 100 + 10.
    EXPECT_EQ(a.c[100], 110.0);  // 0.5 s
    EXPECT_NEAR(a.c[150], 110.0, 1e-9);
    const Curve& b = *n[1].pitch_curve;
    // Both curves still count at 1 s, since a curve's last point is included. After it the system
    // curve adds 0.
    EXPECT_EQ(b.c[0], 110.0);           // 1 s
    EXPECT_NEAR(b.c[100], 10.0, 1e-9);  // 1.5 s: only the user curve
}

TEST(ImportSvp, PlusFollows) {
    // Each flag tells whether the next lyric, skipping any "-", is a "+". For index 1 the "-" is
    // passed over and the last "+" found; the final entry has nothing after it.
    EXPECT_EQ(svp_plus_follows({"la", "+", "-", "+"}), (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(svp_plus_follows({"la", "-", "ka"}), (std::vector<bool>{false, false, false}));
    // Spaces around a "+" and characters behind it do not stop it from counting.
    EXPECT_EQ(svp_plus_follows({"la", "ka", " +~ "}), (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(svp_plus_follows({}).empty());
}

TEST(ImportSvp, NoteSyllables) {
    // Each item is reduced to its variant index: 0 a syllable, 1 the result of "-", 2 that of "+",
    // 3 a rest. Reordering the variant's alternatives would change the expected numbers.
    auto kinds = [](const std::vector<ImportedSylItem>& items) {
        std::vector<size_t> k;
        for (const auto& i : items) k.push_back(i.index());
        return k;
    };
    using K = std::vector<size_t>;
    // Given phonemes, "+" keeps its marker and adds a syllable, while "-" turns into a plain
    // syllable.
    EXPECT_EQ(kinds(svp_note_syllables("+", "k a", "ja", false)), (K{2, 0}));
    EXPECT_EQ(kinds(svp_note_syllables("-", "k a", "ja", false)), (K{0}));
    EXPECT_EQ(kinds(svp_note_syllables("+", "", "ja", false)), (K{2}));
    EXPECT_EQ(kinds(svp_note_syllables("-", "", "ja", false)), (K{1}));
    for (const char* rest : {"br", "cl", "r", "R", ""})
        EXPECT_EQ(kinds(svp_note_syllables(rest, "", "ja", false)), (K{3})) << rest;
    // A two-syllable word whose phonemes give only its first syllable.
    auto with_plus = svp_note_syllables("hello", "hh ah", "en", true);
    ASSERT_EQ(with_plus.size(), 2u);
    EXPECT_EQ(std::get<Syllable>(with_plus[0]).vowel, "AH");
    EXPECT_EQ(std::get<Syllable>(with_plus[1]).vowel, "OW");
    EXPECT_EQ(svp_note_syllables("hello", "hh ah", "en", false).size(), 1u);
    EXPECT_EQ(std::get<Syllable>(lyric_syllables_by_language(" k a ", "ja")[0]).vowel, "a");
}

}  // namespace
