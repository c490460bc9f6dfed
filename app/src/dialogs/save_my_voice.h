// The "Save as my voice" window: a name and an optional description for the
// voice of the track being edited, with a warning when the name would
// replace a voice of the library. The window only edits its two texts and
// answers; the shell stores the voice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ui {
class Frame;
}

// The two texts as typed (not trimmed).
struct SaveVoiceDialog {
    std::string name;
    std::string description;
    bool operator==(const SaveVoiceDialog&) const = default;
};

enum class SaveVoiceChoice : uint8_t { Cancel = 0, Save = 1 };

// The modal window; `name_taken` says whether the trimmed name is a library
// voice's already. Returns whether it was dismissed this frame (a click
// beside it, or Escape while it is the topmost modal).
bool draw_save_voice_dialog(ui::Frame& frame, SaveVoiceDialog& dialog, bool name_taken,
                            std::optional<SaveVoiceChoice>& choice);
// "Save" or "Replace" (only with a name that is not blank), then "Cancel".
void save_voice_buttons(std::string_view name, bool name_taken, std::optional<SaveVoiceChoice>& choice);
