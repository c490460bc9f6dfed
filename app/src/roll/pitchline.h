// The rendered pitch line of the current track: the engine's pitch for each
// phrase, cached until something that shapes it changes.
//
// The engine is asked off the main thread: one worker per cache, one pending
// request, the latest replacing an older one that has not started. The roll
// keeps showing the line it has until the new one arrives and never waits.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "model/project.h"
#include "roll/roll_state.h"

// The pitch requests of one phrase ask this many values per second.
inline constexpr double kPitchRequestRate = 2000.0;

// The line of one phrase (its engine notes in time order, in song seconds).
// `offset` (semitones) is taken off every value.
PitchSegment phrase_pitch_lines(const std::vector<EngineNote>& phrase, const VoiceProfile& voice, uint32_t version,
                                double offset);

// The engine version that renders a track of `requested`: the smallest
// available at or above it, else the largest.
uint32_t pitch_line_engine_version(uint32_t requested);

// Makes the cache current for the track, or starts the request that will.
// `notify` is called from the worker when a new line is ready (to repaint).
// A track index naming no track does nothing. With a project `revision`
// (not 0), a track whose revision and note list are those of the last call
// is taken as unchanged without comparing it.
void auto_pitch_line(PitchLine& cache, const Project& project, size_t track,
                     const std::function<void()>& notify = nullptr, uint64_t revision = 0);

// Takes a finished line from the worker, if one is waiting; true when it did.
bool poll_pitch_line(PitchLine& cache);

// The line's pitch at a song time, none where it has no value.
std::optional<double> rendered_pitch_at(const PitchLine& cache, double seconds);
