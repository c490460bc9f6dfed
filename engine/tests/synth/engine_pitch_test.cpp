// The planned pitch line: note pitches, glides, drawn curves, offsets, overshoot.
#include "synth/engine_pitch.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

EngineNote note(double start, double dur, double pitch) {
    EngineNote n;
    n.start = start;
    n.dur = dur;
    n.pitch = pitch;
    n.vowel.push_back('a');
    return n;
}

VoiceProfile voice_with_portamento(double ms) {
    VoiceProfile v;
    v.portamento_ms = ms;
    return v;
}

// Two forward passes of a one-pole lag with one time constant (in points).
std::vector<double> two_lag_passes(std::vector<double> x, double points) {
    const double a = std::exp(-1.0 / points);
    for (int pass = 0; pass < 2; ++pass) {
        double y = x[0];
        for (double& v : x) {
            y = a * y + (1 - a) * v;
            v = y;
        }
    }
    return x;
}

TEST(PitchTrack, NoNotesAndEmptyAndCap) {
    const auto flat = compute_pitch_track({}, VoiceProfile{}, 100, 7);
    EXPECT_EQ(flat, std::vector<double>(7, 60.0));
    EXPECT_TRUE(compute_pitch_track({note(0, 1, 64)}, VoiceProfile{}, 100, 0).empty());
    EXPECT_EQ(compute_pitch_track({}, VoiceProfile{}, 2000, 1ull << 40).size(), MAX_PLAN_SAMPLES);
}

TEST(PitchTrack, OneNoteFillsBeyondItsEnd) {
    const auto p = compute_pitch_track({note(0, 1, 60)}, VoiceProfile{}, 100, 150);
    ASSERT_EQ(p.size(), 150u);
    for (double v : p) EXPECT_DOUBLE_EQ(v, 60.0);
}

TEST(PitchTrack, JumpSmoothedWithNoteTimeConstantTwice) {
    // portamento 100 ms: P = 0.04 s; tau = min(0.08 * 1, 0.04) = 0.04 s = 4 points.
    const auto p = compute_pitch_track({note(0, 1, 60), note(1, 1, 62)}, voice_with_portamento(100), 100, 200);
    std::vector<double> step(200, 60.0);
    for (size_t k = 100; k < 200; ++k) step[k] = 62.0;
    EXPECT_EQ(p, two_lag_passes(step, 4.0));
    EXPECT_GT(p[100], 60.0);
    EXPECT_LT(p[100], 61.0);
}

TEST(PitchTrack, GlideOutSetsTargetEarlyWithItsOwnConstant) {
    std::vector<EngineNote> notes{note(0, 1, 60), note(1, 1, 62)};
    notes[0].glide_out = 0.2;
    const auto p = compute_pitch_track(notes, voice_with_portamento(100), 100, 200);
    // Points 80..99 take 62 with tau 0.08 s (8 points); elsewhere 4 points.
    std::vector<double> target(200, 60.0);
    for (size_t k = 80; k < 200; ++k) target[k] = 62.0;
    std::vector<double> alpha(200, std::exp(-1.0 / 4.0));
    for (size_t k = 80; k < 100; ++k) alpha[k] = std::exp(-1.0 / 8.0);
    std::vector<double> expected = target;
    for (int pass = 0; pass < 2; ++pass) {
        double y = expected[0];
        for (size_t k = 0; k < 200; ++k) {
            y = alpha[k] * y + (1 - alpha[k]) * expected[k];
            expected[k] = y;
        }
    }
    EXPECT_EQ(p, expected);
    EXPECT_DOUBLE_EQ(p[79], 60.0);
}

TEST(PitchTrack, GapOfThirtyMillisecondsHoldsEarlierPitch) {
    std::vector<EngineNote> notes{note(0, 1, 60), note(1.03, 1, 62)};
    notes[0].glide_out = 0.2;  // not legato: no early glide
    notes[1].overshoot = 50;   // not legato: no overshoot
    const auto p = compute_pitch_track(notes, voice_with_portamento(100), 1000, 2100);
    for (size_t k = 0; k < 1030; ++k) EXPECT_DOUBLE_EQ(p[k], 60.0) << k;
    EXPECT_NEAR(p[2050], 62.0, 1e-9);
}

