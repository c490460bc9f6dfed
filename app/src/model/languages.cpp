// Note languages after loading: settles `Auto` languages of a loaded or imported
// track and its notes from the syllables the notes already hold.
#include <algorithm>
#include <vector>

#include "base/text.h"
#include "model/list_ops.h"
#include "model/lyrics.h"
#include "phonetics/phonemes.h"

namespace {

// The Auto rule: kana, or a romaji last word, reads as Japanese.
Language auto_rule(std::string_view trimmed) {
    if (contains_kana(trimmed)) return Language::Japanese;
    std::vector<std::string> words = collect_phoneme_tokens(trimmed);
    // Only the last word is tested. A blank text has no words and falls through to English.
    if (!words.empty() && is_romaji_syllable(words.back())) return Language::Japanese;
    return Language::English;
}

}  // namespace

std::optional<Language> guess_note_language(const NoteData& note) {
    const std::string_view trimmed = text::trim_white_space(note.lyric);
    const std::vector<SylData> english = lyric_to_syllables(trimmed, Language::English);
    const std::vector<SylData> japanese = lyric_to_syllables(trimmed, Language::Japanese);
    // Neither reading gives a syllable, as with the rest marks "-" or "R", so the lyric says
    // nothing about the language.
    if (english.empty() && japanese.empty()) return std::nullopt;
    const bool matches_english = note.syls == english;
    const bool matches_japanese = note.syls == japanese || note.syls == phoneme_text_to_syllables(trimmed);
    if (matches_english && !matches_japanese) return Language::English;
    if (matches_japanese && !matches_english) return Language::Japanese;
    // Both readings match, or neither does, for instance after the phonemes were changed by hand,
    // so the text alone decides.
    return auto_rule(trimmed);
}

// Holds one entry per note at the note's own index, empty where there is no guess;
// `normalize_after_load` relies on that.
std::vector<std::optional<Language>> map_note_languages(const std::vector<NoteData>& notes) {
    std::vector<std::optional<Language>> guesses;
    guesses.reserve(notes.size());
    for (const NoteData& note : notes) guesses.push_back(guess_note_language(note));
    return guesses;
}

void TrackData::normalize_after_load() {
    const bool any_auto_note =
        std::any_of(notes.begin(), notes.end(), [](const NoteData& n) { return n.language == Language::Auto; });
    std::vector<std::optional<Language>> guesses;
    if (language == Language::Auto) {
        guesses = map_note_languages(notes);
        size_t english = 0, japanese = 0;
        for (const std::optional<Language>& g : guesses) {
            if (g == Language::English) ++english;
            if (g == Language::Japanese) ++japanese;
        }
        // Notes without a guess count for neither side, and a tie goes to English, as does a track
        // without notes.
        language = japanese > english ? Language::Japanese : Language::English;
        for (size_t i = 0; i < notes.size(); ++i) {
            NoteData& note = notes[i];
            const std::optional<Language>& g = guesses[i];
            // A note that holds any language, Auto included, is passed over here; Auto notes are
            // settled by the last loop.
            if (note.language || !g || *g == language) continue;
            // The guess may rest on the text alone, so it is stored only if that reading gives the
            // syllables the note really holds. Otherwise the note stays without a language of its
            // own.
            if (note.syls == lyric_to_syllables(note.lyric, *g) || note.syls == phoneme_text_to_syllables(note.lyric)) {
                note.language = *g;
            }
        }
    } else {
        // With a fixed track language only Auto notes need a guess, so the costly comparison is
        // skipped when there are none.
        if (!any_auto_note) return;
        guesses = map_note_languages(notes);
    }
    for (size_t i = 0; i < notes.size(); ++i) {
        // Without a guess this clears Auto and leaves the note with no language of its own.
        if (notes[i].language == Language::Auto) notes[i].language = guesses[i];
    }
}
