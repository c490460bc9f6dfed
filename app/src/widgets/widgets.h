// The shared UI operations every panel, editor and dialog reaches Dear ImGui
// through, so each operation has one name; and the program's own icon buttons.
// All run on the main thread inside a frame; a `ui::Frame&` stands for "the ui".
//
// Layout areas: ui_row (a caller-sized area), ui_scope (a plain area whose
// style changes stay inside), place_in_rect (an area at a given rectangle).
// Controls: button_enabled, checkbox_enabled, selectable_choice, drop_down,
// number_drag_field with show_number_field / frameless_number_field, layout_text.
// Hover texts: hover_text (enabled controls), hover_text_when_disabled.
// Input, memory, painting, zoom: enter_escape_pressed, pointer_button_query,
// remembered_flag, add_shape, set_zoom, describe_for_accessibility.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "imgui.h"
#include "imgui_internal.h"
#include "ui/access.h"
#include "ui/colour.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/painter.h"
#include "widgets/icons.h"

namespace widgets {

// ---------------------------------------------------------------- layout areas

// Reserves `size` at the layout cursor (after the item spacing) and runs the
// body in that rectangle with a cursor of its own; the response is the area's.
ui::Response ui_row(ImVec2 size, const std::function<void(const ImRect& area)>& body);

// A plain area: the parent's layout and remaining space, its own id scope and
// a copy of the style (style colours and values pushed inside are popped at
// its end). The parent's cursor moves past what the body used.
ui::Response ui_scope(const std::function<void()>& body);
// The same, passing back what the body returns beside the area's response.
template <class F>
requires(!std::is_void_v<std::invoke_result_t<F>>) auto ui_scope(F&& body)
    -> std::pair<ui::Response, std::invoke_result_t<F>> {
    std::optional<std::invoke_result_t<F>> result;
    ui::Response area = ui_scope(std::function<void()>([&] { result.emplace(body()); }));
    return {area, std::move(*result)};
}

// Runs the body in an area whose bounds are `rect`, content centred and
// stretched top-down; returns the area's response.
ui::Response place_in_rect(const ImRect& rect, const std::function<void()>& body);

// ---------------------------------------------------------------- controls

// A push button, enabled or not; a disabled one is drawn faded and never
// clicked, and what follows it is enabled again. `size` 0 fits the label.
ui::Response button_enabled(std::string_view label, bool enabled, ImVec2 size = {0, 0});
// A check box bound to `value`, enabled or not.
ui::Response checkbox_enabled(std::string_view label, bool& value, bool enabled);

// A selectable label drawn selected while `variable` equals `value`; a click
// while it differs stores the value and marks the response changed; a click on
// the selected one changes nothing.
template <class T>
ui::Response selectable_choice(std::string_view label, T& variable, const T& value);
ui::Response selectable_label(std::string_view label, bool selected, bool& clicked);

// A drop-down list: a button showing `current`; clicking it opens a popup in
// which the body draws the choices.
ui::Response drop_down(std::string_view id, std::string_view current, const std::function<void()>& body);

// A numeric drag field bound to a 64-bit float: by default 1 per point
// dragged, no range. Set range, speed, decimals and suffix, then show it.
struct NumberDragField {
    double* value = nullptr;
    double speed = 1.0;
    double min = -INFINITY;
    double max = INFINITY;
    int decimals = 0;
    std::string suffix;
    std::string id = "##number";

