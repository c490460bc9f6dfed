// The planner's consonant tracks and the consonant noise in whole renders.
// GCC 12 reports a false -Wrestrict inside std::string assignment of short literals.
#pragma GCC diagnostic ignored "-Wrestrict"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "synth/engine_formant.h"
#include "synth/engine_ops.h"
#include "synth/engine_plan.h"
#include "synth/engine_plan_trace.h"
#include "synth/synth_test_support.h"
#include "synth/tube.h"

namespace {

using synth_test::fnv1a;
using synth_test::sung;

constexpr double RATE = 48000;

size_t at(double t) { return static_cast<size_t>(std::nearbyint(t * RATE)); }

RenderPlan traced(const std::vector<EngineNote>& notes, PlanTrace& trace) {
    ScopedRenderFlags scope(0);
    return plan_render_traced(notes, VoiceProfile{}, RATE, 1, 0.35, nullptr, trace);
}

TEST(PlanConsonants, OnsetLociPreVoicingAndOnset) {
    std::vector<EngineNote> notes{sung(0.6, 0.5, 60, "a")};
    notes[0].consonant = "s";  // one event 0.515 .. 0.6, voiceless
    PlanTrace trace;
    const RenderPlan plan = traced(notes, trace);
    ASSERT_EQ(plan.consonant_events.size(), 1u);
    EXPECT_DOUBLE_EQ(plan.note_onsets[0], 0.515);
    const auto& loci = *plan.consonant_events[0].loci;
    EXPECT_NEAR(trace.locus_weight[at(0.5575)], 1.0, 0.02);
    EXPECT_NEAR(trace.locus_weight[at(0.3)], 0.0, 1e-9);
    EXPECT_NEAR(trace.locus_log_formants[1][at(0.5575)], std::log(loci[1]), 1e-6);
    // Pre-voicing: 50 ms before the event the voicing takes the event's (0).
    EXPECT_NEAR(plan.voicing[at(0.3)], 1.0, 1e-9);
    EXPECT_NEAR(plan.voicing[at(0.49)], 0.0, 0.02);  // 6 ms smoothing from the edges
    EXPECT_NEAR(plan.voicing[at(0.56)], 0.0, 0.01);
    EXPECT_NEAR(plan.voicing[at(0.8)], 1.0, 1e-4);
    // The excitation mixes aspiration-free frication only through the renderer.
    EXPECT_EQ(trace.aspiration_weight[at(0.56)], 0.0);
}

TEST(PlanConsonants, NoPreVoicingRightAfterTheLastNote) {
    // The second note's "s" starts 0.01 s after the first note ends.
    std::vector<EngineNote> notes{sung(0.3, 0.305, 60, "a"), sung(0.7, 0.5, 62, "a")};
    notes[1].consonant = "s";  // event 0.615 .. 0.7; the first note ends at 0.605
    PlanTrace trace;
    const RenderPlan plan = traced(notes, trace);
    ASSERT_EQ(plan.consonant_events.size(), 1u);
    EXPECT_NEAR(plan.consonant_events[0].start, 0.615, 1e-12);
    // Without pre-voicing the vowel's voicing runs on up to the event (with
    // it, 0.565 .. 0.615 s would be voiceless).
    EXPECT_GT(plan.voicing[at(0.58)], 0.95);
    EXPECT_LT(plan.voicing[at(0.65)], 0.01);
}

TEST(PlanConsonants, CodaHoldKeepsNasalityThroughTheRelease) {
    std::vector<EngineNote> notes{sung(0.3, 0.5, 60, "a")};
    notes[0].coda = "n";  // 0.745 .. 0.8, nasal, voicing 0.35
    PlanTrace trace;
    const RenderPlan plan = traced(notes, trace);
    ASSERT_EQ(plan.consonant_events.size(), 1u);
    EXPECT_TRUE(plan.consonant_events[0].coda);
    EXPECT_EQ(plan.nasal_weight[at(0.77)], 1.0);
    EXPECT_EQ(plan.nasal_weight[at(0.9)], 1.0);   // held to the end + release + 0.1 = 0.96 s
    EXPECT_EQ(plan.nasal_weight[at(0.97)], 0.0);  // then the hold fill of the vowel again
    EXPECT_EQ(plan.nasal_weight[at(0.5)], 0.0);
    EXPECT_NEAR(plan.voicing[at(0.9)], 0.35, 1e-4);
}

TEST(ConsonantRender, FricationIsHeardAndRendersRepeat) {
    std::vector<EngineNote> notes{sung(0.4, 0.5, 60, "a"), sung(0.95, 0.5, 62, "IY")};
    notes[0].consonant = "s";
    notes[1].consonant = "t";
    notes[1].coda = "s";
    const auto a = sing_phrase(notes, VoiceProfile{}, Renderer::Formant, 5, false, nullptr);
    const auto b = sing_phrase(notes, VoiceProfile{}, Renderer::Formant, 5, false, nullptr);
    EXPECT_EQ(a, b);
    // High-band energy during the "s" (0.315 .. 0.4 s) against the rest before the phrase.
    auto band_energy = [&](double t0, double t1) {
        double e = 0, prev = 0;
        for (size_t k = at(t0); k < at(t1); ++k) {
            const double d = a[k] - prev;  // a first difference favours the hiss
            prev = a[k];
            e += d * d;
        }
        return e / static_cast<double>(at(t1) - at(t0));
    };
    EXPECT_GT(band_energy(0.33, 0.39), 100 * band_energy(0.05, 0.2) + 1e-12);
    // Guards the order of every step and draw, consonant noise included.
    EXPECT_EQ(fnv1a(a), 0xf5b5c2fd767dd04bull) << std::hex << fnv1a(a);
}

}  // namespace
