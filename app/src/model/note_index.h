// The notes of each track arranged by time, for what draws them: which notes
// meet a tick range without walking them all, their overlap flags, the end of
// the last and the pitch range. An index is kept while the project revision
// and the track's note list are those it was built from, so a frame that
// changes nothing walks no note.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "model/project.h"

struct NoteIndex {
    // Tick order (IEEE total order), equal ticks in stored order.
    std::vector<size_t> order;
    bool stored_in_order = true;  // order is 0, 1, 2...
    // reach[k]: the largest end (tick + len) of order[0..k], NaN ends ignored.
    std::vector<double> reach;
    // note_overlap_flags of the notes.
    std::vector<bool> overlap;
    // The largest end of the notes, NaN ends ignored; none without one.
    std::optional<double> last_end;
    // The lowest and highest pitch, in stored order with std::min and std::max
    // from the first note's (both 0 without notes).
    double lowest_pitch = 0.0;
    double highest_pitch = 0.0;

    // What it was built from. A revision of 0 names no revision: such an
    // index is never current.
    const NoteData* data = nullptr;
    size_t size = 0;
    uint64_t revision = 0;

    // Whether it describes `notes` at `revision`.
    bool current(const std::vector<NoteData>& notes, uint64_t revision) const;
    // Builds it from `notes` unless it is current.
    void refresh(const std::vector<NoteData>& notes, uint64_t revision);

    // The indices, ascending, of the notes whose tick is at most `to` and whose
    // end at least `from` (a NaN tick or end meets nothing). With `from` or
    // `to` NaN, every index. `out` is replaced.
    void notes_meeting(const std::vector<NoteData>& notes, double from, double to, std::vector<size_t>& out) const;
    // The earliest note tick after `tick` (a NaN tick is none).
    std::optional<double> next_start_after(const std::vector<NoteData>& notes, double tick) const;
};

// One index per track of the project, each refreshed unless current.
void refresh_note_indices(std::vector<NoteIndex>& indices, const Project& project, uint64_t revision);
