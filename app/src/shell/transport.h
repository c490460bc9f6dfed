// The play-state questions the frame and the top bar ask of a playback.
#pragma once

#include <cstdint>

struct Playback;
struct Project;

// Song seconds that the playback has reached: its start plus frames played / 48000.
double playback_position(const Playback& playback);
// Whether the playback has caught up with the render and waits for it: fewer
// frames ready than the total, and frames played + 2 at least the frames ready.
bool playback_waits_for_render(const Playback& playback);
// Whether the playback goes on: it loops, or frames played + 1 < total frames.
bool playback_goes_on(const Playback& playback);
// Where a loop playback starts: at `t` inside [loop_start, loop_end), else at
// the loop start (a cursor before the loop, after it or exactly at its end).
double loop_play_start(double loop_start, double loop_end, double t);
// Whether two songs are the same for playback and undo: loop range, format
// word, version, tempo points, key and pitch shift and every track field,
// floats compared as numbers (a value that is not a number always differs).
bool same_song(const Project& a, const Project& b);
