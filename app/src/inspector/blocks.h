// The small widgets that give the inspector and the Settings page their look:
// titles, captions, section rules, a row of choice buttons, a percentage
// slider row, a collapsible section title and the language drop-down. Each is
// called once per frame with the current value and returns what the user did
// in that frame; none writes the project or pushes undo.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ui/style.h"
#include "widgets/fonts.h"

namespace ui {
class Frame;
}

// Where named controls were drawn in the frame, for tests that drive the
// panels with the pointer. Nothing is kept unless a map is installed.
using ControlRects = std::map<std::string, ImRect, std::less<>>;
void set_control_rects(ControlRects* rects);
// Records the last item's rectangle under `name`.
void note_control(std::string_view name);
void note_control_rect(std::string_view name, const ImRect& rect);

// Vertical space of `points`.
void add_space(float points);
// A label in a family, size and packed colour.
void colored_label(FontFamily family, float size, unsigned color, std::string_view text);

// Title in "strong" 17, primary; a non-empty subtitle below in 13, muted; 8 of space.
void strong_label(std::string_view title, std::string_view subtitle);
// 4 of space, then the caption in 13, muted.
void heading_label(std::string_view text);
// 12 of space, a rule 12 beyond both content edges, 12 of space, the title in
// "strong" 15, 6 of space.
void separator_gap(std::string_view title);
// A section title like separator_gap's, with no rule above it (the Settings
// page's first section).
void section_title(std::string_view title);

struct ChoiceEntry {
    std::string_view label;
    std::string_view hover;
    uint8_t value;
};
// A row of equal-width buttons, 28 high, no gap, the one equal to `current`
// selected. The value clicked this frame when it differs from `current`;
// none when nothing was clicked or the selected one was.
std::optional<uint8_t> choice_row(uint8_t current, std::span<const ChoiceEntry> entries);

struct SliderResult {
    double value = 0.0;
    bool started = false;  // an edit began this frame: push one undo snapshot
    bool changed = false;  // the value changed this frame: store it
};

// A percentage row 24 high: label cell, drawn track, 52-point number box.
SliderResult setting_row(std::string_view label, float label_width, FontFamily label_family, float label_size,
                         double value, double min, double max, double def, bool enabled = true);
// The value of setting_row's track at the pointer's share t (0..1), with its
// snap to the default.
double setting_row_value_at(double t, double min, double max, double def);

// A collapsible section title; whether the section is open this frame. With
// a frame, the header tells accessibility tools its title and open state.
bool section_header(std::string_view id, std::string_view title, ui::Frame* frame = nullptr);

// Language codes: 0 Auto, 1 English, 2 Japanese, 3 the track's, 4 nothing chosen.
uint8_t language_combo(std::string_view id, uint8_t current, uint8_t track_language, bool offer_track_default);

// A numeric drag field over `value` (the shared number field, framed or
// frameless). Typed text that is not a finite number is refused (the value
// stays and nothing is reported), and a typed value is limited to [min, max];
// a drag moves `speed` per point within the range.
struct NumberFieldResult {
    bool changed = false;       // `value` was replaced this frame
    bool drag_started = false;  // a drag of the field began this frame
    bool typed = false;         // the change came from typing, not a drag
    // An edit began this frame: a drag's first frame, or the first typed change
    // since the field was clicked into (typing changes the value at every key).
    // One undo step per edit.
    bool edit_started = false;
    bool hovered = false;
};
struct NumberFieldSpec {
    const char* id = "##number";
    double speed = 1.0;
    double min = 0.0;
    double max = 1.0;
    int decimals = 0;
    std::string_view suffix;
    bool frameless = false;
};
NumberFieldResult number_field(double& value, const NumberFieldSpec& spec);
