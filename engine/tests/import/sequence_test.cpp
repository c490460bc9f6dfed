// Imported songs: track records, imported notes to engine notes, pitch points.
#include "import/sequence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

Syllable syl(std::vector<std::string> onset, std::string vowel, std::vector<std::string> coda = {}) {
    Syllable s;
    s.onset = std::move(onset);
    s.vowel = std::move(vowel);
    s.coda = std::move(coda);
    return s;
}

ImportedNote note(double start, double dur, std::vector<ImportedSylItem> items, std::string lyric = "x") {
    ImportedNote n;
    n.start = start;
    n.dur = dur;
    n.syllables = std::move(items);
    n.lyric = std::move(lyric);
    return n;
}

EngineNote engine_at(double start, std::string lyric) {
    EngineNote e;
    e.start = start;
    e.lyric = std::move(lyric);
    return e;
}

// --- records

TEST(ImportedTrack, SortNotesKeepsLyricsInStep) {
    ImportedTrack t;
    t.notes = {engine_at(1.0, "c"), engine_at(0.5, "a"), engine_at(0.5, "b")};
    t.lyrics = {"c", "a", "b"};
    t.sort_notes();
    ASSERT_EQ(t.notes.size(), 3u);
    EXPECT_EQ(*t.notes[0].lyric, "a");
    EXPECT_EQ(*t.notes[1].lyric, "b");
    EXPECT_EQ(t.notes[2].start, 1.0);
    EXPECT_EQ(t.lyrics, (std::vector<std::string>{"a", "b", "c"}));

    ImportedTrack u;
    u.notes = {engine_at(1.0, "c"), engine_at(0.5, "a")};
    u.lyrics = {"only one"};
    u.sort_notes();
    EXPECT_EQ(u.notes[0].start, 0.5);
    EXPECT_EQ(u.lyrics, std::vector<std::string>{"only one"});
}

TEST(ImportedTrack, TrackLyricsEmptyForMissing) {
    std::vector<EngineNote> n(3);
    n[0].lyric = "la";
    n[2].lyric = "li";
    EXPECT_EQ(track_lyrics(n), (std::vector<std::string>{"la", "", "li"}));
}

// --- build_engine_notes

TEST(BuildEngineNotes, OneSyllableOneNote) {
    auto out = build_engine_notes({note(0, 1, {syl({"l"}, "a")}, "la")});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].start, 0.0);
    EXPECT_EQ(out[0].dur, 1.0);
    EXPECT_EQ(out[0].consonant, "l");
    EXPECT_EQ(out[0].vowel, "a");
    EXPECT_FALSE(out[0].coda);
    EXPECT_EQ(out[0].lyric, "la");
    EXPECT_TRUE(out[0].vibrato);
}

TEST(BuildEngineNotes, TwoSyllablesOnOneNoteSplitInHalves) {
    auto out = build_engine_notes({note(0, 1, {syl({"h"}, "AH"), syl({"l"}, "OW")})});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].consonant, "h");
    EXPECT_EQ(out[0].vowel, "AH");
    EXPECT_EQ(out[0].dur, 0.5);
    EXPECT_EQ(out[1].start, 0.5);
    EXPECT_EQ(out[1].consonant, "l");
    EXPECT_EQ(out[1].vowel, "OW");
}

TEST(BuildEngineNotes, PlusNoteTakesNextSyllableWhenClose) {
    std::vector<ImportedSylItem> word = {syl({"h"}, "AH"), syl({"l"}, "OW")};
    auto close = build_engine_notes({note(0, 1, word), note(1.02, 1, {Plus{}}, "+")});
    ASSERT_EQ(close.size(), 2u);
    EXPECT_EQ(close[0].dur, 1.0);
    EXPECT_EQ(close[0].vowel, "AH");
    EXPECT_EQ(close[1].start, 1.02);
    EXPECT_EQ(close[1].vowel, "OW");
    EXPECT_EQ(close[1].lyric, "+");

    auto far = build_engine_notes({note(0, 1, word), note(1.06, 1, {Plus{}}, "+")});
    ASSERT_EQ(far.size(), 2u);
    EXPECT_EQ(far[0].dur, 0.5);
    EXPECT_EQ(far[1].start, 0.5);
    EXPECT_EQ(far[1].vowel, "OW");
}

TEST(BuildEngineNotes, LastPositionTakesRemainingSyllables) {
    auto out =
        build_engine_notes({note(0, 1, {syl({}, "a"), syl({"k"}, "a"), syl({"t"}, "a")}), note(1, 1, {Plus{}}, "+")});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].dur, 1.0);
    EXPECT_FALSE(out[0].consonant);
    EXPECT_EQ(out[1].start, 1.0);
    EXPECT_EQ(out[1].dur, 0.5);
    EXPECT_EQ(out[1].consonant, "k");
    EXPECT_EQ(out[2].start, 1.5);
    EXPECT_EQ(out[2].consonant, "t");
}

