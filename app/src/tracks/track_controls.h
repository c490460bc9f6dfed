// The track rows' small controls: the rotary knob for volume and pan and the
// square letter toggles for mute and solo, with the pure steps behind them so
// that tests can reach them without a window.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "imgui.h"
#include "imgui_internal.h"
#include "ui/colour.h"
#include "ui/painter.h"

namespace tracks {

// What moved a knob in one frame.
struct KnobInput {
    bool double_clicked = false;
    float drag_dy = 0.0f;  // points, positive downwards
    int up = 0;            // Up or Right presses (only counted with focus)
    int down = 0;          // Down or Left presses
    bool shift = false;
    bool touched() const { return double_clicked || drag_dy != 0.0f || up != 0 || down != 0; }
};

// Whether the named key was pressed this frame (auto-repeats included).
bool key_pressed(ImGuiKey key);

// Whether a knob has the keyboard focus: its arrow keys are its own then,
// and the shell's arrow shortcuts leave them alone.
bool knob_holds_keys();

// The knob's new value: snapped to the step grid counted from 0, clamped.
// Without input the stored value is kept as it is (a file's 1.3 dB stays
// until the user touches the knob); a NaN acts as the double-click value.
// `changed` is true only when this frame's input moved it.
std::pair<bool, double> knob_step(double value, double min, double max, double step, bool bipolar,
                                  const KnobInput& input);

// The value arc's angles (degrees, clockwise from up), none when the span is
// half a degree or less.
std::optional<std::pair<float, float>> knob_value_arc(double value, double min, double max, bool bipolar);

// A knob's frame: whether its value changed, the value, and whether the change
// begins an edit (a double click, an arrow key, or the first change of a drag;
// the later frames of the same drag continue it). One undo step per edit.
struct KnobResult {
    bool changed = false;
    double value = 0.0;
    bool edit_started = false;
};
KnobResult knob(ui::Painter& painter, const char* id, ImVec2 centre, double value, double min, double max, double step,
                bool bipolar, std::string_view hover);

bool toggle_letter_button(ui::Painter& painter, const char* id, ImRect rect, bool on, std::string_view letter,
                          ui::Rgba on_fill, ui::Rgba on_text, std::string_view hover);

// "-inf", "-39.5", "0.0", "+6.0".
std::string volume_label(double volume_db);
// "C", "L35", "R100".
std::string pan_label(double pan);

}  // namespace tracks
