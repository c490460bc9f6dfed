// Imported songs: track records, imported notes to engine notes, pitch points.
#include "import/sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace {

// Pins how imported notes become engine notes and how pitch points and vibrato become sampled
// curves. The small builders here make syllables and notes by hand, and build_engine_notes turns
// them into pieces whose times, phonemes and curves are compared with worked values. The sampler
// is also compared bit for bit with a slower reference kept in this file. The last tests follow
// one ImportBudget through sampling and building, to see what is charged, when sampling is skipped
// and which refusal text results.
Syllable syl(std::vector<std::string> onset, std::string vowel, std::vector<std::string> coda = {}) {
    Syllable s;
    s.onset = std::move(onset);
    s.vowel = std::move(vowel);
    s.coda = std::move(coda);
    return s;
}

// An item is either a syllable or one of the markers Plus, Hold and Rest, which the builder
// resolves against the neighbouring notes. The lyric is passed along and does not decide the
// phonemes.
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
    // Two notes share the start 0.5, so the expected order a, b also shows that the sort is
    // stable. The lyrics must take the same permutation as the notes.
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
    // With fewer lyrics than notes there is no pairing to preserve: the notes are still sorted and
    // the lyrics are left as they were.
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
    // The second note starts 0.02 s after the first one ends. That counts as close, so it takes
    // the second syllable, and the small gap stays: the first note keeps its length of 1.0.
    auto close = build_engine_notes({note(0, 1, word), note(1.02, 1, {Plus{}}, "+")});
    ASSERT_EQ(close.size(), 2u);
    EXPECT_EQ(close[0].dur, 1.0);
    EXPECT_EQ(close[0].vowel, "AH");
    EXPECT_EQ(close[1].start, 1.02);
    EXPECT_EQ(close[1].vowel, "OW");
    EXPECT_EQ(close[1].lyric, "+");

    // A gap of 0.06 s is too wide. The plus note then sings nothing, and both syllables share the
    // first note in halves of 0.5 s.
    auto far = build_engine_notes({note(0, 1, word), note(1.06, 1, {Plus{}}, "+")});
    ASSERT_EQ(far.size(), 2u);
    EXPECT_EQ(far[0].dur, 0.5);
    EXPECT_EQ(far[1].start, 0.5);
    EXPECT_EQ(far[1].vowel, "OW");
}

TEST(BuildEngineNotes, LastPositionTakesRemainingSyllables) {
    auto out =
        build_engine_notes({note(0, 1, {syl({}, "a"), syl({"k"}, "a"), syl({"t"}, "a")}), note(1, 1, {Plus{}}, "+")});
    // Three syllables meet two notes. The first note takes one, and the last takes the two that
    // are left, splitting its second into halves at 1.0 and 1.5.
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
    // A held diphthong stays on its opening vowel AA and reaches AY on the last note of the hold.
    // The coda moves there too, so the consonant closes the syllable once, at its end.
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
    // Of four notes two are sung. The rest closes the first syllable with its coda, and the hold
    // after it has nothing left to prolong.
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
    // The vowel before is stretched from 1.0 to 1.2 so that no gap opens where the consonant-only
    // note was.
    EXPECT_DOUBLE_EQ(out[0].dur, 1.2);
    EXPECT_EQ(out[1].consonant, "s t");
    EXPECT_EQ(out[1].coda, "p");
    // Not close to a previous note: silent, but still joined.
    auto alone = build_engine_notes({note(1, 0.2, {syl({}, "-", {"s"})}), note(1.2, 1, {syl({"t"}, "AA")})});
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].consonant, "s t");
}

TEST(BuildEngineNotes, ConsonantOnlySyllableBecomesCodaOrAH) {
    // With no note after it, the lone consonant joins the coda of the close note before it, which
    // is lengthened by 0.2 s to cover it.
    auto coda = build_engine_notes({note(0, 1, {syl({"m"}, "a", {"n"})}), note(1, 0.2, {syl({}, "-", {"s"})})});
    ASSERT_EQ(coda.size(), 1u);
    EXPECT_DOUBLE_EQ(coda[0].dur, 1.2);
    EXPECT_EQ(coda[0].coda, "n s");
    // With no neighbour on either side, the consonant gets the vowel AH to be sung on and becomes
    // its coda.
    auto first = build_engine_notes({note(0, 1, {syl({}, "-", {"s"})})});
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].vowel, "AH");
    EXPECT_FALSE(first[0].consonant);
    EXPECT_EQ(first[0].coda, "s");
}

