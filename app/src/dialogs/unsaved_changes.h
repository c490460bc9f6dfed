// The question asked before an action would drop unsaved changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ui {
class Frame;
}

// What to do once unsaved changes are settled: the file actions of the menus,
// the shortcuts and the start window, and the installer's start.
enum class PendingAction : uint8_t { New, Open, OpenPath, Exit, InstallUpdate };

enum class UnsavedChoice : uint8_t { Save = 0, DontSave = 1, Cancel = 2 };

// The modal "Unsaved changes" window; `answer` is set only when one of its
// three buttons is clicked (Escape and the backdrop do nothing).
void draw_unsaved_changes_dialog(ui::Frame& frame, const std::string& project_name,
                                 std::optional<UnsavedChoice>& answer);
void unsaved_changes_buttons(std::optional<UnsavedChoice>& answer);