TEST(PitchTrack, OvershootBumpAfterLegatoInterval) {
    std::vector<EngineNote> notes{note(0, 1, 60), note(1, 1, 62)};
    notes[1].glide_in = 0.1;
    const auto plain = compute_pitch_track(notes, VoiceProfile{}, 1000, 2200);
    notes[1].overshoot = 50;
    const auto bumped = compute_pitch_track(notes, VoiceProfile{}, 1000, 2200);
    // From 1.1 s to 1.4 s, sin^2 with its peak of 0.5 semitones at 1.25 s.
    EXPECT_EQ(bumped[1099], plain[1099]);
    EXPECT_NEAR(bumped[1100] - plain[1100], 0.0, 1e-12);
    EXPECT_NEAR(bumped[1175] - plain[1175], 0.25, 1e-12);
    EXPECT_NEAR(bumped[1250] - plain[1250], 0.5, 1e-12);
    EXPECT_EQ(bumped[1400], plain[1400]);
    // Downward interval: the bump goes down.
    notes[1].pitch = 58;
    const auto down = compute_pitch_track(notes, VoiceProfile{}, 1000, 2200);
    notes[1].overshoot.reset();
    const auto down_plain = compute_pitch_track(notes, VoiceProfile{}, 1000, 2200);
    EXPECT_NEAR(down[1250] - down_plain[1250], -0.5, 1e-12);
}

TEST(PitchTrack, DrawnCurveReplacesThenLightSmoothing) {
    std::vector<EngineNote> notes{note(1, 1, 60)};
    notes[0].pitch_curve = Curve{{0, 0.5}, {-100, 0}};
    // Below 250 points per second the light smoothing is skipped: exact line.
    const auto coarse = compute_pitch_track(notes, VoiceProfile{}, 200, 500);
    EXPECT_EQ(coarse[200], 59.0);
    EXPECT_EQ(coarse[250], 59.5);
    EXPECT_EQ(coarse[299], 60.0 + (-100.0 + 0.495 / 0.5 * 100.0) / 100.0);
    EXPECT_EQ(coarse[300], 60.0);
    // At 1000 per second a 6 ms lag follows the line.
    const auto fine = compute_pitch_track(notes, VoiceProfile{}, 1000, 2500);
    EXPECT_NEAR(fine[1250], 59.5 - 2.0 * 0.012, 3e-3);  // 2 st/s, delayed 2 x 6 ms
    EXPECT_LT(fine[1000], 60.0);
}

TEST(PitchTrack, DeltaAddsAndShortValueListIsReadOverItsLength) {
    std::vector<EngineNote> notes{note(0, 1, 60)};
    notes[0].pitch_delta = Curve{{0.2, 0.6, 0.9}, {50, 50}};  // one value short: reads 0.2 .. 0.6
    const auto p = compute_pitch_track(notes, VoiceProfile{}, 200, 300);
    EXPECT_DOUBLE_EQ(p[39], 60.0);
    EXPECT_DOUBLE_EQ(p[40], 60.5);
    EXPECT_DOUBLE_EQ(p[119], 60.5);
    EXPECT_DOUBLE_EQ(p[120], 60.0);
    notes[0].pitch_delta = Curve{{0.2}, {}};  // no readable point: ignored
    EXPECT_EQ(compute_pitch_track(notes, VoiceProfile{}, 200, 300), std::vector<double>(300, 60.0));
}

}  // namespace

namespace {

// Notes in time order whose ranges meet are glided run by run; overlapping
// ranges take the point-by-point way. A copy of a note without a glide out,
// put right after it, overlaps it and changes nothing, so the two ways must
// give the same points for every phrase of the table.
TEST(PitchTrack, RunsAndPointsGiveTheSameGlide) {
    std::vector<std::vector<EngineNote>> table;
    table.push_back({note(0.2, 0.5, 60), note(0.7, 0.4, 64), note(1.3, 0.6, 57)});
    table.push_back({note(0.0, 0.5, 60), note(0.51, 0.5, 65), note(1.01, 0.3, 62)});
    table.back()[0].glide_out = 0.15;
    table.back()[1].glide_out = 0.6;  // longer than the note
    table.back()[1].glide_in = 0.03;
    table.push_back({note(0.3, 0.2, 70), note(0.6, 0.0, 50), note(0.6, 0.4, 55)});
    table.back()[0].glide_out = 0.1;  // the next note is 0.1 s away: no early glide
    table.push_back({note(0.5, 0.3, 60)});
    for (size_t row = 0; row < table.size(); ++row) {
        const std::vector<EngineNote>& notes = table[row];
        std::vector<EngineNote> doubled = notes;
        doubled.insert(doubled.end() - 1, notes[notes.size() - 1]);  // the last note twice
        doubled.back().glide_out.reset();
        for (double rate : {2000.0, 48000.0}) {
            const uint64_t points = static_cast<uint64_t>(2.5 * rate);
            const std::vector<double> runs = compute_pitch_track(notes, voice_with_portamento(80), rate, points);
            const std::vector<double> plain = compute_pitch_track(doubled, voice_with_portamento(80), rate, points);
            ASSERT_EQ(runs.size(), points);
            ASSERT_EQ(runs, plain) << "row " << row << " rate " << rate;
        }
    }
}

}  // namespace