TEST(BuildEngineNotes, HoldFirstItemHalvesAndDurationFloor) {
    // The second note carries a hold and then a syllable. Its first half prolongs the vowel "a" of
    // the note before, and its second half starts the new syllable.
    auto out = build_engine_notes({note(0, 1, {syl({"k"}, "a")}), note(1, 1, {Hold{}, syl({"n"}, "o")})});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].start, 1.0);
    EXPECT_EQ(out[1].dur, 0.5);
    EXPECT_EQ(out[1].vowel, "a");
    EXPECT_EQ(out[2].start, 1.5);
    EXPECT_EQ(out[2].consonant, "n");

    // Zero, negative and NaN durations all end at the floor of 0.01 s, and the notes are kept.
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
    // The log is shared through a pointer because the provider is stored inside the note, away
    // from this scope, while the test still has to see the calls.
    auto calls = std::make_shared<std::vector<std::pair<double, double>>>();
    ImportedNote n = note(0, 1, {syl({}, "a"), syl({}, "i")});
    n.pitch_curve = make_curve_fn([calls](double a, double b) -> std::optional<Curve> {
        calls->push_back({a, b});
        return Curve{{0.0}, {std::numeric_limits<double>::infinity()}};
    });
    auto out = build_engine_notes({n});
    ASSERT_EQ(out.size(), 2u);
    // The provider is asked once per piece, in order, with the start and end of that piece in song
    // time and not relative to the note.
    EXPECT_EQ(*calls, (std::vector<std::pair<double, double>>{{0, 0.5}, {0.5, 1.0}}));
    ASSERT_TRUE(out[0].pitch_curve);
    EXPECT_EQ(out[0].pitch_curve->c[0], 0.0);  // a non-finite value never leaves the builder
    // A note that comes with a curve of its own loses the automatic vibrato, even when the curve's
    // values had to be replaced.
    EXPECT_FALSE(out[0].vibrato);
}

TEST(BuildEngineNotes, BoundsOfDamagedInput) {
    const double inf = std::numeric_limits<double>::infinity();
    ImportedNote bad_pitch = note(0, 1, {syl({}, "a")});
    bad_pitch.pitch = inf;
    bad_pitch.velocity = std::nan("");
    auto out = build_engine_notes({note(std::nan(""), 1, {syl({}, "a")}), note(1e300, 1, {syl({}, "a")}), bad_pitch,
                                   note(100, 1e300, {syl({}, "o")})});
    // The notes starting at NaN and at 1e300 are dropped. The other two stay: one has its pitch
    // and velocity replaced by 60 and 1, the other is shortened to end at the song limit.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].pitch, 60.0);
    EXPECT_EQ(out[0].velocity, 1.0);
    EXPECT_DOUBLE_EQ(out[1].start + out[1].dur, import_limits::MAX_SONG_SECONDS);

    ImportBudget budget;
    // Three syllables meet an allowance of two, so the builder stops after two pieces. It returns
    // them without an error, so callers must ask budget_refusal whether the song was cut.
    budget.engine_notes.left = 2;
    auto capped = build_engine_notes({note(0, 1, {syl({}, "a"), syl({}, "i"), syl({}, "u")})}, &budget);
    EXPECT_EQ(capped.size(), 2u);
}

// --- pitch points

TEST(PitchPoints, NothingGivesNoCurve) { EXPECT_FALSE(pitch_points_to_curve({}, NoteVibrato{}, 1000)); }

TEST(PitchPoints, VibratoOnlyWorkedValues) {
    // The values are length, period, depth, fade in, fade out, shift and drift. Half of 1,000 ms
    // gives a vibrato from 500 ms on, with a fade-in of 50 ms. Sample 105 lies at 525 ms, 25 ms
    // in: the fade is 0.5 and the phase 25/200 of a turn, so the value is 30 * 0.5 * sin(pi/4),
    // about 10.6.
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
    // The lone point at 100 ms is extended with its own value back to 0 and on to 400 ms, which
    // gives 81 samples at 5 ms.
    auto c = pitch_points_to_curve({{100, -200, "l"}}, NoteVibrato{}, 400);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->t.size(), 81u);
    for (double v : c->c) EXPECT_EQ(v, -200.0);
}

