/*
 * Carries out note edits directly on a track's note list. The index-list operations first drop
 * indices outside the list; merging and the lyric edits then order the rest by start tick, because
 * list order says nothing about time. Inserting and shifting lyrics pick their notes with
 * notes_from_selection and write new text through set_note_lyric, which keeps a note's syllables
 * in step with its lyric. Splitting appends a note and merging erases some, so indices and
 * references held across those calls can go stale.
 */
#include "roll/noteops.h"

#include <algorithm>
#include <cmath>

#include "base/numeric.h"
#include "base/text.h"
#include "import/tempo.h"
#include "model/lyrics.h"

namespace noteops {
namespace {

// A split point must lie more than this many ticks inside the note at both ends.
constexpr double SPLIT_MARGIN_TICKS = 1.0;
constexpr const char* CONTINUATION_LYRIC = "-";
constexpr double LOWEST_PITCH = 12.0;    // C0
constexpr double HIGHEST_PITCH = 108.0;  // C8
constexpr char32_t KANA_FIRST = 0x3040;
constexpr char32_t KANA_LAST = 0x30FF;
constexpr char32_t LONG_VOWEL_MARK = 0x30FC;
// The small tsu is not in this list, so it becomes a syllable of its own.
constexpr std::u32string_view SMALL_KANA = U"ぁぃぅぇぉゃゅょゎァィゥェォャュョヮ";
constexpr double TICKS_PER_QUARTER = 480.0;

bool is_kana(char32_t cp) { return cp >= KANA_FIRST && cp <= KANA_LAST; }

// An empty string counts as all kana, so a caller that needs a real character tests for emptiness
// itself.
bool all_kana(std::string_view s) {
    size_t pos = 0;
    while (pos < s.size()) {
        if (!is_kana(text::next_code_point(s, pos))) return false;
    }
    return true;
}

// Order and duplicates are kept; merge_notes removes the duplicates itself.
std::vector<size_t> valid_indices(const TrackData& track, const std::vector<size_t>& indices) {
    std::vector<size_t> out;
    out.reserve(indices.size());
    for (size_t i : indices) {
        if (i < track.notes.size()) out.push_back(i);
    }
    return out;
}

// A plain < on ticks that are not numbers would break the ordering std::stable_sort relies on.
// Notes with equal ticks keep the order they came in.
void order_by_start(const TrackData& track, std::vector<size_t>& indices) {
    std::stable_sort(indices.begin(), indices.end(), [&](size_t a, size_t b) {
        return numeric::total_order_less(track.notes[a].tick, track.notes[b].tick);
    });
}

// Points before the new start are kept and get negative times.
void shift_curve_times(std::optional<Curve>& curve, double by_seconds) {
    if (!curve) return;
    for (double& t : curve->t) t -= by_seconds;
}

}  // namespace

bool split_note_at(Project& project, size_t track_index, size_t n, double x) {
    TempoMap tempo(project.tempos, TICKS_PER_QUARTER);
    if (track_index >= project.tracks.size()) return false;
    TrackData& track = project.tracks[track_index];
    if (n >= track.notes.size()) return false;
    NoteData& note = track.notes[n];
    // Written as negated comparisons so that a tick, length or split point that is not a number is
    // refused as well.
    if (!(x > note.tick + SPLIT_MARGIN_TICKS) || !(x < note.tick + note.len - SPLIT_MARGIN_TICKS)) return false;

    // Curve times are in seconds from the note's start. Converting both ticks and subtracting
    // takes in tempo changes between them.
    double s = tempo.ticks_to_seconds(x) - tempo.ticks_to_seconds(note.tick);
    // Copied before the first half is shortened, since the second length needs the old end. A note
    // at tick 480 of length 480 split at 720 gives 480 to 720 and 720 to 960.
    NoteData second = note;
    second.tick = x;
    second.len = (note.tick + note.len) - x;
    // GCC 12 false positive: it takes the copy of an assigned literal for an overlapping one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    second.lyric = CONTINUATION_LYRIC;
#pragma GCC diagnostic pop
    second.syls.clear();
    second.ph_manual = false;
    shift_curve_times(second.pitch_curve, s);
    shift_curve_times(second.pitch_delta, s);

    // This must come before push_back, which may move the list's storage and leave the reference
    // dangling.
    note.len = x - note.tick;
    track.notes.push_back(std::move(second));
    return true;
}

std::pair<bool, size_t> merge_notes(TrackData& track, const std::vector<size_t>& indices) {
    std::vector<size_t> valid = valid_indices(track, indices);
    if (valid.size() < 2) return {false, 0};
    order_by_start(track, valid);
    size_t first = valid.front();

    // A note whose end is not a number takes no part in the end.
    double end = -INFINITY;
    bool any_end = false;
    for (size_t i : valid) {
        double e = track.notes[i].tick + track.notes[i].len;
        if (std::isnan(e)) continue;
        // The first usable end replaces the start value and later ones can only raise it. If no
        // end is a number, the first note keeps its length.
        end = any_end ? std::fmax(end, e) : e;
        any_end = true;
    }
    if (any_end) track.notes[first].len = end - track.notes[first].tick;

    // A duplicate index would erase a second, unrelated note, and a repeat of the first index
    // would erase the merged note itself, so both are taken out.
    std::vector<size_t> removed(valid.begin() + 1, valid.end());
    std::sort(removed.begin(), removed.end());
    removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
    removed.erase(std::remove(removed.begin(), removed.end(), first), removed.end());
    size_t below_first = 0;
    // Erasing from the highest index down keeps the remaining indices right. With first at 5 and 2
    // and 7 removed, one erased note lay below, so the merged note ends up at 4.
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
        if (*it < first) ++below_first;
        track.notes.erase(track.notes.begin() + static_cast<std::ptrdiff_t>(*it));
    }
    track.remove_empty_groups();
    return {true, first - below_first};
}