TEST(BuildEngineNotes, DiphthongHeldOverHoldNote) {
    auto out = build_engine_notes({note(0, 1, {syl({"t"}, "AY", {"m"})}), note(1, 1, {Hold{}}, "-")});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].consonant, "t");
    EXPECT_EQ(out[0].vowel, "AA");
    EXPECT_FALSE(out[0].coda);
    EXPECT_FALSE(out[1].consonant);
    EXPECT_EQ(out[1].vowel, "AY");
    EXPECT_EQ(out[1].coda, "m");
}

TEST(BuildEngineNotes, RestEndsSyllableAndHoldAfterRestIsSilent) {
    auto out = build_engine_notes({note(0, 1, {syl({"k"}, "a", {"n"})}), note(1, 1, {Rest{}}, "R"),
                                   note(2, 1, {Hold{}}, "-"), note(3, 1, {syl({}, "o")})});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].coda, "n");
    EXPECT_EQ(out[1].start, 3.0);
}

TEST(BuildEngineNotes, ConsonantOnlySyllableJoinsNextOnset) {
    // "s" then "t AA p", close: s t becomes the onset; the previous note is
    // lengthened over the consonant span because it is close.
    auto out = build_engine_notes(
        {note(0, 1, {syl({"m"}, "a")}), note(1, 0.2, {syl({}, "-", {"s"})}), note(1.2, 1, {syl({"t"}, "AA", {"p"})})});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_DOUBLE_EQ(out[0].dur, 1.2);
    EXPECT_EQ(out[1].consonant, "s t");
    EXPECT_EQ(out[1].coda, "p");
    // Not close to a previous note: silent, but still joined.
    auto alone = build_engine_notes({note(1, 0.2, {syl({}, "-", {"s"})}), note(1.2, 1, {syl({"t"}, "AA")})});
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].consonant, "s t");
}

TEST(BuildEngineNotes, ConsonantOnlySyllableBecomesCodaOrAH) {
    auto coda = build_engine_notes({note(0, 1, {syl({"m"}, "a", {"n"})}), note(1, 0.2, {syl({}, "-", {"s"})})});
    ASSERT_EQ(coda.size(), 1u);
    EXPECT_DOUBLE_EQ(coda[0].dur, 1.2);
    EXPECT_EQ(coda[0].coda, "n s");
    auto first = build_engine_notes({note(0, 1, {syl({}, "-", {"s"})})});
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].vowel, "AH");
    EXPECT_FALSE(first[0].consonant);
    EXPECT_EQ(first[0].coda, "s");
}

TEST(BuildEngineNotes, HoldFirstItemHalvesAndDurationFloor) {
    auto out = build_engine_notes({note(0, 1, {syl({"k"}, "a")}), note(1, 1, {Hold{}, syl({"n"}, "o")})});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].start, 1.0);
    EXPECT_EQ(out[1].dur, 0.5);
    EXPECT_EQ(out[1].vowel, "a");
    EXPECT_EQ(out[2].start, 1.5);
    EXPECT_EQ(out[2].consonant, "n");

    auto tiny = build_engine_notes(
        {note(0, 0, {syl({}, "a")}), note(5, -1, {syl({}, "i")}), note(9, std::nan(""), {syl({}, "u")})});
    ASSERT_EQ(tiny.size(), 3u);
    for (const auto& e : tiny) EXPECT_EQ(e.dur, 0.01);
}

TEST(BuildEngineNotes, SortsByStartStably) {
    auto out = build_engine_notes(
        {note(2, 1, {syl({}, "a")}, "c"), note(0, 1, {syl({}, "a")}, "a"), note(0, 1, {syl({}, "a")}, "b")});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].lyric, "a");
    EXPECT_EQ(out[1].lyric, "b");
    EXPECT_EQ(out[2].lyric, "c");
    EXPECT_TRUE(build_engine_notes({}).empty());
}

TEST(BuildEngineNotes, ProvidersCalledPerPieceAndCurveClearsVibrato) {
    auto calls = std::make_shared<std::vector<std::pair<double, double>>>();
    ImportedNote n = note(0, 1, {syl({}, "a"), syl({}, "i")});
    n.pitch_curve = make_curve_fn([calls](double a, double b) -> std::optional<Curve> {
        calls->push_back({a, b});
        return Curve{{0.0}, {std::numeric_limits<double>::infinity()}};
    });
    auto out = build_engine_notes({n});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(*calls, (std::vector<std::pair<double, double>>{{0, 0.5}, {0.5, 1.0}}));
    ASSERT_TRUE(out[0].pitch_curve);
    EXPECT_EQ(out[0].pitch_curve->c[0], 0.0);  // a non-finite value never leaves the builder
    EXPECT_FALSE(out[0].vibrato);
}

