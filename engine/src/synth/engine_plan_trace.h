// Internal to the engine and its tests: the planner's intermediate tracks.
// Nothing in the product reads them; the tests check each stage through them.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "synth/engine_plan.h"

// The planner's intermediate tracks, for inspection. `plan_render_traced`
// runs the same stages as `plan_render` and keeps every working list.
struct PlanTrace {
    std::vector<std::pair<size_t, size_t>> note_groups;
    double organic_amount = 0;
    std::vector<double> note_start_track, vibrato_flag_track;
    std::array<std::vector<double>, 3> vowel_log_formants;
    std::vector<double> locus_weight;
    std::array<std::vector<double>, 3> locus_log_formants;
    std::vector<double> aspiration_weight, murmur_weight;
    std::vector<double> pitch_track_raw;     // compute_pitch_track's output
    std::vector<double> pitch_track_shaped;  // after the organic pitch shaping
    std::vector<double> pitch_track;         // after wobble and pitch lane
    std::vector<double> rd_offset, onset_breath;
    std::vector<double> growl_track;  // empty when absent
    double vib_depth_wobble = 0, vib_rate_wobble = 0;
    std::vector<double> vib_depth_rand, vib_rate_rand;
    std::vector<double> vib_start_track, vib_fade_in_track, vib_fade_out_track, vib_rate_track, vib_depth_track,
        note_end_track;
    std::vector<double> vib_env, vib_pitch, level_mod, pulse_signal;
    NoiseRng wobble_rng_after;  // the second generator where the planner left it
    std::vector<bool> devoiced;
};

RenderPlan plan_render_traced(const std::vector<EngineNote>& notes, const VoiceProfile& voice, double rate,
                              uint64_t seed, double gap, const AutoCurves* automation, PlanTrace& trace);