TEST(PitchPoints, BendBeforeTheNote) {
    auto c = pitch_points_to_curve({{-40, -300, "io"}, {0, 0, "io"}}, NoteVibrato{}, 500);
    ASSERT_TRUE(c);
    // From -40 to 500 ms there are 108 steps and so 109 samples. Sample 4 lies at -20 ms, halfway
    // through the bend, and sample 8 at the start of the note.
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
    // The shape is read from the point that starts a segment. The names "s", "" and "ll" get the
    // same cosine curve as "io". At the middle "i" gives 1 - cos(pi/4) and "o" gives sin(pi/4),
    // each times 100.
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
    // Of two points at the same time the later one wins from that time on, so the sample at 50 ms
    // is already 90.
    EXPECT_EQ(step->c[10], 90.0);
    auto sorted = pitch_points_to_curve({{200, 100, "l"}, {0, 0, "l"}}, NoteVibrato{}, 100);
    ASSERT_TRUE(sorted);
    EXPECT_EQ(sorted->t.size(), 41u);  // reaches past the note's end, no end point added
    EXPECT_NEAR(sorted->c[20], 50.0, 1e-9);
    // A period of zero would mean a division by zero, so periods below 1 ms count as 1 ms, and
    // both settings must give the same curve.
    NoteVibrato zero_period{100, 0, 10, 0, 0, 25, 0};
    NoteVibrato one_period{100, 1, 10, 0, 0, 25, 0};
    EXPECT_EQ(pitch_points_to_curve({}, zero_period, 100)->c, pitch_points_to_curve({}, one_period, 100)->c);
}

TEST(PitchPoints, HugeSpanMakesNoCurve) {
    EXPECT_FALSE(pitch_points_to_curve({{0, 0, "l"}, {1e300, 0, "l"}}, NoteVibrato{}, 100));
    ImportBudget budget;
    // The first curve needs 21 samples and does not fit into 10; the second needs 9 and does. This
    // also shows that a refused request leaves the remaining allowance untouched.
    budget.curve_samples.left = 10;
    EXPECT_FALSE(pitch_points_to_curve({{0, 0, "l"}}, NoteVibrato{}, 100, &budget));
    EXPECT_TRUE(pitch_points_to_curve({{0, 0, "l"}}, NoteVibrato{}, 40, &budget));
}

