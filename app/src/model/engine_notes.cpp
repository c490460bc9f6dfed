#include "model/engine_notes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

#include "base/numeric.h"
#include "base/text.h"
#include "model/list_ops.h"

namespace {

// An offset never moves a note's start closer than this to its end.
constexpr double kMinOffsetNote = 0.02;
// Vowel weights and strengths are raised to this floor.
constexpr double kMinAdjust = 0.05;
// A continuation lyric continues the previous syllable when it starts less than
// this many ticks after the previous note's end.
constexpr double kContinuationGap = 1.0;

bool is_continuation_lyric(std::string_view lyric) {
    std::string_view trimmed = text::trim_white_space(lyric);
    return trimmed == "+~" || trimmed == "-" || trimmed == "+";
}

std::optional<double> divided(const std::optional<double>& ms) {
    if (!ms) return std::nullopt;
    return *ms / 1000.0;
}

std::optional<Curve> shifted_curve(const std::optional<Curve>& curve, double shift) {
    if (!curve) return std::nullopt;
    Curve out = *curve;
    for (double& t : out.t) t -= shift;
    return out;
}

bool all_neutral(const std::vector<std::pair<double, double>>& pairs) {
    return std::all_of(pairs.begin(), pairs.end(), [](const auto& p) { return p.first == 1.0 && p.second == 1.0; });
}

}  // namespace

namespace {

// The note indices in tick order (IEEE total order), equal ticks in stored
// order. Notes are usually stored in order already; then no sort is needed.
void notes_in_tick_order(const std::vector<NoteData>& notes, std::vector<size_t>& order) {
    order.resize(notes.size());
    std::iota(order.begin(), order.end(), size_t{0});
    auto earlier = [&](size_t a, size_t b) { return numeric::total_order_less(notes[a].tick, notes[b].tick); };
    if (!std::is_sorted(order.begin(), order.end(), earlier)) std::stable_sort(order.begin(), order.end(), earlier);
}

// The overlap flags of the notes, given their tick order.
void overlap_flags_in_order(const std::vector<NoteData>& notes, const std::vector<size_t>& order,
                            std::vector<bool>& flags) {
    const size_t n = notes.size();
    flags.assign(n, false);
    // In tick order a note overlaps a later one exactly when the next note starts
    // before its end, and an earlier one exactly when the largest end so far lies
    // after its start: one sweep instead of comparing every pair.
    double max_end = -std::numeric_limits<double>::infinity();
    for (size_t k = 0; k < n; ++k) {
        const NoteData& note = notes[order[k]];
        const double end = note.tick + note.len;
        if (max_end > note.tick) flags[order[k]] = true;
        if (k + 1 < n && notes[order[k + 1]].tick < end) flags[order[k]] = true;
        if (!std::isnan(note.tick)) max_end = std::fmax(max_end, end);
    }
}

// The working lists of build_track_engine_notes, kept per thread so that a
// long track's lists are not allocated and faulted in again on every call.
struct NoteScratch {
    std::vector<size_t> order;
    std::vector<bool> flags;
    std::vector<const NoteData*> kept;
};
thread_local NoteScratch note_scratch;

}  // namespace

std::vector<bool> note_overlap_flags(const std::vector<NoteData>& notes) {
    std::vector<size_t> order;
    std::vector<bool> flags;
    notes_in_tick_order(notes, order);
    overlap_flags_in_order(notes, order, flags);
    return flags;
}

std::vector<bool> overlapping_notes(const Project& project, size_t track_index) {
    return note_overlap_flags(project.tracks[track_index].notes);
}

std::vector<EngineNote> rebase_engine_notes(const std::vector<EngineNote>& notes, double phrase_start) {
    return collect_rebased_engine_notes(notes, phrase_start);
}

std::vector<EngineNote> build_track_engine_notes(const Project& project, size_t track_index) {
    std::vector<EngineNote> out;
    build_track_engine_notes(project, track_index, out);
    return out;
}