TEST(BuildEngineNotes, BoundsOfDamagedInput) {
    const double inf = std::numeric_limits<double>::infinity();
    ImportedNote bad_pitch = note(0, 1, {syl({}, "a")});
    bad_pitch.pitch = inf;
    bad_pitch.velocity = std::nan("");
    auto out = build_engine_notes({note(std::nan(""), 1, {syl({}, "a")}), note(1e300, 1, {syl({}, "a")}), bad_pitch,
                                   note(100, 1e300, {syl({}, "o")})});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].pitch, 60.0);
    EXPECT_EQ(out[0].velocity, 1.0);
    EXPECT_DOUBLE_EQ(out[1].start + out[1].dur, import_limits::MAX_SONG_SECONDS);

    ImportBudget budget;
    budget.engine_notes.left = 2;
    auto capped = build_engine_notes({note(0, 1, {syl({}, "a"), syl({}, "i"), syl({}, "u")})}, &budget);
    EXPECT_EQ(capped.size(), 2u);
}

// --- pitch points

TEST(PitchPoints, NothingGivesNoCurve) { EXPECT_FALSE(pitch_points_to_curve({}, NoteVibrato{}, 1000)); }

TEST(PitchPoints, VibratoOnlyWorkedValues) {
    NoteVibrato v{50, 200, 30, 10, 10, 0, 0};
    auto c = pitch_points_to_curve({}, v, 1000);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->t.size(), 201u);
    EXPECT_EQ(c->t.front(), 0.0);
    EXPECT_DOUBLE_EQ(c->t.back(), 1.0);
    for (size_t j = 0; j < 100; ++j) EXPECT_EQ(c->c[j], 0.0) << j;
    EXPECT_NEAR(c->c[105], 30 * 0.5 * std::sin(std::numbers::pi / 4), 1e-9);
    EXPECT_NEAR(c->c[105], 10.6, 0.01);
    EXPECT_NEAR(c->c[110], 30.0, 1e-9);
}

TEST(PitchPoints, SinglePointIsFlat) {
    auto c = pitch_points_to_curve({{100, -200, "l"}}, NoteVibrato{}, 400);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->t.size(), 81u);
    for (double v : c->c) EXPECT_EQ(v, -200.0);
}

TEST(PitchPoints, BendBeforeTheNote) {
    auto c = pitch_points_to_curve({{-40, -300, "io"}, {0, 0, "io"}}, NoteVibrato{}, 500);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->t.size(), 109u);
    EXPECT_DOUBLE_EQ(c->t.front(), -0.040);
    EXPECT_NEAR(c->t.back(), 0.500, 1e-12);
    EXPECT_NEAR(c->c[4], -150.0, 1e-9);
    for (size_t j = 8; j < c->c.size(); ++j) EXPECT_EQ(c->c[j], 0.0);
}

TEST(PitchPoints, ShapesAtSegmentMiddle) {
    struct Case {
        std::string shape;
        double mid;
    };
    const Case cases[] = {{"l", 50}, {"io", 50}, {"i", 29.289}, {"o", 70.711}, {"s", 50}, {"", 50}, {"ll", 50}};
    for (const auto& k : cases) {
        auto c = pitch_points_to_curve({{0, 0, k.shape}, {100, 100, "io"}}, NoteVibrato{}, 100);
        ASSERT_TRUE(c);
        EXPECT_NEAR(c->c[10], k.mid, 1e-3) << k.shape;
    }
}

TEST(PitchPoints, EqualXStepsAndOutOfOrderAndPeriodFloor) {
    auto step = pitch_points_to_curve({{0, 0, "l"}, {50, 10, "l"}, {50, 90, "l"}, {100, 90, "l"}}, NoteVibrato{}, 100);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->c[10], 90.0);
    auto sorted = pitch_points_to_curve({{200, 100, "l"}, {0, 0, "l"}}, NoteVibrato{}, 100);
    ASSERT_TRUE(sorted);
    EXPECT_EQ(sorted->t.size(), 41u);  // reaches past the note's end, no end point added
    EXPECT_NEAR(sorted->c[20], 50.0, 1e-9);
    NoteVibrato zero_period{100, 0, 10, 0, 0, 25, 0};
    NoteVibrato one_period{100, 1, 10, 0, 0, 25, 0};
    EXPECT_EQ(pitch_points_to_curve({}, zero_period, 100)->c, pitch_points_to_curve({}, one_period, 100)->c);
}