// The sampler as it was before it read shapes once and walked the segments
// forward; the faster one must give the same bits.
std::optional<Curve> former_pitch_points_to_curve(const std::vector<PitchPoint>& points, const NoteVibrato& vibrato,
                                                  double duration_ms) {
    constexpr double STEP_MS = 5.0;
    if (points.empty() && vibrato.length == 0) return std::nullopt;
    std::vector<PitchPoint> pts = points;
    // With vibrato alone the base line is a flat zero, which keeps the sampling below the same for
    // both kinds of input.
    if (pts.empty()) pts.push_back({0.0, 0.0, "io"});
    // The sort is stable so that points at equal times keep their order, which decides the value
    // after a step. A plain less-than is no valid ordering once a time is NaN, so a total order is
    // used.
    std::stable_sort(pts.begin(), pts.end(),
                     [](const PitchPoint& a, const PitchPoint& b) { return numeric::total_order_less(a.x, b.x); });
    // The curve has to cover the note from its start, so a late first point is held backwards to
    // 0. Points before the note are left where they are.
    if (pts.front().x > 0) pts.insert(pts.begin(), PitchPoint{0.0, pts.front().y, "io"});
    if (duration_ms > pts.back().x) pts.push_back(PitchPoint{duration_ms, pts.back().y, "io"});
    const double first_x = pts.front().x;
    // Half a step is added so that an end point lying on the grid is sampled despite rounding:
    // from -40 to 500 ms that is 542.5 / 5 = 108.5, rounded up to 109.
    const double count = std::ceil((pts.back().x + STEP_MS / 2 - first_x) / STEP_MS);
    // A NaN count fails the comparison and gives zero samples, which yields an empty curve and not
    // a missing one.
    const size_t n = count > 0 ? numeric::saturate_cast<size_t>(count) : 0;
    if (n > import_limits::MAX_CURVE_SAMPLES) return std::nullopt;
    // The sum and difference round, so the step may differ from 5.0 in its last bits. Using
    // STEP_MS directly would shift sample times and break the bit comparison.
    const double step = (first_x + STEP_MS) - first_x;
    std::vector<double> xs;
    for (const PitchPoint& p : pts) xs.push_back(p.x);
    const bool vib_on = vibrato.length > 0;
    const double vib_len = duration_ms * vibrato.length / 100.0;
    // The vibrato occupies the tail of the note: its length is a percentage of the duration,
    // counted back from the end.
    const double vib_start = duration_ms - vib_len;
    const double in_ms = vib_len * vibrato.in / 100.0;
    const double out_ms = vib_len * vibrato.out / 100.0;
    // fmax also returns 1.0 when the period is NaN.
    const double period = std::fmax(vibrato.period, 1.0);
    Curve curve;
    for (size_t j = 0; j < n; ++j) {
        const double tau = first_x + static_cast<double>(j) * step;
        double base;
        // A single point can remain when nothing was added on either side. It needs its own branch
        // because the segment lookup below takes size() - 2, which would wrap around.
        if (pts.size() == 1) {
            base = pts[0].y;
        } else {
            // Finds the last point at or before tau. For times 0, 50, 50, 100 and tau 50, below is
            // 3 and i is 2, the second of the equal points. The limit of size() - 2 keeps a
            // following point available at the end.
            size_t below = static_cast<size_t>(std::upper_bound(xs.begin(), xs.end(), tau) - xs.begin());
            size_t i = below == 0 ? 0 : std::min(below - 1, pts.size() - 2);
            const PitchPoint& p0 = pts[i];
            const PitchPoint& p1 = pts[i + 1];
            double u = 1.0;
            // For points at equal times u stays 1.0, which avoids a division by zero and selects
            // the later value.
            if (p1.x > p0.x) u = std::clamp((tau - p0.x) / (p1.x - p0.x), 0.0, 1.0);
            double w;
            if (p0.shape == "l")
                w = u;
            else if (p0.shape == "i")
                w = 1.0 - std::cos(u * std::numbers::pi / 2.0);
            else if (p0.shape == "o")
                w = std::sin(u * std::numbers::pi / 2.0);
            else
                w = 0.5 - 0.5 * std::cos(u * std::numbers::pi);
            base = p0.y + (p1.y - p0.y) * w;
        }
        double vib = 0.0;
        if (vib_on && vib_start <= tau && tau <= duration_ms) {
            const double p = tau - vib_start;
            double e = 1.0;
            // Each fade is applied only when it has a length, which avoids dividing by zero. Where
            // the two overlap, the lower value counts.
            if (in_ms > 0) e = std::clamp(p / in_ms, 0.0, 1.0);
            if (out_ms > 0) e = std::min(e, std::clamp((duration_ms - tau) / out_ms, 0.0, 1.0));
            // Drift sits inside the factor, so it is a share of the depth and fades in and out
            // together with the wave.
            vib = (std::sin(2.0 * std::numbers::pi * (p / period + vibrato.shift / 100.0)) + vibrato.drift / 100.0) *
                  vibrato.depth * e;
        }
        curve.t.push_back(tau / 1000.0);
        curve.c.push_back(base + vib);
    }
    return curve;
}