void build_track_engine_notes(const Project& project, size_t track_index, std::vector<EngineNote>& out) {
    const TrackData& track = project.tracks[track_index];
    const TempoMap tempo = project_tempo_map(project);
    // The notes that overlap no other, in tick order: the tick order of all
    // notes without the flagged ones, so one sort serves both.
    NoteScratch& scratch = note_scratch;
    notes_in_tick_order(track.notes, scratch.order);
    overlap_flags_in_order(track.notes, scratch.order, scratch.flags);
    std::vector<const NoteData*>& kept = scratch.kept;
    kept.clear();
    for (size_t i : scratch.order)
        if (!scratch.flags[i]) kept.push_back(&track.notes[i]);

    const double pitch_offset = static_cast<double>(project.key_shift);
    const double cents_offset = project.pitch_shift / 100.0;

    // The notes of an earlier call are overwritten in place, one at a time, and
    // the rest cut off at the end: one pass over the list's memory.
    size_t used = 0;
    out.reserve(kept.size());
    double prev_end_tick = -std::numeric_limits<double>::infinity();
    double prev_sung_end = 0.0;
    std::optional<std::string> prev_vowel;

    for (const NoteData* note_ptr : kept) {
        const NoteData& note = *note_ptr;
        const double s0 = tempo.ticks_to_seconds(note.tick);
        const double s1 = tempo.ticks_to_seconds(note.tick + note.len);
        if (!(s0 < s1)) continue;

        double start = s0;
        if (note.style.offset_ms != 0.0) {
            start = std::fmax(std::fmax(0.0, std::fmin(prev_sung_end, s0)),
                              std::fmin(s1 - kMinOffsetNote, s0 + note.style.offset_ms / 1000.0));
        }

        // The syllables sung and their adjustments; a continuation borrows the
        // previous vowel and takes over its coda.
        // A borrowed syllable is built here; otherwise the note's own are read in place.
        std::vector<SylData> borrowed_syls;
        const std::vector<SylData>* syls_ptr = &note.syls;
        bool borrowed = false;
        std::vector<std::pair<double, double>> borrowed_coda_adj;
        if (note.syls.empty()) {
            if (is_continuation_lyric(note.lyric) && note.tick < prev_end_tick + kContinuationGap && prev_vowel &&
                used > 0) {
                EngineNote& last = out[used - 1];
                SylData syl;
                syl.vowel = *prev_vowel;
                syl.coda = split_consonant_names(last.coda);
                borrowed_coda_adj = std::move(last.coda_adj);
                last.coda.reset();
                last.coda_adj.clear();
                borrowed_syls.push_back(std::move(syl));
                syls_ptr = &borrowed_syls;
                borrowed = true;
            } else {
                prev_vowel.reset();
                prev_end_tick = note.tick + note.len;
                continue;
            }
        }
        const std::vector<SylData>& syls = *syls_ptr;

        const size_t count = syls.size();
        // The vowel adjustment that applies to syllable i, if any.
        auto vowel_adj = [&](size_t i) -> const PhAdj* {
            if (borrowed) return nullptr;
            const std::vector<PhAdj>& rows = note.style.vowels;
            if (i < rows.size() && i < note.syls.size() && rows[i].ph == note.syls[i].vowel) return &rows[i];
            return nullptr;
        };
        std::vector<double> weights = vowel_length_factors(0, count, note, borrowed);
        double total = 0.0;
        for (double w : weights) total += w;

        const double available = s1 - start;
        double syl_start = start;
        size_t p0 = 0;
        for (size_t i = 0; i < count; ++i) {
            const SylData& syl = syls[i];
            const double dur = weights[i] * available / total;
            const PhAdj* adj = vowel_adj(i);
            const double v = adj ? std::fmax(adj->len, kMinAdjust) : 1.0;
            const double w = adj ? adj->strength : 1.0;

            EngineNote en;
            en.pitch = note.pitch + pitch_offset + cents_offset;
            en.start = syl_start;
            en.dur = dur;
            en.vowel = syl.vowel;
            en.velocity = std::fmax(w, kMinAdjust) * note.velocity;
            en.consonant = join_consonant_names(syl.onset);
            en.pitch_curve = shifted_curve(note.pitch_curve, syl_start - s0);
            en.vibrato = note.vibrato;
            en.lyric = note.lyric;
            en.coda = join_consonant_names(syl.coda);
            en.pitch_delta = shifted_curve(note.pitch_delta, syl_start - s0);
            en.devoiced = syl.devoiced;
            if (i == 0) {
                en.glide_in = divided(note.style.glide_in_ms);
                en.overshoot = note.style.overshoot_cents;
            }
            if (i + 1 == count) en.glide_out = divided(note.style.glide_out_ms);
            en.vib_start = divided(note.style.vib_start_ms);
            en.vib_rate = note.style.vib_rate_hz;
            en.vib_depth = note.style.vib_depth_cents;
            en.vib_fade_in = divided(note.style.vib_fade_in_ms);
            en.vib_fade_out = divided(note.style.vib_fade_out_ms);
            if (borrowed) {
                en.coda_adj = borrowed_coda_adj;
            } else {
                en.onset_adj = consonant_adjust_pairs(syl.onset, p0, note, v, w);
                p0 += syl.onset.size();
                en.coda_adj = consonant_adjust_pairs(syl.coda, p0, note, v, w);
                p0 += syl.coda.size();
                if (all_neutral(en.onset_adj)) en.onset_adj.clear();
                if (all_neutral(en.coda_adj)) en.coda_adj.clear();
            }
            syl_start = syl_start + dur;
            if (used < out.size()) {
                out[used] = std::move(en);
            } else {
                out.push_back(std::move(en));
            }
            ++used;
        }
        prev_sung_end = out[used - 1].start + out[used - 1].dur;
        prev_vowel = syls.back().vowel;
        prev_end_tick = note.tick + note.len;
    }
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(used), out.end());
}
