/*
 * Answers questions about a time range by binary search over arrays that refresh derives from a
 * note list. refresh sorts positions by tick, then makes one pass for the running largest end and
 * another for the pitch range. The queries hold positions rather than notes, so they must be given
 * the same list that refresh last saw.
 */
#include "model/note_index.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "base/numeric.h"
#include "model/engine_notes.h"

bool NoteIndex::current(const std::vector<NoteData>& notes, uint64_t at) const {
    // An edit in place can leave address and size unchanged, so only a new revision reveals it.
    return at != 0 && revision == at && data == notes.data() && size == notes.size();
}

void NoteIndex::refresh(const std::vector<NoteData>& notes, uint64_t at) {
    if (current(notes, at)) return;
    data = notes.data();
    size = notes.size();
    revision = at;
    order.resize(notes.size());
    std::iota(order.begin(), order.end(), size_t{0});
    auto earlier = [&](size_t a, size_t b) { return numeric::total_order_less(notes[a].tick, notes[b].tick); };
    stored_in_order = std::is_sorted(order.begin(), order.end(), earlier);
    if (!stored_in_order) std::stable_sort(order.begin(), order.end(), earlier);
    reach.resize(notes.size());
    double largest = -std::numeric_limits<double>::infinity();
    last_end.reset();
    for (size_t k = 0; k < order.size(); ++k) {
        const NoteData& note = notes[order[k]];
        const double end = note.tick + note.len;
        // The running maximum never falls, which the binary search in notes_meeting needs. Ends
        // 960 then 480 give reach 960, 960.
        largest = numeric::max_num(largest, end);
        reach[k] = largest;
        if (!std::isnan(end)) last_end = numeric::max_num(last_end.value_or(end), end);
    }
    overlap = note_overlap_flags(notes);
    lowest_pitch = highest_pitch = notes.empty() ? 0.0 : notes.front().pitch;
    for (const NoteData& note : notes) {
        lowest_pitch = std::min(lowest_pitch, note.pitch);
        highest_pitch = std::max(highest_pitch, note.pitch);
    }
}

void NoteIndex::notes_meeting(const std::vector<NoteData>& notes, double from, double to,
                              std::vector<size_t>& out) const {
    out.clear();
    if (std::isnan(from) || std::isnan(to)) {
        out.resize(notes.size());
        std::iota(out.begin(), out.end(), size_t{0});
        return;
    }
    // Past `end_k` every tick lies after `to`; before `begin_k` every end lies
    // before `from` (reach never falls).
    const auto end_k = static_cast<size_t>(
        std::partition_point(order.begin(), order.end(),
                             [&](size_t i) { return !numeric::total_order_less(to, notes[i].tick); }) -
        order.begin());
    // This only skips a prefix; a short note behind a long one still needs the test below. With
    // notes 0-1000 and 100-200 and `from` 500, reach is 1000, 1000, so begin_k is 0 and the loop
    // rejects the second.
    const auto begin_k = static_cast<size_t>(
        std::partition_point(reach.begin(), reach.end(), [&](double r) { return !(r >= from); }) - reach.begin());
    for (size_t k = begin_k; k < end_k; ++k) {
        const NoteData& note = notes[order[k]];
        if (note.tick <= to && note.tick + note.len >= from) out.push_back(order[k]);
    }
    // Hits were collected in tick order, which is ascending by index only if the notes are stored
    // that way.
    if (!stored_in_order) std::sort(out.begin(), out.end());
}

std::optional<double> NoteIndex::next_start_after(const std::vector<NoteData>& notes, double tick) const {
    const auto it = std::partition_point(order.begin(), order.end(),
                                         [&](size_t i) { return !numeric::total_order_less(tick, notes[i].tick); });
    if (it == order.end() || std::isnan(notes[*it].tick)) return std::nullopt;
    return notes[*it].tick;
}

void refresh_note_indices(std::vector<NoteIndex>& indices, const Project& project, uint64_t revision) {
    indices.resize(project.tracks.size());
    for (size_t t = 0; t < project.tracks.size(); ++t) indices[t].refresh(project.tracks[t].notes, revision);
}