// Bit for bit, NaN in the same places.
void expect_same_curve(const std::optional<Curve>& got, const std::optional<Curve>& want, const std::string& what) {
    ASSERT_EQ(got.has_value(), want.has_value()) << what;
    if (!got) return;
    // The sizes are asserted first, so the loop below cannot index past the shorter curve.
    ASSERT_EQ(got->t.size(), want->t.size()) << what;
    ASSERT_EQ(got->c.size(), want->c.size()) << what;
    for (size_t i = 0; i < got->t.size(); ++i) {
        // Comparing bits makes equal NaNs match and tells -0.0 from 0.0; a comparison of doubles
        // would do neither.
        ASSERT_EQ(std::bit_cast<uint64_t>(got->t[i]), std::bit_cast<uint64_t>(want->t[i])) << what << " t " << i;
        ASSERT_EQ(std::bit_cast<uint64_t>(got->c[i]), std::bit_cast<uint64_t>(want->c[i])) << what << " c " << i;
    }
}

TEST(PitchPoints, SameBitsAsTheFormerSampler) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::vector<PitchPoint> points;
        NoteVibrato vibrato;
        double duration_ms;
    };
    const NoteVibrato none{};
    const NoteVibrato vib{65, 180, 35, 20, 20, 10, 5};
    const Case cases[] = {
        // The benchmark song's notes (.ust and .ustx).
        {{{-20, -100, "io"}, {20, 0, "io"}, {80, 50, "l"}}, none, 250},
        {{{-20, -100, "io"}, {20, 0, "io"}, {80, 50, "l"}}, vib, 250},
        {{{-25, -50, "io"}, {25, 0, "l"}}, NoteVibrato{30, 175, 25, 10, 10, 0, 0}, 250},
        {{}, vib, 1000},
        {{{0, 0, "i"}, {30, 40, "o"}, {60, -40, "s"}, {90, 0, "l"}, {120, 5, ""}}, vib, 200},
        // Equal times, a point after the end, unsorted points.
        {{{0, 0, "l"}, {50, 10, "l"}, {50, 90, "i"}, {100, 90, "l"}}, none, 100},
        {{{200, 100, "o"}, {0, 0, "i"}, {-10, 3, "io"}}, vib, 100},
        {{{-0.0, 1, "l"}, {0.0, 2, "o"}, {0.0, 3, "i"}, {7.5, 4, "l"}}, none, 30},
        // Damaged values: NaN and infinite times and values take the search path.
        {{{nan, 10, "l"}, {0, 0, "i"}, {40, 20, "o"}}, none, 60},
        {{{-nan, 10, "l"}, {0, 0, "i"}, {40, 20, "o"}}, vib, 60},
        {{{0, nan, "l"}, {20, inf, "io"}, {40, -inf, "o"}}, none, 60},
        {{{-inf, 0, "l"}, {10, 5, "l"}}, none, 60},
        {{{0, 0, "l"}, {10, 5, "l"}}, NoteVibrato{nan, 180, 35, 20, 20, 0, 0}, 60},
        {{{1e15, 0, "l"}, {1e15 + 20, 5, "i"}}, none, 60},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        expect_same_curve(pitch_points_to_curve(c.points, c.vibrato, c.duration_ms),
                          former_pitch_points_to_curve(c.points, c.vibrato, c.duration_ms),
                          "case " + std::to_string(k));
    }
    // Random point sets: times on a coarse grid (so equal times occur), every shape.
    std::mt19937_64 rng(20);
    // The last name is not a known shape, so the fallback curve is drawn at random along with the
    // named ones.
    const char* shapes[] = {"l", "i", "o", "io", "x"};
    for (int k = 0; k < 2000; ++k) {
        // Between zero and five points, so empty sets occur too. Times run from -50 to 147.5 ms in
        // steps of 2.5, half the sampling step, so points fall both on samples and between them.
        std::vector<PitchPoint> pts(rng() % 6);
        for (PitchPoint& p : pts)
            p = {static_cast<double>(static_cast<int>(rng() % 80) - 20) * 2.5,
                 static_cast<double>(static_cast<int>(rng() % 400) - 200), shapes[rng() % 5]};
        // One round in three has vibrato. Its length is drawn from 0 to 99, so the border case of
        // zero length can come up here as well.
        NoteVibrato v = k % 3 ? none : NoteVibrato{static_cast<double>(rng() % 100), 120, 30, 10, 30, 5, 2};
        const double duration = 20.0 + static_cast<double>(rng() % 300);
        expect_same_curve(pitch_points_to_curve(pts, v, duration), former_pitch_points_to_curve(pts, v, duration),
                          "random " + std::to_string(k));
    }
}

