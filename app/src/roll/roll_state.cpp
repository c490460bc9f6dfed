/*
 * Clears unfinished gestures and edits while keeping view and caches.
 */
#include "roll/roll_state.h"

void RollEdit::reset() {
    drag.reset();
    stroke_point.reset();
    group_drag.reset();
    rename_state = RenameState::Closed;
    loop_anchor.reset();
    editor = InlineEditorState{};
}
