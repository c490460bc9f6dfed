/*
 * Edits a track's note groups and syllables in place, and computes new spans for audio clips that
 * are trimmed. Clip code works in seconds, with ticks converted at the edges: one value is the
 * position on the song, the other the position inside the recording. A second of recording fills a
 * second of song, so a distance measured on one can be added to the other. The clip functions
 * return a changed copy and leave the given span alone.
 */
#include "model/track_edits.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "model/list_ops.h"
#include "model/lyrics.h"

namespace {

// A trimmed clip keeps at least this much of its recording.
constexpr double kMinClipSeconds = 0.05;
// A new end this close to the recording's end means "to the end".
constexpr double kClipEndTolerance = 0.000001;

// A negative or non-finite position counts as the start of the song.
double clip_start_seconds(const AudioSpan& span, const TempoMap& tempo) {
    if (!std::isfinite(span.at)) return 0.0;
    return tempo.ticks_to_seconds(std::fmax(span.at, 0.0));
}

}  // namespace

bool TrackData::group_notes(const std::vector<size_t>& indices) {
    std::vector<size_t> kept = filter_valid_note_indices(indices, notes);
    if (kept.empty()) return false;
    uint32_t id = 1;
    if (!groups.empty()) {
        uint32_t largest = 0;
        for (const Group& group : groups) largest = std::max(largest, group.id);
        // One above the largest id in use, not the count: ids 1 and 4 give 5.
        id = largest + 1;
    }
    for (size_t index : kept) notes[index].group = id;
    // Moving notes may have emptied their former groups. Those go before the count below is taken;
    // the new group is not in the list yet.
    remove_empty_groups();
    // Numbering starts at the count plus one and skips taken names: with "Group 1" and "Group 3"
    // it tries 3 and settles on "Group 4".
    uint64_t n = groups.size() + 1;
    std::string name;
    for (;;) {
        name = fmt::format("Group {}", n);
        bool taken = std::any_of(groups.begin(), groups.end(), [&](const Group& g) { return g.name == name; });
        if (!taken) break;
        ++n;
    }
    groups.push_back(Group{id, std::move(name), Expr{}});
    return true;
}

void TrackData::remove_empty_groups() {
    std::set<uint32_t> used;
    for (const NoteData& note : notes) {
        if (note.group) used.insert(*note.group);
    }
    retain_used_groups(groups, used);
}

void TrackData::resyllabify_notes(const std::vector<size_t>& indices, const std::vector<Language>& previous_languages) {
    for (size_t k = 0; k < indices.size(); ++k) {
        const size_t index = indices[k];
        // Both lists are matched by position `k`, not by note index; an entry without a partner is
        // skipped.
        if (index >= notes.size() || k >= previous_languages.size()) continue;
        NoteData& note = notes[index];
        if (note.ph_manual) continue;
        const Language previous = previous_languages[k];
        // Syllables that equal none of the automatic results for this lyric were set some other
        // way, and are kept.
        const bool derived = note.syls == lyric_to_syllables(note.lyric, previous) ||
                             note.syls == lyric_to_syllables(note.lyric, Language::Auto) ||
                             note.syls == lyric_to_syllables(note.lyric, Language::English) ||
                             note.syls == lyric_to_syllables(note.lyric, Language::Japanese) ||
                             note.syls == phoneme_text_to_syllables(note.lyric);
        if (!derived) continue;
        note.syls = lyric_to_syllables(note.lyric, note.language.value_or(language));
    }
}

std::pair<double, double> audio_clip_source_range(const AudioSpan& span, double length) {
    const double start = std::isfinite(span.from) ? std::clamp(span.from, 0.0, length) : 0.0;
    double end = length;
    // The end is never before the start: with length 10, from 12 and to 5, both become 10 and the
    // clip is empty.
    if (span.to && std::isfinite(*span.to)) end = std::clamp(*span.to, start, length);
    return {start, end};
}

double audio_clip_end_time(const AudioSpan& span, const TempoMap& tempo, double length) {
    auto [start, end] = audio_clip_source_range(span, length);
    return clip_start_seconds(span, tempo) + (end - start);
}

AudioSpan trim_audio_clip_end(const AudioSpan& span, const TempoMap& tempo, double length, double tick) {
    const double start = audio_clip_source_range(span, length).first;
    const double a = clip_start_seconds(span, tempo);
    const double s = tempo.ticks_to_seconds(std::fmax(tick, 0.0));
    // With from 2 and the clip starting at 4 s, dragging to 7 s gives 2 + 3 = 5 in the recording.
    const double new_end = start + std::fmax(s - a, kMinClipSeconds);
    AudioSpan out = span;
    if (new_end < length - kClipEndTolerance) {
        out.to = new_end;
    } else {
        // No end means the clip plays to the end of the recording; this also covers a drag past
        // it.
        out.to.reset();
    }
    return out;
}

AudioSpan trim_audio_clip_start(const AudioSpan& span, const TempoMap& tempo, double length, double tick) {
    auto [start, end] = audio_clip_source_range(span, length);
    const double a = clip_start_seconds(span, tempo);
    const double s = tempo.ticks_to_seconds(std::fmax(tick, 0.0));
    double d = s - a;
    // Leftwards, the edge stops at the start of the song or of the recording, whichever comes
    // first. With a = 4 and start = 2, a drag to 1 s gives -3, limited to -2.
    d = std::fmax(d, -std::fmin(a, start));
    // A clip already shorter than the minimum cannot be trimmed further, but can still be extended
    // to the left.
    d = std::fmin(d, std::fmax(end - start - kMinClipSeconds, 0.0));
    AudioSpan out = span;
    // Position and source start move by the same amount and `to` is untouched, so the right edge
    // stays where it was.
    out.at = tempo.seconds_to_ticks(a + d);
    out.from = std::fmax(start + d, 0.0);
    return out;
}

// Works on its own copy. Notes before `origin` get negative ticks.
std::vector<NoteData> shift_note_ticks(std::vector<NoteData> notes, double origin) {
    for (NoteData& note : notes) note.tick -= origin;
    return notes;
}