TEST(StoredCurveFn, TimesRelativeToSpanStart) {
    Curve c{{-0.04, 0.0, 0.005}, {1, 2, 3}};
    // The stored times count from 2.0. A span that starts there gets them back unchanged, and one
    // that starts at 2.1 gets them 0.1 lower. The span's end does not trim the points.
    CurveFn fn = stored_curve_fn(c, 2.0);
    auto same = (*fn)(2.0, 99.0);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->c, c.c);
    for (size_t i = 0; i < c.t.size(); ++i) EXPECT_NEAR(same->t[i], c.t[i], 1e-12);
    auto later = (*fn)(2.1, 2.2);
    for (size_t i = 0; i < c.t.size(); ++i) EXPECT_NEAR(later->t[i], c.t[i] - 0.1, 1e-12);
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
    // Making the curve has already paid for its 109 samples, so the single copy handed to this
    // note leaves the allowance as it was.
    EXPECT_EQ(budget->curve_samples.left, full - n);

    ImportedNote two = note(1, 0.5, {syl({"k"}, "a"), syl({"t"}, "a")});
    two.pitch_curve = stored_curve_fn(*curve, 1.0, budget);
    auto pieces = build_engine_notes({two}, budget.get());
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_TRUE(pieces[0].pitch_curve && pieces[1].pitch_curve);
    // The first piece uses the copy that was paid for when the curve was made, and the second
    // piece pays another 109, so 218 samples are gone in total.
    EXPECT_EQ(budget->curve_samples.left, full - 2 * n);
    EXPECT_FALSE(budget_refusal(*budget));
}

// A track whose priced curves the budget cannot pay for is refused before any
// curve is sampled, with the same refusal as sampling piece by piece gives;
// one that fits samples every piece.
TEST(BuildEngineNotes, PricedCurvesOverTheBudgetAreNotSampled) {
    struct Case {
        const char* what;
        double dur;
        bool priced;
        size_t calls;  // calls of the provider
        std::optional<std::string> refusal;
    };
    // The day-long note splits into three pieces of 28,800 s. Each needs 5,760,001 samples, which
    // makes 17,280,003; the first two would fit, the third would not.
    const std::string over = "the song's pitch curves have too many points (17,280,003; at most 16,777,216)";
    const Case cases[] = {
        {"over the budget, priced", 86400, true, 0, over},
        {"over the budget, not priced", 86400, false, 3, over},
        {"within the budget, priced", 1, true, 3, std::nullopt},
    };
    for (const Case& c : cases) {
        auto budget = std::make_shared<ImportBudget>();
        auto calls = std::make_shared<size_t>(0);
        auto sample = [calls, budget](double a, double b) -> std::optional<Curve> {
            ++*calls;
            return sample_span(a, b, true, budget.get(), [](double) { return 1.0; });
        };
        // Left empty for the case without a price. The builder then cannot know the cost
        // beforehand and has to call the provider for each piece.
        std::function<size_t(double, double)> price;
        if (c.priced) price = [](double a, double b) { return span_samples(a, b); };
        ImportedNote n = note(0, c.dur, {syl({}, "a"), syl({}, "i"), syl({}, "u")});
        n.pitch_curve = make_curve_fn(sample, price);
        auto out = build_engine_notes({n}, budget.get());
        // The notes come back even when the budget is exceeded; the refusal is a separate question
        // put to the budget afterwards.
        ASSERT_EQ(out.size(), 3u) << c.what;
        EXPECT_EQ(*calls, c.calls) << c.what;
        EXPECT_EQ(budget_refusal(*budget), c.refusal) << c.what;
        if (!c.refusal) {
            for (const EngineNote& e : out) EXPECT_TRUE(e.pitch_curve) << c.what;
        }
    }
}

TEST(ImportBudget, RefusalTexts) {
    ImportBudget notes;
    EXPECT_TRUE(notes.engine_notes.take(99'999));
    // The refused request still counts in the text: 99,999 and 1,235 make the 101,234 notes that
    // the song asked for.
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
    // Without a source name the text stands alone, with no stray colon in front.
    EXPECT_EQ(with_source("", "text"), "text");
}

}  // namespace
