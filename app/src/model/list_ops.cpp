/*
 * Builds the lists that other model code works on: phoneme names and bare syllables for the lyric
 * code, note selections, strength windows, adjustment rows and group spans. Several results point
 * into the caller's notes or groups, so those vectors must stay alive and unchanged while the
 * result is used. Consonant rows are addressed by a running position over the whole note, onset
 * then coda of each syllable, and a row applies only while its phoneme name still matches.
 */
#include "model/list_ops.h"

#include <cmath>
#include <limits>

#include "base/text.h"

std::vector<size_t> phoneme_vowel_positions(const std::vector<PhoneEntry>& entries) {
    std::vector<size_t> positions;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].is_vowel) positions.push_back(i);
    }
    return positions;
}

std::vector<std::string> phoneme_names(const std::vector<PhoneEntry>& entries, size_t begin, size_t end) {
    std::vector<std::string> names;
    // Clamping the end and returning nothing for an empty or reversed range lets a caller ask for
    // what follows the last vowel. With five entries and that vowel at 4, the range is 5 to 5 and
    // the coda is empty.
    if (end > entries.size()) end = entries.size();
    if (begin >= end) return names;
    names.reserve(end - begin);
    for (size_t i = begin; i < end; ++i) names.push_back(entries[i].name);
    return names;
}

std::vector<SylData> syllables_for_vowels(const std::vector<size_t>& vowel_positions,
                                          const std::vector<PhoneEntry>& entries) {
    std::vector<SylData> syls;
    syls.reserve(vowel_positions.size());
    for (size_t position : vowel_positions) {
        SylData syl;
        // Positions are not checked, so they must come from this same entry list, as
        // `phoneme_vowel_positions` gives them.
        syl.vowel = entries[position].name;
        syls.push_back(std::move(syl));
    }
    return syls;
}

std::vector<size_t> filter_valid_note_indices(const std::vector<size_t>& indices, const std::vector<NoteData>& notes) {
    std::vector<size_t> kept;
    for (size_t index : indices) {
        if (index < notes.size()) kept.push_back(index);
    }
    return kept;
}

std::vector<size_t> collect_selection(const NoteSelection& selection) { return {selection.begin(), selection.end()}; }

std::vector<size_t> collect_selected_indices_below(const NoteSelection& selection, const TrackData& track) {
    std::vector<size_t> kept;
    for (size_t index : selection) {
        if (index < track.notes.size()) kept.push_back(index);
    }
    return kept;
}

std::vector<const NoteData*> collect_unflagged_notes(const std::vector<NoteData>& notes,
                                                     const std::vector<bool>& flags) {
    std::vector<const NoteData*> kept;
    // The shorter list ends the loop, so a note without a flag is left out.
    for (size_t i = 0; i < notes.size() && i < flags.size(); ++i) {
        if (!flags[i]) kept.push_back(&notes[i]);
    }
    return kept;
}

// Strength windows open this much before the note, so that the voice is already
// pressing when the note's consonants start.
constexpr double kStrengthLead = 0.06;

std::vector<NoteStrengthSpan> collect_note_times(const std::vector<NoteData>& notes, const TempoMap& tempo) {
    std::vector<NoteStrengthSpan> spans;
    for (const NoteData& note : notes) {
        if (note.style.strength == 0.0) continue;
        // The lead is taken off after converting to seconds, so it is the same at any tempo. A
        // note from 1.00 s to 1.50 s gets the window 0.94 s to 1.44 s, and one starting before
        // 0.06 s gets a negative start.
        spans.push_back({tempo.ticks_to_seconds(note.tick) - kStrengthLead,
                         tempo.ticks_to_seconds(note.tick + note.len) - kStrengthLead, note.style.strength});
    }
    return spans;
}

std::vector<const NoteData*> collect_roll_items(const std::vector<NoteData>& notes, const Group& group) {
    std::vector<const NoteData*> items;
    for (const NoteData& note : notes) {
        if (note.group == group.id) items.push_back(&note);
    }
    return items;
}

std::optional<std::string> next_syllable_consonant(SyllableConsonantCursor& cursor) {
    if (cursor.syls == nullptr) return std::nullopt;
    while (cursor.syllable < cursor.syls->size()) {
        const SylData& syl = (*cursor.syls)[cursor.syllable];
        const std::vector<std::string>& part = cursor.in_coda ? syl.coda : syl.onset;
        // The index moves on after the read, so the next call resumes at the following consonant.
        if (cursor.index < part.size()) return part[cursor.index++];
        // This part is used up: an onset leads to the same syllable's coda, a coda to the next
        // syllable's onset. Empty parts pass through here without ending the iteration. For onset
        // {K}, coda {T} and then onset {S}, the calls give K, T, S and then nothing.
        cursor.index = 0;
        if (cursor.in_coda) {
            cursor.in_coda = false;
            ++cursor.syllable;
        } else {
            cursor.in_coda = true;
        }
    }
    return std::nullopt;
}

