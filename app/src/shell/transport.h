// The play-state questions the frame and the top bar ask of a playback.
#pragma once

#include <cstdint>

struct Playback;

// Song seconds that the playback has reached: its start plus frames played / 48000.
double playback_position(const Playback& playback);
// Whether the playback has caught up with the render and waits for it: fewer
// frames ready than the total, and frames played + 2 at least the frames ready.
bool playback_waits_for_render(const Playback& playback);
// Whether the playback goes on: it loops, or frames played + 1 < total frames.
bool playback_goes_on(const Playback& playback);
