// Lyrics, phoneme text and syllables: reading a lyric in a language, phoneme
// text typed by the user, a note's phoneme table, and the per-phoneme
// adjustments lined up with a note's syllables.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "model/list_ops.h"
#include "model/project.h"

// One row of a note's phoneme table: kind 0 consonant, 1 vowel. A vowel row's
// index is its syllable's number; a consonant row's index counts the consonant
// rows of the whole note.
struct PhonemeRow {
    std::string text;
    int kind = 0;
    size_t index = 0;
};

// The syllables of a lyric in a language (Auto picks Japanese for kana or a
// romaji last word, else English); rest and continuation marks give none.
std::vector<SylData> lyric_to_syllables(std::string_view lyric, Language language);
// The lyric of a newly drawn note from the `default_lyric` setting.
std::string default_note_lyric(std::string_view setting, Language track_language);
// A lyric read as Japanese phoneme text, without the rest test.
std::vector<SylData> phoneme_text_to_syllables(std::string_view text);
// The note's phonemes in order, separated by single spaces.
std::string note_phoneme_text(const NoteData& note);
std::vector<PhonemeRow> list_syllable_phonemes(const NoteData& note);
// Replaces the note's syllables with the typed phonemes and sets `ph_manual`;
// an empty text hands the note back to its lyric. Fails with
// "unknown phoneme "{}"" or "phonemes need at least one vowel", leaving the note as it was.
Result<void> split_phonemes_into_syllables(NoteData& note, std::string_view text, Language language);
// Forms syllables from entries: the consonants before the first vowel open it,
// those after the last close it, and those between two vowels are divided so
// that the later syllable gets the longest valid onset. Empty when no vowel.
std::vector<SylData> syllables_from_phoneme_entries(const std::vector<PhoneEntry>& entries);

// Which reading of the note's lyric reproduces its stored syllables: English,
// Japanese, or none when the lyric gives syllables in neither language.
std::optional<Language> guess_note_language(const NoteData& note);
// One guess per note, in note order.
std::vector<std::optional<Language>> map_note_languages(const std::vector<NoteData>& notes);
