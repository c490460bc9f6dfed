// Engine notes from a track.
//
// The renderer sings `EngineNote`s (seconds, one per syllable), not `NoteData`.
// `build_track_engine_notes` applies what the project stores about a note's
// timing and expression: key and pitch shift, the timing offset, melisma lyrics
// that continue the previous syllable, the per-vowel and per-consonant
// adjustments and the style's glide and vibrato overrides. Notes that overlap
// another note of their track are not sung; `overlapping_notes` is the test that
// the piano roll and the track rows share.
#pragma once

#include <cstddef>
#include <vector>

#include "model/project.h"

// The track's engine notes in time order. `track_index` must name a track.
std::vector<EngineNote> build_track_engine_notes(const Project& project, size_t track_index);
// The same notes written into `out`, whose old contents they replace. A caller
// that keeps `out` from one call to the next reuses its memory: a long track's
// result (about 0.5 KB a note) is then not mapped and faulted in afresh.
void build_track_engine_notes(const Project& project, size_t track_index, std::vector<EngineNote>& out);

// One flag per note of the track, in stored order: true when the note overlaps
// another note in time. Notes that only touch do not overlap. A note whose tick
// or end is NaN covers no time (it can still lie under an earlier note).
std::vector<bool> overlapping_notes(const Project& project, size_t track_index);
std::vector<bool> note_overlap_flags(const std::vector<NoteData>& notes);

// Copies of a phrase's notes with `start` reduced by the phrase start; curve
// times are relative to their note and stay as they are.
std::vector<EngineNote> rebase_engine_notes(const std::vector<EngineNote>& notes, double phrase_start);