std::vector<std::string> syllable_consonant_names(const std::vector<SylData>& syls) {
    std::vector<std::string> names;
    SyllableConsonantCursor cursor{&syls};
    while (std::optional<std::string> name = next_syllable_consonant(cursor)) names.push_back(std::move(*name));
    return names;
}

std::vector<PhAdj> collect_ph_adj_defaults(const std::vector<std::string>& names, size_t start, const NoteData& note) {
    std::vector<PhAdj> rows;
    rows.reserve(names.size());
    const std::vector<PhAdj>& old = note.style.phonemes;
    for (size_t i = 0; i < names.size(); ++i) {
        // `start` is the number of the note's consonants that come before `names`, since the
        // stored rows run over the whole note.
        size_t p = start + i;
        // Position and name must both match, so rows left over from earlier phonemes do not carry
        // over. With old rows K, T and names K, S from start 0, K keeps its values and S becomes
        // neutral.
        if (p < old.size() && old[p].ph == names[i]) {
            rows.push_back({names[i], old[p].len, old[p].strength});
        } else {
            rows.push_back({names[i], 1.0, 1.0});
        }
    }
    return rows;
}

// Strength divisors are raised to this floor, so a silenced vowel cannot blow
// its consonants' factors up to infinity.
constexpr double kMinAdjust = 0.05;

std::vector<std::pair<double, double>> consonant_adjust_pairs(const std::vector<std::string>& names, size_t p0,
                                                              const NoteData& note, double vowel_len,
                                                              double vowel_strength) {
    std::vector<std::pair<double, double>> pairs;
    pairs.reserve(names.size());
    const std::vector<PhAdj>& rows = note.style.phonemes;
    const double s = std::fmax(vowel_strength, kMinAdjust);
    for (size_t k = 0; k < names.size(); ++k) {
        size_t p = p0 + k;
        double len = 1.0;
        double strength = 1.0;
        if (p < rows.size() && rows[p].ph == names[k]) {
            len = rows[p].len;
            strength = rows[p].strength;
        }
        // Both factors are made relative to the vowel's. Length 1.5 over a vowel length of 0.5
        // gives 3.0, and strength 1.0 over a silenced vowel gives 1.0 / 0.05 = 20. Names without a
        // row are divided too. Only the strength has a floor here, so `vowel_len` must not be
        // zero.
        pairs.emplace_back(len / vowel_len, strength / s);
    }
    return pairs;
}

std::vector<double> vowel_length_factors(size_t begin, size_t end, const NoteData& note, bool borrowed) {
    std::vector<double> factors;
    if (begin >= end) return factors;
    factors.reserve(end - begin);
    const std::vector<PhAdj>& rows = note.style.vowels;
    for (size_t i = begin; i < end; ++i) {
        // Borrowed syllables are not the note's own, so its vowel rows do not apply to them. The
        // index is checked against both lists because `end` may lie beyond either.
        if (!borrowed && i < rows.size() && i < note.syls.size() && rows[i].ph == note.syls[i].vowel) {
            // The floor keeps the factor above zero, so it can serve as a divisor.
            factors.push_back(std::fmax(rows[i].len, kMinAdjust));
        } else {
            factors.push_back(1.0);
        }
    }
    return factors;
}

std::vector<std::string> collect_phoneme_tokens(std::string_view text) {
    std::vector<std::string> words;
    // The pieces are views into `text`; copying them lets the words outlive it.
    for (std::string_view word : text::split_white_space(text)) words.emplace_back(word);
    return words;
}

std::vector<GroupSpan> collect_group_spans(const TrackData& track) {
    std::vector<GroupSpan> spans;
    for (const Group& group : track.groups) {
        std::vector<const NoteData*> members = collect_roll_items(track.notes, group);
        // A group without notes has no span, and skipping it keeps the starting values below out
        // of the result.
        if (members.empty()) continue;
        double start = std::numeric_limits<double>::max();
        double end = 0.0;
        for (const NoteData* note : members) {
            // The earliest start and the latest end may belong to different notes: 0 to 480 and
            // 240 to 960 give 0 to 960.
            start = std::fmin(start, note->tick);
            end = std::fmax(end, note->tick + note->len);
        }
        spans.push_back({start, end, &group.expr});
    }
    return spans;
}

// Erasing shifts the groups that remain, so pointers into this list, such as those in `GroupSpan`,
// must not be kept across the call.
void retain_used_groups(std::vector<Group>& groups, const std::set<uint32_t>& used) {
    std::erase_if(groups, [&](const Group& group) { return !used.contains(group.id); });
}

std::vector<EngineNote> collect_rebased_engine_notes(const std::vector<EngineNote>& notes, double phrase_start) {
    std::vector<EngineNote> rebased;
    rebased.reserve(notes.size());
    for (const EngineNote& note : notes) {
        EngineNote copy = note;
        // Only `start` moves: a note at 12.5 s in a phrase starting at 12.0 s begins at 0.5 s.
        copy.start = note.start - phrase_start;
        rebased.push_back(std::move(copy));
    }
    return rebased;
}
