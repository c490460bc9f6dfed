#include "roll/roll_state.h"

void RollEdit::reset() {
    drag.reset();
    editor = InlineEditorState{};
    group_rename.reset();
    group_rename_text.clear();
}