void clear_note_styles(TrackData& track, const std::vector<size_t>& indices) {
    for (size_t i : valid_indices(track, indices)) track.notes[i].style = NoteStyle{};
}

// "hello きゃー" gives "hello", "きゃ" and "-". The output list runs on across words, so a small kana
// that opens a word joins a kana syllable before it; after a Latin word or "-" it stands alone.
std::vector<std::string> split_lyric_syllables(std::string_view input) {
    std::vector<std::string> out;
    for (std::string_view word : text::split_white_space(input)) {
        if (!all_kana(word)) {
            out.emplace_back(word);
            continue;
        }
        size_t pos = 0;
        while (pos < word.size()) {
            size_t start = pos;
            char32_t cp = text::next_code_point(word, pos);
            std::string_view ch = word.substr(start, pos - start);
            if (cp == LONG_VOWEL_MARK) {
                out.emplace_back(CONTINUATION_LYRIC);
            } else if (SMALL_KANA.find(cp) != std::u32string_view::npos && !out.empty() && !out.back().empty() &&
                       all_kana(out.back())) {
                out.back().append(ch);
            } else {
                out.emplace_back(ch);
            }
        }
    }
    return out;
}

std::vector<size_t> notes_from_selection(const TrackData& track, const std::vector<size_t>& indices) {
    std::vector<size_t> valid = valid_indices(track, indices);
    // The count includes duplicates, so one index given twice does not widen the selection.
    if (valid.size() == 1) {
        double from = track.notes[valid.front()].tick;
        valid.clear();
        for (size_t i = 0; i < track.notes.size(); ++i) {
            // "At or after" in the same total order the sort uses.
            if (!numeric::total_order_less(track.notes[i].tick, from)) valid.push_back(i);
        }
    }
    order_by_start(track, valid);
    return valid;
}

std::pair<size_t, size_t> insert_lyrics(TrackData& track, const std::vector<size_t>& indices, std::string_view text) {
    std::vector<std::string> syllables = split_lyric_syllables(text);
    std::vector<size_t> targets = notes_from_selection(track, indices);
    // Surplus text or surplus notes are left alone: five syllables on three notes return 3 and 2.
    size_t k = std::min(syllables.size(), targets.size());
    for (size_t i = 0; i < k; ++i) set_note_lyric(track, targets[i], syllables[i]);
    return {k, syllables.size() - k};
}

bool shift_lyrics(TrackData& track, const std::vector<size_t>& indices, bool forward, std::string_view filler) {
    std::vector<size_t> targets = notes_from_selection(track, indices);
    if (targets.size() < 2) return false;
    struct Carried {
        std::string lyric;
        std::vector<SylData> syls;
        bool ph_manual;
    };
    // All lyrics are copied before any is written, since each note is overwritten with its
    // neighbour's. Forward, a b c becomes filler a b and c is lost; back, it becomes b c filler
    // and a is lost.
    std::vector<Carried> copies;
    copies.reserve(targets.size());
    for (size_t i : targets) copies.push_back({track.notes[i].lyric, track.notes[i].syls, track.notes[i].ph_manual});

    auto take = [&](size_t target, const Carried& c) {
        NoteData& note = track.notes[target];
        note.lyric = c.lyric;
        note.syls = c.syls;
        note.ph_manual = c.ph_manual;
    };
    size_t n = targets.size();
    if (forward) {
        set_note_lyric(track, targets[0], filler);
        for (size_t i = 1; i < n; ++i) take(targets[i], copies[i - 1]);
    } else {
        set_note_lyric(track, targets[n - 1], filler);
        for (size_t i = 0; i + 1 < n; ++i) take(targets[i], copies[i + 1]);
    }
    return true;
}

void set_note_lyric(TrackData& track, size_t n, std::string_view lyric) {
    if (n >= track.notes.size()) return;
    NoteData& note = track.notes[n];
    note.lyric = std::string(lyric);
    note.syls = lyric_to_syllables(lyric, note.language.value_or(track.language));
    note.ph_manual = false;
}

bool transpose_notes(TrackData& track, const std::vector<size_t>& indices, double semitones) {
    std::vector<size_t> valid = valid_indices(track, indices);
    if (valid.empty()) return false;
    // All pitches are checked before the first is changed, so one note out of range leaves the
    // whole selection as it was. A note at 100 moved up by 12 would reach 112, above 108, and
    // nothing moves.
    for (size_t i : valid) {
        double p = track.notes[i].pitch + semitones;
        if (std::isnan(p) || p < LOWEST_PITCH || p > HIGHEST_PITCH) return false;
    }
    for (size_t i : valid) track.notes[i].pitch += semitones;
    return true;
}

}  // namespace noteops