TEST(PitchPoints, HugeSpanMakesNoCurve) {
    EXPECT_FALSE(pitch_points_to_curve({{0, 0, "l"}, {1e300, 0, "l"}}, NoteVibrato{}, 100));
    ImportBudget budget;
    budget.curve_samples.left = 10;
    EXPECT_FALSE(pitch_points_to_curve({{0, 0, "l"}}, NoteVibrato{}, 100, &budget));
    EXPECT_TRUE(pitch_points_to_curve({{0, 0, "l"}}, NoteVibrato{}, 40, &budget));
}

TEST(StoredCurveFn, TimesRelativeToSpanStart) {
    Curve c{{-0.04, 0.0, 0.005}, {1, 2, 3}};
    CurveFn fn = stored_curve_fn(c, 2.0);
    auto same = (*fn)(2.0, 99.0);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->c, c.c);
    for (size_t i = 0; i < c.t.size(); ++i) EXPECT_NEAR(same->t[i], c.t[i], 1e-12);
    auto later = (*fn)(2.1, 2.2);
    for (size_t i = 0; i < c.t.size(); ++i) EXPECT_NEAR(later->t[i], c.t[i] - 0.1, 1e-12);
}

TEST(ParseDecimal, Table) {
    struct Case {
        const char* text;
        bool special;
        std::optional<double> value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"12", false, 12},         {"-1.5", false, -1.5}, {"+3", false, 3},     {"1e3", false, 1000},
        {".5", false, 0.5},        {"5.", false, 5},      {"", false, {}},      {"1e", false, {}},
        {" 1", false, {}},         {"0x10", false, {}},   {"inf", false, {}},   {"inf", true, inf},
        {"-Infinity", true, -inf}, {"1e999", false, inf}, {"1e-999", false, 0}, {"abc", true, {}},
        {"+", false, {}},          {"1,5", false, {}},
    };
    for (const auto& k : cases) EXPECT_EQ(parse_decimal(k.text, k.special), k.value) << k.text;
    EXPECT_TRUE(std::isnan(*parse_decimal("NaN", true)));
}

}  // namespace

namespace {

// A stored curve is charged once when it is made; the copy handed to the
// note's one engine note is not charged again, a second piece's copy is.
TEST(StoredCurveFn, ChargedOncePerKeptCopy) {
    auto budget = std::make_shared<ImportBudget>();
    const size_t full = import_limits::MAX_CURVE_SAMPLES;
    auto curve = pitch_points_to_curve({{-40, -150, "io"}, {0, 0, "io"}}, NoteVibrato{}, 500, budget.get());
    ASSERT_TRUE(curve);
    const size_t n = curve->t.size();
    ASSERT_EQ(n, 109u);
    EXPECT_EQ(budget->curve_samples.left, full - n);

    ImportedNote one = note(0, 0.5, {syl({"k"}, "a")});
    one.pitch_curve = stored_curve_fn(*curve, 0.0, budget);
    auto out = build_engine_notes({one}, budget.get());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].pitch_curve);
    EXPECT_EQ(budget->curve_samples.left, full - n);

    ImportedNote two = note(1, 0.5, {syl({"k"}, "a"), syl({"t"}, "a")});
    two.pitch_curve = stored_curve_fn(*curve, 1.0, budget);
    auto pieces = build_engine_notes({two}, budget.get());
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_TRUE(pieces[0].pitch_curve && pieces[1].pitch_curve);
    EXPECT_EQ(budget->curve_samples.left, full - 2 * n);
    EXPECT_FALSE(budget_refusal(*budget));
}

TEST(ImportBudget, RefusalTexts) {
    ImportBudget notes;
    EXPECT_TRUE(notes.engine_notes.take(99'999));
    EXPECT_FALSE(notes.engine_notes.take(1'235));
    EXPECT_EQ(budget_refusal(notes), "the song has too many notes (101,234; at most 100,000)");
    ImportBudget curves;
    EXPECT_FALSE(curves.curve_samples.take(size_t{1} << 30));
    EXPECT_EQ(budget_refusal(curves),
              "the song's pitch curves have too many points (1,073,741,824; at most 16,777,216)");
    ImportBudget lyrics;
    EXPECT_FALSE(lyrics.lyric_bytes.take(size_t{100} << 20));
    EXPECT_EQ(budget_refusal(lyrics), "the song's lyrics are too long (104,857,600 bytes; at most 67,108,864)");
    EXPECT_EQ(with_source("a/b.ust", "text"), "a/b.ust: text");
    EXPECT_EQ(with_source("", "text"), "text");
}

}  // namespace
