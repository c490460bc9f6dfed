/*
 * Turns lyrics and typed phonemes into a note's syllables, and syllables back into text and rows
 * for editing. Lyrics go through the Japanese or the English converter, whose items are reduced to
 * `SylData`; typed phonemes are normalised token by token and then grouped around their vowels.
 * Length and strength adjustments live beside the syllables in the note's style, matched by
 * position and name, so setting one rebuilds the rows from the current syllables.
 */
#include "model/lyrics.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "model/list_ops.h"
#include "phonetics/consonants.h"
#include "phonetics/phonemes.h"
#include "synth/tube.h"

namespace {

// These marks give no syllables in any language. The comparison is exact, so the caller trims
// first, and "BR" is not among them.
bool is_rest_lyric(std::string_view trimmed) {
    return trimmed.empty() || trimmed == "-" || trimmed == "+" || trimmed == "R" || trimmed == "r" || trimmed == "br" ||
           trimmed == "cl" || trimmed == "+~";
}

SylData to_syl_data(const Syllable& s) { return SylData{s.onset, s.vowel, s.coda, s.devoiced}; }

std::vector<SylData> syl_data_from_syl_items(const std::vector<SylItem>& items) {
    std::vector<SylData> out;
    for (const SylItem& item : items) {
        // Items that hold something other than a `Syllable` are left out.
        if (const Syllable* s = std::get_if<Syllable>(&item)) out.push_back(to_syl_data(*s));
    }
    return out;
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// A vowel counts as known when the synthesizer has formant targets for it.
bool is_known_vowel(std::string_view name) { return vowel_formant_targets(name).has_value(); }

// The vowel form of a typed token, if one of its three forms is a known vowel.
std::optional<std::string> vowel_form(std::string_view token) {
    // The spelling as typed is tried before the upper and lower case forms, so a name known in
    // that exact case is never altered.
    if (is_known_vowel(token)) return std::string(token);
    std::string upper = ascii_upper(token);
    // These ARPABET variants are replaced by a near vowel: "ax", if not known as typed, becomes
    // "AX" and then "AH".
    if (upper == "AX" || upper == "AXH")
        upper = "AH";
    else if (upper == "AXR")
        upper = "ER";
    else if (upper == "IX")
        upper = "IH";
    else if (upper == "UX")
        upper = "UW";
    if (is_known_vowel(upper)) return upper;
    std::string lower = text::to_lower(token);
    if (is_known_vowel(lower)) return lower;
    return std::nullopt;
}

}  // namespace

std::vector<SylData> syllables_from_phoneme_entries(const std::vector<PhoneEntry>& entries) {
    std::vector<size_t> vowels = phoneme_vowel_positions(entries);
    // Without a vowel there is no syllable to hold the consonants; `split_phonemes_into_syllables`
    // reports the empty result as an error.
    if (vowels.empty()) return {};
    std::vector<SylData> syls = syllables_for_vowels(vowels, entries);
    // Consonants before the first vowel and after the last can belong to one syllable only, so
    // just the clusters between vowels need dividing.
    syls.front().onset = phoneme_names(entries, 0, vowels.front());
    syls.back().coda = phoneme_names(entries, vowels.back() + 1, entries.size());
    for (size_t v = 0; v + 1 < vowels.size(); ++v) {
        std::vector<std::string> between = phoneme_names(entries, vowels[v] + 1, vowels[v + 1]);
        if (between.empty()) continue;
        // The consonants before `split` close the earlier syllable and the rest open the next. For
        // N, T, R and a split of 1, N becomes the coda and T, R the onset.
        const size_t split = onset_split(between);
        syls[v].coda.assign(between.begin(), between.begin() + static_cast<std::ptrdiff_t>(split));
        syls[v + 1].onset.assign(between.begin() + static_cast<std::ptrdiff_t>(split), between.end());
    }
    return syls;
}

std::vector<SylData> lyric_to_syllables(std::string_view lyric, Language language) {
    const std::string_view trimmed = text::trim_white_space(lyric);
    if (is_rest_lyric(trimmed)) return {};
    bool japanese = language == Language::Japanese;
    // The same test as `auto_rule` in languages.cpp. The two should stay in step, so that a lyric
    // reads alike here and when languages are settled.
    if (language == Language::Auto) {
        if (contains_kana(trimmed)) {
            japanese = true;
        } else {
            std::vector<std::string> words = collect_phoneme_tokens(trimmed);
            japanese = !words.empty() && is_romaji_syllable(words.back());
        }
    }
    if (japanese) return syl_data_from_syl_items(japanese_lyric_syllables(trimmed));
    return syl_data_from_syl_items(english_word_syllables(trimmed));
}

std::string default_note_lyric(std::string_view setting, Language track_language) {
    const std::string_view trimmed = text::trim_white_space(setting);
    if (trimmed.empty()) return track_language == Language::English ? "ah" : "a";
    // In an English track the setting "a" becomes "ah", so "a" and an empty setting give the same
    // lyric in every track language.
    if (trimmed == "a" && track_language == Language::English) return "ah";
    return std::string(trimmed);
}

std::vector<SylData> phoneme_text_to_syllables(std::string_view text) {
    // Unlike `lyric_to_syllables` this makes no check for rest marks, so a text such as "R"
    // reaches the converter.
    return syl_data_from_syl_items(japanese_lyric_syllables(text::trim_white_space(text)));
}

// Syllable borders are not written, so typing the text back in may divide the consonants
// differently.
std::string note_phoneme_text(const NoteData& note) {
    std::string text;
    auto add = [&](const std::string& ph) {
        if (!text.empty()) text += ' ';
        text += ph;
    };
    for (const SylData& syl : note.syls) {
        for (const std::string& ph : syl.onset) add(ph);
        add(syl.vowel);
        for (const std::string& ph : syl.coda) add(ph);
    }
    return text;
}

std::vector<PhonemeRow> list_syllable_phonemes(const NoteData& note) {
    std::vector<PhonemeRow> rows;
    // Consonants are numbered through the whole note and vowels by syllable, which is the
    // numbering `set_syllable_adjust` expects. K AE T followed by S IY gives K 0, AE 0, T 1, S 2,
    // IY 1.
    size_t consonant = 0;
    for (size_t s = 0; s < note.syls.size(); ++s) {
        const SylData& syl = note.syls[s];
        for (const std::string& ph : syl.onset) rows.push_back({ph, 0, consonant++});
        rows.push_back({syl.vowel, 1, s});
        for (const std::string& ph : syl.coda) rows.push_back({ph, 0, consonant++});
    }
    return rows;
}

Result<void> split_phonemes_into_syllables(NoteData& note, std::string_view text, Language language) {
    const std::string_view trimmed = text::trim_white_space(text);
    // Clearing the text returns the note to its lyric's syllables and drops the manual mark.
    if (trimmed.empty()) {
        note.syls = lyric_to_syllables(note.lyric, language);
        note.ph_manual = false;
        return {};
    }
    // Entries are gathered apart from the note, which changes only after every token is known and
    // a vowel is found. A failure leaves it as it was.
    std::vector<PhoneEntry> entries;
    for (const std::string& token : collect_phoneme_tokens(trimmed)) {
        // A bar is accepted but sets no border; the division is worked out anew from the vowels.
        if (token == "|") continue;
        // The order of these tests decides ambiguous spellings: a vowel wins over a consonant, and
        // an ARPABET name over a consonant as typed or in lower case.
        if (std::optional<std::string> vowel = vowel_form(token)) {
            entries.push_back({true, std::move(*vowel)});
        } else if (std::optional<std::string> name = arpabet_consonant_name(token)) {
            entries.push_back({false, std::move(*name)});
        } else if (is_known_consonant(token)) {
            entries.push_back({false, token});
        } else if (std::string lower = text::to_lower(token); is_known_consonant(lower)) {
            entries.push_back({false, std::move(lower)});
        } else {
            return fail(fmt::format("unknown phoneme \"{}\"", token));
        }
    }
    std::vector<SylData> syls = syllables_from_phoneme_entries(entries);
    if (syls.empty()) return fail("phonemes need at least one vowel");
    note.syls = std::move(syls);
    note.ph_manual = true;
    return {};
}

NoteData NoteData::from_lyric(std::string lyric, double tick, double len, double pitch) {
    NoteData note;
    note.tick = tick;
    note.len = len;
    note.pitch = pitch;
    // The syllables are made before the next line moves the lyric away.
    note.syls = lyric_to_syllables(lyric, Language::Auto);
    note.lyric = std::move(lyric);
    return note;
}

void NoteData::set_syllable_adjust(int kind, size_t index, double len_factor, double strength_factor) {
    std::vector<PhAdj> rows;
    if (kind == 1) {
        rows.reserve(syls.size());
        for (size_t i = 0; i < syls.size(); ++i) {
            const std::vector<PhAdj>& old = style.vowels;
            // A row is kept only if the same syllable still has the same vowel; otherwise it
            // starts neutral.
            if (i < old.size() && old[i].ph == syls[i].vowel) {
                rows.push_back({syls[i].vowel, old[i].len, old[i].strength});
            } else {
                rows.push_back({syls[i].vowel, 1.0, 1.0});
            }
        }
    } else {
        rows = collect_ph_adj_defaults(syllable_consonant_names(syls), 0, *this);
    }
    // An index past the last phoneme sets nothing, but the rebuilt rows are still stored, which
    // drops outdated ones.
    if (index < rows.size()) {
        rows[index].len = len_factor;
        rows[index].strength = strength_factor;
    }
    // Rows that are all 1.0 are stored as an empty list. This loses nothing, because a missing row
    // is read as 1.0, and a note without phonemes ends up here too.
    const bool neutral =
        std::all_of(rows.begin(), rows.end(), [](const PhAdj& r) { return r.len == 1.0 && r.strength == 1.0; });
    std::vector<PhAdj>& target = kind == 1 ? style.vowels : style.phonemes;
    if (neutral) {
        target.clear();
    } else {
        target = std::move(rows);
    }
}
