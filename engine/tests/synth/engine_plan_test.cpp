// The render planner: set-up, note and consonant tracks, devoicing, the
// refinements only the tube renderer's flags reach, vibrato controls, voice
// source, excitation, and the repair of hostile requests.
#include "synth/engine_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/numeric.h"
#include "synth/engine_formant.h"
#include "synth/engine_ops.h"
#include "synth/engine_plan_trace.h"
#include "synth/fastmath.h"
#include "synth/synth_test_support.h"
#include "synth/tube.h"

namespace {

using synth_test::sung;

constexpr double RATE = 48000;

RenderPlan plan_with(uint16_t flags, const std::vector<EngineNote>& notes, const VoiceProfile& voice, PlanTrace& trace,
                     const AutoCurves* lanes = nullptr, uint64_t seed = 1) {
    ScopedRenderFlags scope(flags);
    return plan_render_traced(notes, voice, RATE, seed, 0.35, lanes, trace);
}

TEST(PlanSetup, LengthOfOneNote) {
    PlanTrace trace;
    const RenderPlan plan = plan_with(0, {sung(0.3, 1.0, 60, "a")}, VoiceProfile{}, trace);
    EXPECT_EQ(plan.len, 82080u);  // ((1.3 + 0.06) + 0.35) s at 48000
    EXPECT_EQ(plan.source.size(), 82080u);
    EXPECT_EQ(plan.note_onsets, (std::vector<double>{0.3}));
    for (const auto* track : {&plan.amp_env, &plan.voicing, &plan.f0_hz, &plan.loudness_gain, &plan.formant_scale,
                              &plan.glottal_phase, &plan.rd_track, &plan.nasal_weight, &plan.log_formants[2]})
        EXPECT_EQ(track->size(), 82080u);
    EXPECT_EQ(plan.voiced.size(), 82080u);
}

TEST(PlanSetup, SortsStablyByStart) {
    PlanTrace trace;
    const RenderPlan plan = plan_with(0, {sung(1.0, 0.2, 60, "i"), sung(0.2, 0.2, 61, "a"), sung(1.0, 0.2, 62, "o")},
                                      VoiceProfile{}, trace);
    ASSERT_EQ(plan.notes.size(), 3u);
    EXPECT_EQ(plan.notes[0].vowel, "a");
    EXPECT_EQ(plan.notes[1].vowel, "i");  // equal starts keep their input order
    EXPECT_EQ(plan.notes[2].vowel, "o");
}

TEST(PlanSetup, GroupsOnlyWithFlags) {
    const std::vector<EngineNote> close{sung(0.3, 0.5, 60, "a"), sung(1.1, 0.5, 62, "a")};  // 0.3 s apart
    const std::vector<EngineNote> apart{sung(0.3, 0.5, 60, "a"), sung(1.2, 0.5, 62, "a")};  // 0.4 s apart
    PlanTrace trace;
    plan_with(0, close, VoiceProfile{}, trace);
    EXPECT_TRUE(trace.note_groups.empty());
    plan_with(DEFAULT_RENDER_FLAGS, close, VoiceProfile{}, trace);
    EXPECT_EQ(trace.note_groups, (std::vector<std::pair<size_t, size_t>>{{0, 1}}));
    plan_with(DEFAULT_RENDER_FLAGS, apart, VoiceProfile{}, trace);
    EXPECT_EQ(trace.note_groups, (std::vector<std::pair<size_t, size_t>>{{0, 0}, {1, 1}}));
}

TEST(PlanSetup, FormantFlagsLeavePitchAndWobbleGeneratorAlone) {
    const std::vector<EngineNote> notes{sung(0.3, 1.0, 60, "a"), sung(1.3, 1.0, 64, "a")};
    PlanTrace trace;
    const uint64_t seed = 42;
    plan_with(0, notes, VoiceProfile{}, trace, nullptr, seed);
    EXPECT_EQ(trace.pitch_track_shaped, trace.pitch_track_raw);
    // The pitch line of the notes: 60 up to the second note, then the step
    // of 4 glided by two one-pole passes with tau = min(0.08 x 1 s, P).
    const auto& raw = trace.pitch_track_raw;
    ASSERT_EQ(raw.size(), 130080u);
    for (size_t k = 0; k < 62400; ++k) ASSERT_EQ(raw[k], 60.0) << k;
    const double tau = std::min(0.08, VoiceProfile{}.clamped().portamento_ms / 1000.0 / 2.5);
    const double a = std::exp(-1.0 / (tau * RATE));
    double y1 = 60, y2 = 60;
    for (size_t k = 62400; k < 62400 + 4800; ++k) {
        y1 = a * y1 + (1 - a) * 64.0;
        y2 = a * y2 + (1 - a) * y1;
        ASSERT_NEAR(raw[k], y2, 1e-9) << k;
    }
    EXPECT_NEAR(raw[120000], 64.0, 1e-9);
    EXPECT_EQ(trace.wobble_rng_after, NoiseRng::seeded(seed ^ 0x5EA1155700000001ull));
    EXPECT_EQ(trace.vib_depth_wobble, 0.12);
    EXPECT_EQ(trace.vib_rate_wobble, 0.06);
    plan_with(DEFAULT_RENDER_FLAGS, notes, VoiceProfile{}, trace, nullptr, seed);
    EXPECT_NE(trace.pitch_track_shaped, trace.pitch_track_raw);
    EXPECT_NE(trace.wobble_rng_after, NoiseRng::seeded(seed ^ 0x5EA1155700000001ull));
    EXPECT_DOUBLE_EQ(trace.vib_depth_wobble, 0.25);  // 0.12 + 0.13 x organic_cap 1
    EXPECT_DOUBLE_EQ(trace.vib_rate_wobble, 0.11);
}

TEST(PlanNoteTracks, DiphthongNasalAndRest) {
    PlanTrace trace;
    const RenderPlan plan = plan_with(0, {sung(0.0, 1.0, 60, "AY"), sung(1.5, 0.5, 60, "N"), sung(2.5, 0.5, 60, "ay")},
                                      VoiceProfile{}, trace);
    const auto aa = *vowel_formant_targets("AA");
    const auto iy = *vowel_formant_targets("IY");
    const auto& f2 = trace.vowel_log_formants[1];
    EXPECT_EQ(f2[0], std::log(aa[1]));
    EXPECT_EQ(f2[21599], std::log(aa[1]));
    EXPECT_EQ(f2[21600], std::log(iy[1]));  // 0.45 of the note
    // Through the rest the vowel region runs on to the next onset.
    EXPECT_EQ(f2[60000], std::log(iy[1]));
    EXPECT_EQ(trace.note_start_track[60000], 0.0);  // hold fill of the earlier note
    const auto n = *vowel_formant_targets("N");
    EXPECT_EQ(f2[72000], std::log(n[1]));
    EXPECT_EQ(plan.nasal_weight[72000], 1.0);
    EXPECT_NEAR(plan.voicing[80000], 0.32, 1e-12);
    EXPECT_NEAR(plan.voicing[40000], 1.0, 1e-12);
    EXPECT_EQ(plan.nasal_weight[40000], 0.0);
    // Lower-case "ay" is not a diphthong and has no targets: the defaults.
    EXPECT_EQ(f2[130000], std::log(1250.0));
    EXPECT_EQ(f2[140000], 7.1308988302963465);
    EXPECT_EQ(trace.vowel_log_formants[0][140000], 6.620073206530356);
    EXPECT_EQ(trace.vowel_log_formants[2][140000], 7.824046010856292);
    // No consonant events: no locus weight.
    for (double w : trace.locus_weight) ASSERT_EQ(w, 0.0);
}

// The vowel tracks are the notes' vowel ranges painted in note order (a
// later note over an earlier one) and held across what none covers, also
// when a later note's consonant begins before an earlier onset or a
// diphthong's second vowel begins before its note (negative length).
TEST(PlanNoteTracks, VowelRangesPaintInNoteOrderThenHold) {
    const std::vector<std::vector<EngineNote>> table{
        {sung(0.2, 0.4, 60, "AY", "s"), sung(0.6, 0.5, 62, "a", "k"), sung(1.2, 0.3, 64, "OW")},
        {sung(0.5, 0.3, 60, "a"), sung(0.6, 0.3, 62, "AY"), sung(0.61, 0.4, 64, "OY", "s"), sung(1.2, 0.3, 65, "AW")},
        {sung(0.5, 0.3, 60, "a"), sung(0.9, -0.5, 62, "i"), sung(0.95, 0.3, 64, "a", "s")},  // onset 0.865 < 0.9
        {sung(0.5, 0.3, 60, "a"), sung(0.9, -0.1, 62, "AY"), sung(1.0, 0.4, 64, "EY", "t")},
        {sung(0.5, 0.3, 60, "i"), sung(0.9, -0.2, 62, "OW", "s")},
    };
    auto log_targets = [](const char* vowel) {
        const std::array<double, 3> f = vowel_formant_targets(vowel).value_or(std::array<double, 3>{750, 1250, 2500});
        return std::array<double, 3>{fastmath::log(f[0]), fastmath::log(f[1]), fastmath::log(f[2])};
    };
    for (size_t row = 0; row < table.size(); ++row) {
        PlanTrace trace;
        const RenderPlan plan = plan_with(0, table[row], VoiceProfile{}, trace);
        const size_t len = plan.len;
        auto idx = [len](double t) { return numeric::sample_index(t, RATE, len); };
        std::array<std::vector<double>, 3> expected;
        for (auto& t : expected) t.assign(len, std::nan(""));
        const auto& notes = plan.notes;
        for (size_t i = 0; i < notes.size(); ++i) {
            const size_t r0 = idx(plan.note_onsets[i]);
            const size_t r1 = i + 1 < notes.size() ? idx(plan.note_onsets[i + 1]) : idx(notes[i].start + notes[i].dur);
            const auto first = log_targets(notes[i].vowel.c_str());
            for (int f = 0; f < 3; ++f)
                for (size_t k = r0; k < r1; ++k) expected[f][k] = first[f];
            const std::string& v = notes[i].vowel;
            const char* second = v == "AY" || v == "EY" || v == "OY" ? "IY" : (v == "OW" || v == "AW" ? "UW" : nullptr);
            if (!second) continue;
            const auto next = log_targets(second);
            for (int f = 0; f < 3; ++f)
                for (size_t k = idx(notes[i].start + 0.45 * notes[i].dur); k < r1; ++k) expected[f][k] = next[f];
        }
        for (auto& t : expected) hold_fill(t, 0.0);
        for (int f = 0; f < 3; ++f)
            for (size_t k = 0; k < len; ++k)
                ASSERT_EQ(trace.vowel_log_formants[f][k], expected[f][k]) << "row " << row << " sample " << k;
    }
}

TEST(PlanDevoicing, MarkTable) {
    auto with = [](double start, double dur, const char* consonant, const char* vowel) {
        EngineNote n = sung(start, dur, 60, vowel);
        if (consonant) n.consonant = consonant;
        return n;
    };
    struct Case {
        const char* what;
        std::vector<EngineNote> notes;
        double devoicing;
        std::vector<bool> expected;
    };
    const Case cases[] = {
        {"last su 0.12", {with(0, 0.12, "s", "u")}, 0.5, {true}},
        {"last su 0.13", {with(0, 0.13, "s", "u")}, 0.5, {false}},
        {"ki 0.03 before t", {with(0, 0.03, "k", "i"), with(0.08, 0.3, "t", "a")}, 0.5, {true, false}},
        {"ki 0.05 before t", {with(0, 0.05, "k", "i"), with(0.10, 0.3, "t", "a")}, 0.5, {false, false}},
        {"ki 0.03 before m", {with(0, 0.03, "k", "i"), with(0.08, 0.3, "m", "a")}, 0.5, {false, false}},
        {"ki before a bare vowel", {with(0, 0.03, "k", "i"), with(0.08, 0.3, nullptr, "a")}, 0.5, {false, false}},
        {"long gap", {with(0, 0.1, "sh", "i"), with(0.5, 0.3, "m", "a")}, 0.5, {true, false}},
        {"voiced consonant", {with(0, 0.1, "z", "u")}, 0.5, {false}},
        {"last consonant counts", {with(0, 0.1, "s m", "u")}, 0.5, {false}},
        {"upper-case vowel", {with(0, 0.1, "s", "U")}, 0.5, {false}},
        {"devoicing 0", {with(0, 0.01, "s", "u")}, 0.0, {false}},
    };
    for (const Case& c : cases) EXPECT_EQ(mark_devoiced_notes(c.notes, c.devoicing), c.expected) << c.what;
    std::vector<EngineNote> own{with(0, 0.5, nullptr, "a")};
    own[0].devoiced = true;
    EXPECT_EQ(mark_devoiced_notes(own, 0.0), (std::vector<bool>{true}));
}

TEST(PlanDevoicing, DevoicedNoteHasMurmurAndNoVoice) {
    std::vector<EngineNote> notes{sung(0.3, 0.5, 60, "a")};
    notes[0].devoiced = true;
    PlanTrace trace;
    const RenderPlan plan = plan_with(0, notes, VoiceProfile{}, trace);
    EXPECT_NEAR(plan.voicing[26400], 0.0, 1e-9);
    EXPECT_NEAR(trace.murmur_weight[26400], 0.4, 1e-9);
    EXPECT_NEAR(trace.murmur_weight[100], 0.0, 1e-9);
    PlanTrace plain_trace;
    const RenderPlan plain = plan_with(0, {sung(0.3, 0.5, 60, "a")}, VoiceProfile{}, plain_trace);
    for (double m : plain_trace.murmur_weight) ASSERT_EQ(m, 0.0);
    EXPECT_NE(plan.source, plain.source);
}

// The refinements that only the tube renderer's flags reach, with organic 0.7
// (amount 1): notes of 0.5 s get no drift, so the shaping shows exactly.
TEST(PlanTubeFlags, ScoopBumpFallBreathAndRd) {
    VoiceProfile voice;  // organic 0.7, portamento 60 ms, release 60 ms
    const std::vector<EngineNote> notes{sung(0.5, 0.5, 60, "a"), sung(1.0, 0.5, 64, "a")};
    PlanTrace trace;
    plan_with(DEFAULT_RENDER_FLAGS, notes, voice, trace);
    auto shaped = [&](double t) {
        const size_t k = static_cast<size_t>(std::nearbyint(t * RATE));
        return trace.pitch_track_shaped[k] - trace.pitch_track_raw[k];
    };
    // Scoop: 0.3 semitones low at the group's first start, 0.3 / e after 60 ms.
    EXPECT_NEAR(shaped(0.5), -0.3, 1e-12);
    EXPECT_NEAR(shaped(0.56), -0.3 * std::exp(-1.0), 1e-12);
    EXPECT_NEAR(shaped(0.85), 0.0, 1e-12);
    // Legato leap of 4: glide = min(0.04, 0.024) x 2.5 = 0.06 s; bump 1.06 .. 1.24 s, +0.15 at 1.15 s.
    EXPECT_NEAR(shaped(1.15), 0.15, 1e-12);
    EXPECT_NEAR(shaped(1.06), 0.0, 1e-12);
    EXPECT_NEAR(shaped(1.105), 0.15 * 0.5, 1e-12);
    // Release fall of the run's last note: L = 0.15 s, 0.3 low at the end and through the release.
    EXPECT_NEAR(shaped(1.425), -0.3 * (0.5 * 0.5), 1e-12);
    EXPECT_NEAR(shaped(1.5), -0.3, 1e-12);
    EXPECT_NEAR(shaped(1.55), -0.3, 1e-12);
    EXPECT_NEAR(shaped(1.57), 0.0, 1e-12);
    // Onset breath around the group onset: 0 at -60 ms, 0.35 at the onset, falling to 0 at +100 ms.
    auto breath = [&](double t) { return trace.onset_breath[static_cast<size_t>(std::nearbyint(t * RATE))]; };
    EXPECT_EQ(breath(0.44), 0.0);
    EXPECT_NEAR(breath(0.47), 0.35 * 0.5, 1e-12);
    EXPECT_NEAR(breath(0.5), 0.35, 1e-12);
    EXPECT_NEAR(breath(0.55), 0.35 * 0.5, 1e-12);
    EXPECT_EQ(breath(0.6), 0.0);
    // Soft onset: rd offset gains 0.5 at the first start, fading over 150 ms
    // (compared with the same flags without the onset and release shaping).
    PlanTrace without;
    plan_with(DEFAULT_RENDER_FLAGS & ~RENDER_ONSET_RELEASE, notes, voice, without);
    auto rd_gain = [&](double t) {
        const size_t k = static_cast<size_t>(std::nearbyint(t * RATE));
        return trace.rd_offset[k] - without.rd_offset[k];
    };
    EXPECT_NEAR(rd_gain(0.5), 0.5, 1e-12);
    EXPECT_NEAR(rd_gain(0.575), 0.25, 1e-12);
    EXPECT_NEAR(rd_gain(0.7), 0.0, 1e-12);
    // Release of the run: R = 0.15 s, +0.6 at the end.
    EXPECT_NEAR(rd_gain(1.5), 0.6, 1e-12);
}

// The phrase contour alone: two notes of 1 s in one run, 60 then 66, at
// organic_cap 1. The run starts at 0.3 s and lasts L = 2 s; its mean pitch is
// 63, so the lift is -0.36 dB on the first note and +0.36 dB on the second.
// Mid-note both have the arch's full 1.5 dB; at 1.8 s (x = 0.75) the tail is
// -2.5 S(1/6) = -0.185185 dB. The 30 ms zero-phase smoothing moves these
// smooth stretches by less than 0.03 dB.
TEST(PlanTubeFlags, PhraseContourLiftAndLoudness) {
    VoiceProfile voice;
    voice.organic = 0.7;  // organic_amount 1, organic_cap 1
    const std::vector<EngineNote> notes{sung(0.3, 1.0, 60, "a"), sung(1.3, 1.0, 66, "a")};
    PlanTrace trace;
    const RenderPlan plan = plan_with(RENDER_PHRASE_CONTOUR, notes, voice, trace);
    auto level_db = [&](double t) {
        return 20.0 * std::log10(plan.loudness_gain[static_cast<size_t>(std::nearbyint(t * RATE))]);
    };
    EXPECT_NEAR(level_db(0.8), -0.36 + 1.5, 0.03);
    EXPECT_NEAR(level_db(1.8), 0.36 + 1.5 - 2.5 * (1.0 / 36 * (3 - 2.0 / 6)), 0.05);
    // Every sample: the contour written out from its definition, smoothed.
    std::vector<double> contour(plan.len, 0.0);
    auto S = [](double x) {
        const double u = std::clamp(x, 0.0, 1.0);
        return u * u * (3 - 2 * u);
    };
    const double release = voice.clamped().release_ms / 1000;
    for (int k = 0; k < 2; ++k) {
        const double lift = k == 0 ? -0.36 : 0.36;
        const double from = notes[k].start, to = k == 0 ? 1.3 : 2.3 + release;
        for (size_t i = static_cast<size_t>(std::nearbyint(from * RATE));
             i < static_cast<size_t>(std::nearbyint(to * RATE)); ++i) {
            const double t = static_cast<double>(i) / RATE, x = (t - 0.3) / 2.0;
            const double r = (t - notes[k].start) / 1.0;
            const double arch = r >= 0 && r <= 1 ? 1.5 * std::sin(3.141592653589793 * r) : 0.0;
            contour[i] = lift + arch - 2.5 * S((x - 0.7) / 0.30000000000000004) - 2.0 * (1 - S(x / 0.2));
        }
    }
    const std::vector<double> smoothed = smooth_zero_phase(contour, 0.03, RATE);
    for (size_t i = 0; i < plan.len; i += 97)
        ASSERT_NEAR(20.0 * std::log10(plan.loudness_gain[i]), smoothed[i], 1e-9) << i;
    // A louder sample gets a lower Rd: rd_offset = -0.08 x the smoothed level.
    EXPECT_NEAR(trace.rd_offset[static_cast<size_t>(0.8 * RATE)], -0.08 * level_db(0.8), 1e-9);
    // Without the contour bit the gain stays 1.
    const RenderPlan flat = plan_with(RENDER_PITCH_SHAPING, notes, voice, trace);
    EXPECT_EQ(flat.loudness_gain[static_cast<size_t>(0.8 * RATE)], 1.0);
}

TEST(PlanTubeFlags, OrganicZeroAndHandShapedNotesAreLeftAlone) {
    VoiceProfile clean;
    clean.organic = 0;
    const std::vector<EngineNote> notes{sung(0.5, 0.5, 60, "a"), sung(1.0, 0.5, 64, "a")};
    PlanTrace trace;
    plan_with(DEFAULT_RENDER_FLAGS, notes, clean, trace, nullptr, 9);
    EXPECT_EQ(trace.pitch_track_shaped, trace.pitch_track_raw);
    EXPECT_EQ(trace.wobble_rng_after, NoiseRng::seeded(9 ^ 0x5EA1155700000001ull));
    for (double b : trace.onset_breath) ASSERT_EQ(b, 0.0);

    // A varying pitch lane that reaches 10 cents inside the first note stops its shaping.
    AutoCurves lanes;
    lanes.lane(AutoLane::Pitch) = Curve{{0.5, 0.7, 0.9}, {0, 10, 0}};
    plan_with(DEFAULT_RENDER_FLAGS, notes, VoiceProfile{}, trace, &lanes);
    EXPECT_EQ(trace.pitch_track_shaped[24000], trace.pitch_track_raw[24000]);
    EXPECT_NE(trace.pitch_track_shaped[55200], trace.pitch_track_raw[55200]);  // the second note's bump
    // A flat lane does not.
    lanes.lane(AutoLane::Pitch) = Curve{{0.5, 0.9}, {10, 10}};
    plan_with(DEFAULT_RENDER_FLAGS, notes, VoiceProfile{}, trace, &lanes);
    EXPECT_NEAR(trace.pitch_track_shaped[24000] - trace.pitch_track_raw[24000], -0.3, 1e-12);
    // A drawn pitch curve keeps the note untouched.
    std::vector<EngineNote> drawn = notes;
    drawn[0].pitch_curve = Curve{{0, 0.5}, {0, 0}};
    plan_with(DEFAULT_RENDER_FLAGS, drawn, VoiceProfile{}, trace);
    EXPECT_EQ(trace.pitch_track_shaped[24000], trace.pitch_track_raw[24000]);
}

TEST(PlanControls, LanesGainScaleAndPitch) {
    AutoCurves lanes;
    lanes.lane(AutoLane::Loudness) = Curve{{0.2}, {-6}};
    lanes.lane(AutoLane::Gender) = Curve{{0.0, 1.0}, {-5, 1}};
    lanes.lane(AutoLane::Pitch) = Curve{{0.0}, {50}};
    PlanTrace trace;
    const RenderPlan plan = plan_with(0, {sung(0.3, 1.0, 60, "a")}, VoiceProfile{}, trace, &lanes);
    for (size_t k : {0u, 50000u, 82079u}) EXPECT_EQ(plan.loudness_gain[k], 0.5011872336272722);
    EXPECT_EQ(plan.formant_scale[0], 0.3);       // floor
    EXPECT_EQ(plan.formant_scale[60000], 1.17);  // +1 after the last point
    EXPECT_EQ(trace.pitch_track[30000] - trace.pitch_track_shaped[30000], 0.5);
    PlanTrace none;
    const RenderPlan bare = plan_with(0, {sung(0.3, 1.0, 60, "a")}, VoiceProfile{}, none);
    for (size_t k = 0; k < bare.len; k += 997) {
        ASSERT_EQ(bare.loudness_gain[k], 1.0);
        ASSERT_EQ(bare.formant_scale[k], 1.0);
    }
    EXPECT_TRUE(none.growl_track.empty());
}

// Every sample of a lane is the curve lookup at its time: segments walked in
// order must give the bisection's values, also for points on sample times,
// repeated times, points before the plan and after it, and unsorted lists.
TEST(PlanControls, LanesReadAsTheCurveLookupAtEverySample) {
    const double on_sample = 24000.0 / RATE;  // exactly sample 24000's time
    const std::vector<Curve> table{
        Curve{{0.1, 0.6, 1.1}, {0.0, 2.0, -1.0}},
        Curve{{on_sample, 0.9, 0.9, 1.3}, {-1.0, 1.5, -2.0, 0.5}},  // a point on a sample, a step
        Curve{{-0.5, 0.2, 0.2, 0.2, 5.0}, {1.0, -1.0, 2.0, 0.0, 3.0}},
        Curve{{0.4, 0.3, 1.0}, {1.0, -1.0, 2.0}},  // unsorted
        Curve{{0.7}, {1.5}},
        Curve{{3.0, 4.0}, {2.0, -2.0}},  // after the plan's end
        Curve{{1.0 / 3.0, 2.0 / 3.0}, {-2.0, 2.0}},
    };
    for (size_t row = 0; row < table.size(); ++row) {
        AutoCurves lanes;
        lanes.lane(AutoLane::Gender) = table[row];
        PlanTrace trace;
        const RenderPlan plan = plan_with(0, {sung(0.3, 1.0, 60, "a")}, VoiceProfile{}, trace, &lanes);
        const Curve& c = table[row];
        for (size_t k = 0; k < plan.len; ++k) {
            const double v = curve_value_at(static_cast<double>(k) / RATE, c.t, c.c, c.c.front(), c.c.back());
            ASSERT_EQ(plan.formant_scale[k], std::max(0.3, 1.0 + 0.17 * v)) << "row " << row << " sample " << k;
        }
    }
}

TEST(PlanControls, GrowlClampsAndLowersRd) {
    VoiceProfile growler;
    growler.growl = 0.2;
    AutoCurves lanes;
    lanes.lane(AutoLane::Growl) = Curve{{0}, {-0.5}};
    PlanTrace trace;
    plan_with(0, {sung(0.3, 0.5, 60, "a")}, growler, trace, &lanes);
    EXPECT_TRUE(trace.growl_track.empty());
    plan_with(0, {sung(0.3, 0.5, 60, "a")}, growler, trace);
    ASSERT_FALSE(trace.growl_track.empty());
    EXPECT_NEAR(trace.growl_track[20000], 0.2, 1e-12);
    EXPECT_NEAR(trace.rd_offset[20000], -0.06, 1e-12);
}

TEST(PlanVibrato, FactorsDrawsAndHeldParameters) {
    std::vector<EngineNote> notes{sung(0.3, 0.5, 60, "a"), sung(1.0, 0.0, 61, "a"), sung(1.2, 0.5, 62, "a")};
    notes[0].vib_fade_in = 0.0;
    notes[0].vib_rate = 6.5;
    notes[2].vib_depth = 80;
    VoiceProfile clean;
    clean.organic = 0;
    PlanTrace trace;
    plan_with(0, notes, clean, trace, nullptr, 5);
    for (size_t k = 0; k < trace.vib_depth_rand.size(); k += 1009) {
        ASSERT_EQ(trace.vib_depth_rand[k], 1.0);
        ASSERT_EQ(trace.vib_rate_rand[k], 1.0);
    }
    EXPECT_EQ(trace.vib_fade_in_track[0], 0.001);  // before the first note: its values
    EXPECT_EQ(trace.vib_rate_track[0], 6.5);
    EXPECT_EQ(trace.vib_fade_in_track[50000], 0.001);  // the empty note writes nothing
    EXPECT_EQ(trace.vib_fade_in_track[60000], 0.35);
    EXPECT_EQ(trace.vib_depth_track[60000], 80.0);
    EXPECT_EQ(trace.vib_depth_track[30000], 40.0);
    EXPECT_EQ(trace.vib_start_track[30000], 0.25);
    EXPECT_EQ(trace.note_end_track[90000], 1.7);
    // With organic the factors vary by note, and each note costs two uniforms.
    PlanTrace varied;
    plan_with(0, notes, VoiceProfile{}, varied, nullptr, 5);
    NoiseRng rng = NoiseRng::seeded(5);
    const double u1 = rng.uniform();
    rng.uniform();
    const double depth0 = 1.0 + 0.25 * 0.7 * (2.0 * u1 - 1.0);
    EXPECT_NEAR(varied.vib_depth_rand[26000], depth0, 1e-3);  // smoothed towards the note's factor
}

TEST(PlanSource, EnvelopeLegatoAndVoicedLevel) {
    VoiceProfile v;                                                                   // attack 25 ms, release 60 ms
    std::vector<EngineNote> notes{sung(0.3, 0.5, 60, "a"), sung(0.8, 0.5, 62, "a")};  // touching: legato
    notes[0].velocity = 0.8;
    notes[1].velocity = 0.8;
    PlanTrace trace;
    const RenderPlan plan = plan_with(0, notes, v, trace);
    // At the first note's start the ramp has barely begun; inside the note it reaches the velocity.
    EXPECT_LT(plan.amp_env[14400], 0.01);
    EXPECT_NEAR(plan.amp_env[30000], 0.8, 1e-9);
    // No release on the first note and no attack on the second: the level holds across.
    for (size_t k = 38000; k < 39000; k += 50) EXPECT_NEAR(plan.amp_env[k], 0.8, 1e-9) << k;
    // After the last note (1.3 s) the release tail falls to 0 over 60 ms.
    EXPECT_GT(plan.amp_env[62400 + 1000], 0.3);
    EXPECT_NEAR(plan.amp_env[62400 + 2880 + 2500], 0.0, 1e-5);
    for (size_t k = 0; k < plan.len; ++k) ASSERT_EQ(plan.voiced[k], plan.amp_env[k] > 0.05 ? 1 : 0);
    for (size_t k = 0; k < plan.len; ++k) ASSERT_TRUE(plan.glottal_phase[k] >= 0.0 && plan.glottal_phase[k] < 1.0);
    double sum = 0;
    size_t count = 0;
    for (size_t k = 0; k < plan.len; ++k)
        if (plan.voiced[k]) {
            sum += trace.pulse_signal[k] * trace.pulse_signal[k];
            ++count;
        }
    EXPECT_DOUBLE_EQ(plan.source_rms, std::sqrt(sum / static_cast<double>(count)));
    // f0 follows the sung pitch.
    EXPECT_NEAR(plan.f0_hz[30000], 440.0 * std::pow(2.0, (trace.vib_pitch[30000] - 69.0) / 12.0), 1e-9);
    EXPECT_NEAR(plan.f0_hz[30000], 261.63, 3.0);
}

TEST(PlanSource, SilentPhraseHasNoVoicedSample) {
    std::vector<EngineNote> notes{sung(0.3, 0.5, 60, "a")};
    notes[0].velocity = 0.04;
    PlanTrace trace;
    const RenderPlan plan = plan_with(0, notes, VoiceProfile{}, trace);
    for (uint8_t v : plan.voiced) ASSERT_EQ(v, 0);
    EXPECT_EQ(plan.source_rms, 1.0);
}

TEST(PlanRepeatability, SameRequestSamePlanAndGenerator) {
    std::vector<EngineNote> notes{sung(0.3, 0.6, 60, "a"), sung(0.9, 0.6, 65, "o")};
    notes[1].vibrato = true;
    AutoCurves lanes;
    lanes.lane(AutoLane::Breathiness) = Curve{{0, 1}, {0, 0.3}};
    VoiceProfile growler;
    growler.growl = 0.6;
    for (uint16_t flags : {uint16_t(0), DEFAULT_RENDER_FLAGS}) {
        PlanTrace t1, t2;
        const RenderPlan a = plan_with(flags, notes, growler, t1, &lanes, 77);
        const RenderPlan b = plan_with(flags, notes, growler, t2, &lanes, 77);
        EXPECT_EQ(a.source, b.source);
        EXPECT_EQ(a.rng, b.rng);
        EXPECT_EQ(a.rd_track, b.rd_track);
        EXPECT_EQ(t1.wobble_rng_after, t2.wobble_rng_after);
        // The traced run and the plain run agree.
        ScopedRenderFlags scope(flags);
        const RenderPlan c = plan_render(notes, growler, RATE, 77, 0.35, &lanes);
        EXPECT_EQ(a.source, c.source);
        EXPECT_EQ(a.rng, c.rng);
    }
}

// Hostile requests: every row must render exactly as its clean counterpart.
TEST(PlanHostile, RepairedWorkingCopyTable) {
    const double nan = std::nan("");
    const double inf = INFINITY;
    const EngineNote good1 = sung(0.3, 0.5, 60, "a");
    EngineNote good2 = sung(0.8, 0.5, 62, "o");
    good2.vibrato = true;
    auto with_bad = [&](auto change) {
        EngineNote bad = sung(0.5, 0.4, 64, "i");
        change(bad);
        return std::vector<EngineNote>{good1, bad, good2};
    };
    const std::vector<EngineNote> clean{good1, good2};
    struct Case {
        const char* what;
        std::vector<EngineNote> hostile;
        std::vector<EngineNote> clean;
    };
    EngineNote glide_nan = good2, glide_absent = good2;
    glide_nan.glide_in = nan;
    glide_nan.vib_rate = inf;
    glide_nan.overshoot = -inf;
    EngineNote curve_bad = good2, curve_clean = good2;
    curve_bad.pitch_curve = Curve{{0.0, nan, 0.2, 0.4}, {0.0, 50, inf, -30}};
    curve_clean.pitch_curve = Curve{{0.0, 0.4}, {0.0, -30}};
    EngineNote short_values = good2, trimmed = good2;
    short_values.pitch_delta = Curve{{0.0, 0.2, 0.4}, {0.0, 40}};
    trimmed.pitch_delta = Curve{{0.0, 0.2}, {0.0, 40}};
    const Case cases[] = {
        {"NaN pitch", with_bad([&](EngineNote& n) { n.pitch = nan; }), clean},
        {"infinite start", with_bad([&](EngineNote& n) { n.start = inf; }), clean},
        {"NaN duration", with_bad([&](EngineNote& n) { n.dur = nan; }), clean},
        {"infinite velocity", with_bad([&](EngineNote& n) { n.velocity = inf; }), clean},
        {"non-finite optional numbers", {good1, glide_nan}, {good1, glide_absent}},
        {"non-finite curve points", {good1, curve_bad}, {good1, curve_clean}},
        {"short value list", {good1, short_values}, {good1, trimmed}},
    };
    for (const Case& c : cases) {
        const auto a = sing_phrase(c.hostile, VoiceProfile{}, Renderer::Formant, 3, false, nullptr);
        const auto b = sing_phrase(c.clean, VoiceProfile{}, Renderer::Formant, 3, false, nullptr);
        EXPECT_EQ(a, b) << c.what;
    }
    // Lanes: non-finite points dropped, short value lists read over the shorter length.
    AutoCurves bad_lanes, clean_lanes;
    bad_lanes.lane(AutoLane::Loudness) = Curve{{0.0, nan, 1.0, 2.0}, {0.0, 3.0, -6.0}};
    clean_lanes.lane(AutoLane::Loudness) = Curve{{0.0, 1.0}, {0.0, -6.0}};
    bad_lanes.lane(AutoLane::Pitch) = Curve{{0.5}, {}};  // times without values: no lane
    EXPECT_EQ(sing_phrase(clean, VoiceProfile{}, Renderer::Formant, 3, false, &bad_lanes),
              sing_phrase(clean, VoiceProfile{}, Renderer::Formant, 3, false, &clean_lanes));
    // Notes that all end before the phrase start: the empty result.
    EXPECT_EQ(sing_phrase({sung(-5.0, 1.0, 60, "a")}, VoiceProfile{}, Renderer::Formant, 3, false, nullptr),
              std::vector<float>(4800, 0.0f));
    EXPECT_EQ(sing_phrase({sung(nan, 1.0, 60, "a")}, VoiceProfile{}, Renderer::Formant, 3, false, nullptr),
              std::vector<float>(4800, 0.0f));
    // The pitch operation's point count is capped.
    EXPECT_EQ(compute_pitch_track({good1}, VoiceProfile{}, 2000, UINT64_MAX).size(), MAX_PLAN_SAMPLES);
}

TEST(PlanHostile, ExtremeFiniteValuesRenderFiniteSamples) {
    struct Case {
        const char* what;
        EngineNote note;
        size_t samples;
    };
    auto with = [](auto change) {
        EngineNote n = sung(0.3, 0.5, 60, "a");
        n.vibrato = true;
        change(n);
        return n;
    };
    const Case cases[] = {
        {"pitch far above hearing", with([](EngineNote& n) { n.pitch = 1e6; }), 77280},
        {"pitch far below", with([](EngineNote& n) { n.pitch = -1e6; }), 77280},
        {"huge velocity", with([](EngineNote& n) { n.velocity = 1e308; }), 77280},
        {"negative duration", with([](EngineNote& n) { n.dur = -0.2; }), 77280},
        {"vibrato extremes", with([](EngineNote& n) {
             n.vib_rate = 1e300;
             n.vib_depth = -1e300;
             n.vib_fade_in = -5;
             n.vib_fade_out = 1e-300;
         }),
         77280},
        {"glide extremes", with([](EngineNote& n) {
             n.glide_in = 1e300;
             n.glide_out = 1e300;
             n.overshoot = 1e300;
         }),
         77280},
        {"adjustments", with([](EngineNote& n) {
             n.consonant = "s t";
             n.onset_adj = {{INFINITY, -INFINITY}, {std::nan(""), 1e300}};
         }),
         77280},
    };
    // The later, ordinary note still sings: the bad one does not poison it.
    auto energy = [](const std::vector<float>& x) {
        double e = 0;
        for (size_t k = 46000; k < 55000; ++k) e += static_cast<double>(x[k]) * x[k];
        return e;
    };
    const double reference = energy(sing_phrase({sung(0.3, 0.5, 60, "a"), sung(0.9, 0.3, 62, "o")}, VoiceProfile{},
                                                Renderer::Formant, 3, false, nullptr));
    for (const Case& c : cases) {
        const auto out =
            sing_phrase({c.note, sung(0.9, 0.3, 62, "o")}, VoiceProfile{}, Renderer::Formant, 3, false, nullptr);
        ASSERT_EQ(out.size(), c.samples) << c.what;
        EXPECT_GT(energy(out), 0.1 * reference) << c.what;
    }
}

TEST(PlanHostile, LengthIsCapped) {
    std::vector<EngineNote> notes{sung(0.3, 1e7, 60, "a")};
    notes[0].consonant = "s";
    notes[0].coda = "t";
    const RenderPlan plan = plan_render(notes, VoiceProfile{}, RATE, 1, 0.35, nullptr);
    EXPECT_EQ(plan.len, MAX_PLAN_SAMPLES);
    EXPECT_EQ(plan.source.size(), MAX_PLAN_SAMPLES);
    for (const ConsonantEvent& e : plan.consonant_events) {
        EXPECT_LT(e.start, static_cast<double>(MAX_PLAN_SAMPLES) / RATE);
        EXPECT_LE(e.end, static_cast<double>(MAX_PLAN_SAMPLES) / RATE);
    }
}

}  // namespace
