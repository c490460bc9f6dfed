// Small list operations shared by the model code: phoneme and syllable lists,
// note index lists and the note selection, phoneme adjustment rows, note groups
// and the whole-list conversions. Each builds a new list in one pass (or filters
// a list in place); none keeps state or fails.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/project.h"
#include "phonetics/phonemes.h"

// One group of a track that has notes: its tick span and its offsets (borrowed
// from the track; valid while the caller holds the track).
struct GroupSpan {
    double start = 0.0;
    double end = 0.0;
    const Expr* expr = nullptr;
};

// A note's strength window in seconds, moved 60 ms earlier than the note.
struct NoteStrengthSpan {
    double start = 0.0;
    double end = 0.0;
    double strength = 0.0;
};

// The selected notes of the current track, by index, iterated ascending.
using NoteSelection = std::set<size_t>;

// Positions of the vowel entries, ascending.
std::vector<size_t> phoneme_vowel_positions(const std::vector<PhoneEntry>& entries);
// The names of entries [begin, end), in order.
std::vector<std::string> phoneme_names(const std::vector<PhoneEntry>& entries, size_t begin, size_t end);
// One bare syllable (empty onset and coda) per vowel position.
std::vector<SylData> syllables_for_vowels(const std::vector<size_t>& vowel_positions,
                                          const std::vector<PhoneEntry>& entries);

// The indices below the number of notes, in the given order (repeats stay).
std::vector<size_t> filter_valid_note_indices(const std::vector<size_t>& indices, const std::vector<NoteData>& notes);
std::vector<size_t> collect_selection(const NoteSelection& selection);
std::vector<size_t> collect_selected_indices_below(const NoteSelection& selection, const TrackData& track);
// The notes whose flag is false, in note order; `flags` holds one flag per note.
std::vector<const NoteData*> collect_unflagged_notes(const std::vector<NoteData>& notes,
                                                     const std::vector<bool>& flags);
// One window per note whose style strength is not 0 (a NaN strength is kept).
std::vector<NoteStrengthSpan> collect_note_times(const std::vector<NoteData>& notes, const TempoMap& tempo);
// The notes of a track whose `group` is the group's id, in note order.
std::vector<const NoteData*> collect_roll_items(const std::vector<NoteData>& notes, const Group& group);

// A running iteration over the consonants of a note's syllables: onset then
// coda of each syllable in turn.
struct SyllableConsonantCursor {
    const std::vector<SylData>* syls = nullptr;
    size_t syllable = 0;
    bool in_coda = false;
    size_t index = 0;
};
std::optional<std::string> next_syllable_consonant(SyllableConsonantCursor& cursor);
std::vector<std::string> syllable_consonant_names(const std::vector<SylData>& syls);
// One row per name; values taken from the note's consonant row at start + i
// when its phoneme is the same name, else 1.0 and 1.0.
std::vector<PhAdj> collect_ph_adj_defaults(const std::vector<std::string>& names, size_t start, const NoteData& note);
// (len / V, strength / max(S, 0.05)) per name, the row at p0 + k applying when
// its phoneme equals the name.
std::vector<std::pair<double, double>> consonant_adjust_pairs(const std::vector<std::string>& names, size_t p0,
                                                              const NoteData& note, double vowel_len,
                                                              double vowel_strength);
// max(len, 0.05) of the matching vowel row per syllable position in [begin, end);
// 1.0 without a matching row or when the syllables are borrowed.
std::vector<double> vowel_length_factors(size_t begin, size_t end, const NoteData& note, bool borrowed);
// The words of a text split at Unicode white space, empty pieces dropped.
std::vector<std::string> collect_phoneme_tokens(std::string_view text);

std::vector<GroupSpan> collect_group_spans(const TrackData& track);
// Keeps, in order, the groups whose id is in `used`.
void retain_used_groups(std::vector<Group>& groups, const std::set<uint32_t>& used);

// Copies of a phrase's notes with `start` reduced by the phrase start.
std::vector<EngineNote> collect_rebased_engine_notes(const std::vector<EngineNote>& notes, double phrase_start);
