// Track edits shared by the editors: audio clip placement and trimming, and
// copied notes moved to tick 0. (Grouping and re-deriving syllables are members
// of `TrackData`, declared in project.h.)
#pragma once

#include <utility>
#include <vector>

#include "model/project.h"

// The part (start, end) in seconds of the recording that the clip plays;
// `length` is the recording's length in seconds (not negative).
std::pair<double, double> audio_clip_source_range(const AudioSpan& span, double length);
// The end of the clip on the song, in seconds.
double audio_clip_end_time(const AudioSpan& span, const TempoMap& tempo, double length);
// The span after dragging the clip's left edge to `tick`; the sound stays put.
AudioSpan trim_audio_clip_start(const AudioSpan& span, const TempoMap& tempo, double length, double tick);
// The span after dragging the clip's right edge to `tick`.
AudioSpan trim_audio_clip_end(const AudioSpan& span, const TempoMap& tempo, double length, double tick);
// The notes with `tick` reduced by `origin`, in the same order.
std::vector<NoteData> shift_note_ticks(std::vector<NoteData> notes, double origin);
