// The Note page's parts that do not need a window: the facts of one note as
// text, the selection as the page acts on it, the language codes of the
// selected notes and what a style row shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "inspector/inspector.h"
#include "model/project.h"

// The selected indices that exist among `note_count` notes, ascending.
std::vector<size_t> existing_selection(const std::set<size_t>& selection, size_t note_count);

// "C4" for MIDI 60: the pitch rounded (halves away from zero), C C# D ... B.
std::string note_pitch_name(double pitch);
// "bar {} beat {:.2}" of a tick position at 480 ticks a beat, four beats a bar.
std::string note_start_text(double tick);
// "{:.2} beats" of a length in ticks.
std::string note_length_text(double len);

// The language byte of a note: its language, or 3 when it uses the track's.
uint8_t note_language_byte(const NoteData& note);
// One effective language per selected note, before a change: the note's own,
// or the track's when the note has none.
std::vector<Language> collect_note_languages(const std::vector<size_t>& selection, const TrackData& track);
// Sets the language byte `code` (3: the track's) on the selected notes and
// derives their syllables again where the effective language changed and the
// phonemes were not typed by hand.
void set_note_languages(TrackData& track, const std::vector<size_t>& selection, uint8_t code);
// What the language drop-down shows: the first note's byte, or 3 when the
// selected notes differ.
uint8_t selection_language_code(const std::vector<size_t>& selection, const TrackData& track);

// A style override of the Transition and Vibrato rows.
using StyleField = std::optional<double> NoteStyle::*;

// What a style row shows for the first selected note: the label and the
// stored value, or "{} (voice)" and the voice's value when it has none.
struct StyleRowView {
    std::string label;
    double value = 0.0;
};
StyleRowView style_row_view(const NoteData& first, StyleField field, std::string_view label, double voice_value);

// The "(voice)" values of the style rows: the track's synthesis voice,
// clamped, read as glide, vibrato start (ms), depth and rate.
struct VoiceStyleValues {
    double glide_in_ms = 0.0;
    double vib_start_ms = 0.0;
    double vib_depth_cents = 0.0;
    double vib_rate_hz = 0.0;
};
VoiceStyleValues voice_style_values(const TrackData& track);

// The duration and strength factors shown for a phoneme row: the style
// entry at the row's index when it names the same phoneme, else 1 and 1.
struct PhonemeFactors {
    double duration = 1.0;
    double strength = 1.0;
};
PhonemeFactors phoneme_row_factors(const NoteData& note, int kind, size_t index, std::string_view phoneme);

// Applies typed phoneme text to note `note` of track `track`: nothing when
// the trimmed text equals the note's own; else the splitter on a copy, and on
// success one undo snapshot, the note replaced and `edited` set; a refusal
// writes "Phonemes not changed: {}" to the status and leaves the note.
void apply_phoneme_text(InspectorContext& context, size_t track, size_t note, std::string_view text);

// Whether `draft` still belongs to a note of the project: its track and note
// exist and the note is the one the typing began on.
bool phoneme_draft_alive(const PhonemeDraft& draft, const Project& project);
