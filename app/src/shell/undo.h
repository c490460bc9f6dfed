// Undo and redo over whole-project states. An edit hands the project as it is
// just before the change to `push`; undo and redo then swap the project being
// edited with a stored state. Nothing is stored as a difference or a command.
//
// A stored state keeps each track as a shared, immutable copy: a track that
// equals the one the neighbouring state holds is not copied again but shared
// with it. An edit of one note therefore costs one track's copy, not the whole
// song's, and 200 such edits of a large song stay near one copy of it. Equality
// is the project's own (`tracks_equal`: IEEE rules), the same test by which the
// rest of the editor tells whether an edit changed anything.
//
// The history is bounded twice: at most `kUndoLimit` states, and the tracks it
// holds at most `byte_budget` bytes (the oldest states go first; the newest one
// always stays, so the last edit can always be undone).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "model/project.h"

inline constexpr size_t kUndoLimit = 200;

// The heap the stored states may take besides the project being edited. The
// history used to be the first thing to exhaust memory on a large song, and the
// out-of-memory kill then took every unsaved edit with it; 1 GiB holds 200 small
// edits of the largest project a file may hold (a million notes, about half a
// gigabyte), and leaves an 8 GB machine room for the project itself, the
// player's copy and its buffers.
inline constexpr size_t kUndoByteBudget = size_t{1} << 30;

// One stored state: the project's fields with an empty track list, and its
// tracks as shared copies (never changed once stored).
struct UndoStep {
    Project without_tracks;
    std::vector<std::shared_ptr<const TrackData>> tracks;
    std::vector<size_t> track_bytes;  // the heap estimate of each track, as counted by the budget

    // The state as a whole project (a deep copy of every track).
    Project project() const;
};

// The step for `project`. Each track that equals a track of `neighbour` at the
// same index or one beside it (an added, removed or moved track shifts the rest
// by one) shares that track's copy; the others are copied.
UndoStep make_undo_step(const Project& project, const UndoStep* neighbour);

// The heap bytes a track takes: its record, its texts, lists and maps, as their
// capacities stand. An estimate for the history's budget, not an exact count.
size_t track_heap_bytes(const TrackData& track);

struct UndoHistory {
    std::vector<UndoStep> undo;  // oldest first; the last is the state before the latest edit
    std::vector<UndoStep> redo;  // oldest first; the last is what redo restores
    size_t byte_budget = kUndoByteBudget;

    // Stores `project`, sharing unchanged tracks with the latest state, drops
    // the oldest states beyond the entry limit and the byte budget, and
    // empties the redo list.
    void push(const Project& project);
    void clear() {
        undo.clear();
        redo.clear();
    }
    // Undo: the latest state replaces `project`, which goes onto the redo list
    // (sharing what the two have in common). False when there is nothing to undo.
    bool undo_into(Project& project);
    // Redo, the same with the two lists exchanged.
    bool redo_into(Project& project);
    // The bytes the stored tracks take, each shared copy counted once.
    size_t bytes() const;
    // Applies `edit` to a copy of every stored track; where it returns true,
    // the edited copy replaces that track in every state that shared it.
    void rewrite_tracks(const std::function<bool(TrackData&)>& edit);
};

// The current track after undo or redo restored `project`: kept when it is a
// vocal track within the list, else the first vocal track, else 0.
size_t repair_current_track(const Project& project, size_t current);
