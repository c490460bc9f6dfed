// Note operations: the editing steps on the notes of one vocal track that the
// edit commands, the Split tool and the Insert lyrics dialog share.
//
// Each operation changes the track (or, for `split_note_at`, the project) in
// place and says whether anything changed. None pushes undo, marks the project
// changed or writes a status message: the caller copies the project first and
// decides what to record and say.
//
// Notes are addressed by their index in `TrackData::notes`, which is in no
// particular time order. A selection is a list of ascending indices that may
// hold stale indices at or beyond the note count; every operation drops those.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/project.h"

namespace noteops {

// Splits note `note` of track `track` at tick `at`, which must lie more than one
// tick inside the note at both ends. The first half keeps lyric, syllables and
// curves; the second half ("-", no syllables) is appended at the end of the list,
// its pitch curves moved to start at the split. False: nothing changed.
bool split_note_at(Project& project, size_t track, size_t note, double at);

// Merges the notes into the earliest one, which is lengthened to the latest end;
// the others are removed, and groups left empty with them. Returns (merged, the
// merged note's index afterwards); fewer than two valid notes merge nothing.
std::pair<bool, size_t> merge_notes(TrackData& track, const std::vector<size_t>& indices);

// Gives every note the default note style.
void clear_note_styles(TrackData& track, const std::vector<size_t>& indices);

// A typed text as lyric syllables: latin words whole, kana words cut per
// character with small kana joined to the syllable before and "ー" as "-".
std::vector<std::string> split_lyric_syllables(std::string_view text);

// The notes a lyric edit fills: one selected note means it and every note that
// starts at or after it; several mean those. Ordered by start (stable).
std::vector<size_t> notes_from_selection(const TrackData& track, const std::vector<size_t>& indices);

// Spreads the syllables of `text` over the notes. Returns (notes filled,
// syllables left over).
std::pair<size_t, size_t> insert_lyrics(TrackData& track, const std::vector<size_t>& indices, std::string_view text);

// Moves the lyrics one note later (forward) or earlier; the freed note gets
// `filler`. Hand-typed phonemes travel with their lyric. Needs two notes.
bool shift_lyrics(TrackData& track, const std::vector<size_t>& indices, bool forward, std::string_view filler);

// Sets one note's lyric and derives its syllables in the note's language (the
// track's when the note has none). An index past the end does nothing.
void set_note_lyric(TrackData& track, size_t note, std::string_view lyric);

// Adds `semitones` to every note's pitch when all of them stay within C0..C8.
bool transpose_notes(TrackData& track, const std::vector<size_t>& indices, double semitones);

}  // namespace noteops
