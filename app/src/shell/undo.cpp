#include "shell/undo.h"

#include <algorithm>

void UndoHistory::push(const Project& project) {
    if (undo.size() >= kUndoLimit)
        undo.erase(undo.begin(), undo.begin() + static_cast<ptrdiff_t>(undo.size() - kUndoLimit + 1));
    undo.push_back(project);
    redo.clear();
}

size_t repair_current_track(const Project& project, size_t current) {
    const size_t n = project.tracks.size();
    if (n == 0) return 0;
    current = std::min(current, n - 1);
    if (!project.tracks[current].audio) return current;
    for (size_t i = 0; i < n; ++i) {
        if (!project.tracks[i].audio) return i;
    }
    return 0;
}