    NumberDragField& range(double lo, double hi) {
        min = lo, max = hi;
        return *this;
    }
    NumberDragField& drag_speed(double s) {
        speed = s;
        return *this;
    }
    NumberDragField& with_decimals(int d) {
        decimals = d;
        return *this;
    }
    NumberDragField& with_suffix(std::string s) {
        suffix = std::move(s);
        return *this;
    }
    NumberDragField& with_id(std::string s) {
        id = std::move(s);
        return *this;
    }
};
NumberDragField number_drag_field(double& value);
// Shows the field with the interface look. Typed text that is not a finite
// number is refused: the value stays and the response is not changed.
ui::Response show_number_field(const NumberDragField& field);
// Shows the field without background or border until the pointer is over it
// (or it is dragged or typed into), as wide as its text plus 4 points a side.
ui::Response frameless_number_field(const NumberDragField& field);

// One line of text laid out (not painted) in a font: its size for measuring.
struct TextLayout {
    std::string text;
    ui::FontFamily family = ui::FontFamily::Proportional;
    float font_size = ui::kDefaultFontSize;
    ui::Rgba colour;
    ImVec2 size{0, 0};
};
TextLayout layout_text(const ui::Frame& frame, std::string text, ui::FontFamily family, float font_size,
                       ui::Rgba colour);

// ---------------------------------------------------------------- hover texts

// Shows `text` as a tooltip while the pointer rests on the control and the
// control is enabled; returns the response.
ui::Response hover_text(const ui::Response& response, std::string_view text);
// Shows `text` only while the control is disabled.
ui::Response hover_text_when_disabled(const ui::Response& response, std::string_view text);
// Shows `text` whenever the pointer rests on it, enabled or not.
ui::Response hover_text_always(const ui::Response& response, std::string_view text);

// ---------------------------------------------------------------- input, memory, painting, zoom

inline std::pair<bool, bool> enter_escape_pressed(const ui::Frame& frame) { return frame.enter_escape_pressed(); }
// Whether the pointer button (ImGuiMouseButton) was clicked this frame:
// released without having been dragged past the drag threshold.
bool pointer_button_query(int button);
// The yes/no value kept under `id` in widget memory, none when nothing is kept.
std::optional<bool> remembered_flag(ImGuiID id);
void remember_flag(ImGuiID id, bool value);
// Adds a shape to the painter's layer, clipped; its index, or none when it
// was fully transparent and so skipped.
inline std::optional<std::size_t> add_shape(ui::Painter& painter, ui::Shape shape) {
    return painter.add(std::move(shape));
}
// Sets the interface zoom: a different factor takes effect from the next
// frame and repaints; an equal one changes nothing.
inline void set_zoom(ui::Frame& frame, float zoom) { frame.set_zoom(zoom); }

// Describes a control of the program's own: the first of click, double click,
// triple click, gained focus and change that the response shows goes out as
// that event with the description; otherwise the description becomes the
// control's node.
void describe_for_accessibility(ui::Frame& frame, const ui::Response& response, const ui::AccessNode& node);

// ---------------------------------------------------------------- icon buttons

enum class IconButtonState : uint8_t { Selected = 0, On = 1, Normal = 2 };

struct ButtonColours {
    ui::Rgba fill;
    ui::Rgba icon;
    friend bool operator==(const ButtonColours&, const ButtonColours&) = default;
};
// The colour-state table of icon_button, first match wins.
ButtonColours icon_button_colours(IconButtonState state, bool enabled, bool hovered, bool pressed);
ButtonColours icon_text_button_colours(bool enabled, bool hovered);

inline constexpr float kTextButtonHeight = 26.0f;
inline constexpr float kTextButtonExtra = 38.0f;  // width = label + 38

// Paints an icon button into `painter` for the response (fill, focus outline, icon).
void paint_icon_button(ui::Painter& painter, const ui::Response& response, IconKind kind, IconButtonState state,
                       bool focus_visible);
// Paints an icon text button (fill, focus outline, icon, label).
void paint_icon_text_button(ui::Painter& painter, const ui::Response& response, IconKind kind, const TextLayout& label,
                            bool focus_visible);

// A button of the given size showing only an icon; `name` is its accessible
// name, `hover` its hover text (shown enabled or not).
ui::Response icon_button(ui::Frame& frame, IconKind kind, float width, float height, IconButtonState state,
                         bool enabled, std::string_view name, std::string_view hover);
// A wide button with an icon at its left and a label (proportional 14).
ui::Response icon_text_button(ui::Frame& frame, IconKind kind, std::string_view label, bool enabled);

// ---------------------------------------------------------------- template bodies

template <class T>
ui::Response selectable_choice(std::string_view label, T& variable, const T& value) {
    bool clicked = false;
    ui::Response r = selectable_label(label, variable == value, clicked);
    if (clicked && !(variable == value)) {
        variable = value;
        r.mark_changed();
    }
    return r;
}

}  // namespace widgets
