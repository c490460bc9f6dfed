// Undo and redo over whole-project copies. An edit hands the project as it is
// just before the change to `push`; undo and redo then swap the project being
// edited with a stored copy. Nothing is stored as a difference.
#pragma once

#include <cstddef>
#include <vector>

#include "model/project.h"

inline constexpr size_t kUndoLimit = 200;

struct UndoHistory {
    std::vector<Project> undo;  // oldest first; the last is the state before the latest edit
    std::vector<Project> redo;  // oldest first; the last is what redo restores

    // Stores a copy of `project`, dropping the oldest entry beyond the limit,
    // and empties the redo list.
    void push(const Project& project);
    void clear() {
        undo.clear();
        redo.clear();
    }
};

// The current track after undo or redo restored `project`: kept when it is a
// vocal track within the list, else the first vocal track, else 0.
size_t repair_current_track(const Project& project, size_t current);
