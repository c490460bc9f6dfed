// The planned pitch line of a phrase: note pitches on the time line, glides
// between them that follow the voice's portamento and the notes' own glide
// settings, the notes' drawn pitch curves and offsets, and the overshoot after
// legato intervals. This is the engine's "pitch" operation (the application's
// pitch line asks for 2000 points per second) and the planner's first pitch
// stage (one point per output sample). Vibrato, jitter and drift are not here.
#pragma once

#include <cstdint>
#include <vector>

#include "synth/engine.h"
#include "voice/voice.h"

// Longest plan, in samples or pitch points: 120 s at 48000 per second. A
// render holds about 11 MB per second of phrase at its peak (about 1.4 GB at
// this length), so one render stays well under 2 GB; a phrase that runs
// longer is cut here, and a pitch request for more points gets this many.
inline constexpr uint64_t MAX_PLAN_SAMPLES = 120ull * 48000ull;

// n MIDI pitch values (n limited to MAX_PLAN_SAMPLES), point k at time k / rate
// on the notes' time line. Only the voice's `portamento_ms` is read, as passed.
// Notes are taken in the given order. No notes: every point is 60.
std::vector<double> compute_pitch_track(const std::vector<EngineNote>& notes, const VoiceProfile& voice, double rate,
                                        uint64_t n);
