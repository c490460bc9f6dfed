// The question asked before an action would drop unsaved changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ui {
class Frame;
}

enum class UnsavedChoice : uint8_t { Save = 0, DontSave = 1, Cancel = 2 };

// The modal "Unsaved changes" window; `answer` is set only when one of its
// three buttons is clicked (Escape and the backdrop do nothing).
void draw_unsaved_changes_dialog(ui::Frame& frame, const std::string& project_name,
                                 std::optional<UnsavedChoice>& answer);
void unsaved_changes_buttons(std::optional<UnsavedChoice>& answer);
