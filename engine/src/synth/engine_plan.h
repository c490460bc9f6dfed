// The render planner that both renderers share. `plan_render` turns one
// phrase of notes, a voice and the track's automation into per-sample control
// tracks and a glottal excitation, returned as one `RenderPlan`. Its stages run
// in a fixed order (set-up, note timing and pitch; organic pitch shaping;
// control tracks; vibrato controls; voice source; breath noise and excitation
// mix), and every random draw comes from generators seeded from the request
// seed, in a fixed order: the same request gives the same plan, bit for bit.
//
// Which refinements run depends on the calling thread's render flags
// (engine.h): the formant renderer plans with 0, the tube renderer with the
// default word.
//
// The planner works on a repaired copy of its input, so hostile requests never
// crash it or poison the other notes:
// - a note whose pitch, start, duration or velocity is not finite is dropped;
// - a non-finite optional number of a note counts as absent, a non-finite
//   adjustment factor as NaN (length 0.05, strength 0);
// - curve points with a non-finite time or value are dropped, and a curve
//   whose value list is shorter than its time list is read over the shorter
//   length (also for automation lanes);
// - absurd finite values are bounded far beyond anything sung (pitch to
//   +-1000, velocity to +-1000, cents to +-1e5, vibrato rate to +-1e5 Hz,
//   adjustment factors and other lane values to +-1000), and the sung pitch is
//   at most MIDI 200, so no sum or power turns infinite and silences the rest;
// - the plan is at most MAX_PLAN_SAMPLES long; consonant events that start at
//   or after its end are dropped and the others end at it at the latest;
// - a phrase whose notes all end before its start plans 0 samples (the
//   formant renderer then returns its empty result).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "phonetics/consonants.h"
#include "synth/dsp.h"
#include "synth/engine.h"
#include "synth/engine_pitch.h"
#include "voice/voice.h"

struct RenderPlan {
    NoiseRng rng;                                     // the main generator after the planner's last draw
    std::vector<double> source;                       // excitation, per sample
    std::vector<double> amp_env;                      // note amplitude envelope
    std::vector<double> voicing;                      // 0..1, smoothed
    std::vector<double> f0_hz;                        // fundamental after vibrato, jitter and drift
    std::vector<ConsonantEvent> consonant_events;     // planned consonants of `notes`
    std::vector<double> note_onsets;                  // per note: when it begins to sound (s)
    std::vector<EngineNote> notes;                    // the repaired notes, stably sorted by start
    std::vector<uint8_t> voiced;                      // 1 where amp_env > 0.05
    VoiceProfile voice;                               // the clamped voice
    std::vector<double> loudness_gain;                // linear gain
    std::vector<double> formant_scale;                // factor on every formant frequency
    std::vector<double> glottal_phase;                // cycles, [0, 1)
    std::vector<double> rd_track;                     // glottal shape Rd (not limited)
    std::array<std::vector<double>, 3> log_formants;  // ln F1, ln F2, ln F3 (Hz)
    std::vector<double> nasal_weight;                 // 0..1, unsmoothed
    double source_rms = 1.0;                          // RMS of the pulses over voiced samples
    uint64_t len = 0;                                 // samples
};

// Plans a phrase. `rate` in samples per second (48000 from both renderers),
// `gap` the extra seconds after the last note (0.35 from both renderers),
// `automation` the phrase's lanes or null. Never fails; a phrase without
// usable notes gives a plan of length 0.
RenderPlan plan_render(const std::vector<EngineNote>& notes, const VoiceProfile& voice, double rate, uint64_t seed,
                       double gap, const AutoCurves* automation);

// One flag per note (notes sorted by start): true when its vowel is sung
// without voice, from the note's own flag and the voice's `devoicing`.
std::vector<bool> mark_devoiced_notes(const std::vector<EngineNote>& notes, double devoicing);

// The repaired working copy of the notes and lanes (before sorting).
std::vector<EngineNote> repair_notes(const std::vector<EngineNote>& notes);
AutoCurves repair_automation(const AutoCurves& automation);
