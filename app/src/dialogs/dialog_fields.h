// Pieces shared by the voice and lyrics windows: text fields with a hint that
// keep the keyboard, and the emphasised main button.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>

namespace dialog_fields {

// A multi-line field bound to `text`, `width` wide and `rows` text lines high,
// showing `hint` in grey while the text is empty. True when the text changed.
bool multiline_with_hint(const char* id, std::string& text, float width, int rows, std::string_view hint);

// Asks that the next item take the keyboard unless it has it already. Not
// while a pointer button is held: taking the keyboard then would take the
// press away from the button under the pointer, which would never be clicked.
void keep_keyboard_focus(const char* id);

// A button whose label is drawn in the strong text colour; disabled ones are
// faded and never clicked. True when clicked.
bool strong_button(std::string_view label, bool enabled);

}  // namespace dialog_fields
