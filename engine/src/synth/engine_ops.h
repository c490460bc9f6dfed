// The built-in engine's operations, as the application calls them when no
// engine library answers a request:
//
// - "sing": `sing_phrase` renders one phrase into mono 32-bit samples at 48000
//   per second with the renderer the request names.
// - "calibration": `measure_calibration_gain` sings a fixed five-note phrase
//   around a centre pitch and returns the factor that brings it to an RMS of
//   0.12 over its sounding samples.
// - "pitch": `compute_pitch_track` (engine_pitch.h), the planned pitch line;
//   its point count is limited to MAX_PLAN_SAMPLES.
//
// Every operation is a pure function of its arguments: the same request gives
// the same result, bit for bit, on any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "synth/engine.h"
#include "synth/engine_pitch.h"
#include "voice/voice.h"

// The renderer a "sing" or "calibration" request runs; the application's
// backend word "formant" selects `Formant`, "tube" selects `Tube`. This is the dispatch point where
// the tube renderer joins.
enum class Renderer { Formant, Tube };

inline constexpr double ENGINE_RATE = 48000.0;  // samples per second of every rendered phrase
inline constexpr double ENGINE_GAP = 0.35;      // seconds rendered after the last note's release

// The five calibration notes around centre pitch p: "a", "i", "u", "e", "o" at
// p, p+2, p+4, p+2, p, each 0.5 s long, touching end to end from 0.5 s.
std::vector<EngineNote> calibration_phrase(double center);

// The samples of the phrase at 48000 per second, up to the latest note end
// plus the voice's release plus 0.35 s; no notes: 4800 zeros.
std::vector<float> sing_phrase(const std::vector<EngineNote>& notes, const VoiceProfile& voice, Renderer renderer,
                               uint64_t seed, bool normalize, const AutoCurves* automation);

// 0.12 / RMS of the calibration phrase's samples above 0.0001 in magnitude
// (seed 0, no automation, not normalised); 0.12 when none is.
double measure_calibration_gain(Renderer renderer, const VoiceProfile& voice, double center);
