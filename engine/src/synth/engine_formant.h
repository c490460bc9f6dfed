// The formant renderer and the output stages both renderers share.
//
// - `render_formant`: plans the phrase (with no planner refinements), passes
//   the excitation through five two-pole resonators updated every 64 samples,
//   shapes it with the tone stage, adds the consonant noise at the level of the
//   voiced part and converts to 32-bit samples.
// - `render_consonant_noise`: band-pass noise of the phrase's fricatives and
//   release bursts, at its own scale (the caller applies level and loudness).
// - `apply_tone`, `voiced_rms`, `voiced_selection`, `finish_output`: the tone
//   stage, the level of the voiced, strongly voiced samples, and the output
//   stage (gain, optional normalising, non-finite samples to 0).
#pragma once

#include <cstdint>
#include <vector>

#include "synth/engine_plan.h"

// Samples of 32-bit mono at `rate`. Without notes (or without any usable note)
// the result is trunc(0.1 * rate) zeros.
std::vector<float> render_formant(const std::vector<EngineNote>& notes, const VoiceProfile& voice, double rate,
                                  uint64_t seed, bool normalize, double gap, const AutoCurves* automation);

// One-pole low-pass at 1200 * 16.6^brightness Hz, then, with a singer's
// formant, a peaking filter of 9 * singer_formant dB near 2900 Hz.
std::vector<double> apply_tone(std::span<const double> signal, const VoiceProfile& voice, double rate);

// The signal's samples where the plan is voiced and voicing > 0.9, in order.
std::vector<double> voiced_selection(std::span<const double> signal, const RenderPlan& plan);

// RMS over `voiced_selection`; with none, and `fallback`, over every voiced
// sample; with none of those either, 1.0.
double voiced_rms(std::span<const double> signal, const RenderPlan& plan, bool fallback);

// Gain (and with `normalize` a level of 0.12 / rms and a peak limit of 0.98),
// then 32-bit floats; NaN or infinite samples become 0, finite values beyond
// the 32-bit range the largest 32-bit magnitude.
std::vector<float> finish_output(std::vector<double> signal, double rms, const VoiceProfile& voice, bool normalize);

// n samples of consonant noise for the events (sorted by start) of `notes`;
// advances `rng` by c + 256 normal draws for every event that makes noise.
std::vector<double> render_consonant_noise(const std::vector<ConsonantEvent>& events,
                                           const std::vector<EngineNote>& notes, const VoiceProfile& voice, uint64_t n,
                                           double rate, NoiseRng& rng);

// Control frames of 64 samples: the control sample of frame k of a plan of
// n > 0 samples is min(64k + 32, n - 1).
inline constexpr uint64_t FORMANT_FRAME = 64;
