/*
 * Draws the program's controls through Dear ImGui and turns the outcome of each into a
 * ui::Response that callers can test, chain or pass on. The state lives in ImGui's global context,
 * so a stock control's response is read from the "last item" straight after the call, before
 * another item replaces it. Areas run a caller's body between matched pushes and pops and undo
 * style changes it left behind. The program's own icon buttons take a different path: they reserve
 * space, ask ui::interact for the response, report it for accessibility, and then paint from it.
 */
#include "widgets/widgets.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ui/style.h"

namespace widgets {

namespace {

// Runs `body` with the style stack depths restored afterwards, so style
// changes pushed inside stay inside.
void with_style_scope(const std::function<void()>& body) {
    ImGuiContext& g = *GImGui;
    // Only entries above these depths are popped, so a body may push without popping. It must not
    // pop more than it pushed: the caller's entries would be gone and are not put back. Item
    // widths and ids are not covered; whoever pushes those pops them.
    int colours = g.ColorStack.Size, vars = g.StyleVarStack.Size, fonts = g.FontStack.Size;
    body();
    if (g.ColorStack.Size > colours) ImGui::PopStyleColor(g.ColorStack.Size - colours);
    if (g.StyleVarStack.Size > vars) ImGui::PopStyleVar(g.StyleVarStack.Size - vars);
    while (g.FontStack.Size > fonts) ImGui::PopFont();
}

// Must directly follow EndGroup and PopID: the rectangle and hover are those of the last item,
// which is then the group. With the id popped, GetID hashes in the parent's scope and gives the
// same value that PushID(id) had pushed for the body.
ui::Response group_response(const char* id) {
    ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ui::Response r;
    r.id = ImGui::GetID(id);
    r.rect = rect;
    r.hovered = ImGui::IsItemHovered();
    if (r.hovered) r.pointer = ImGui::GetIO().MousePos;
    return r;
}

// The response of the item ImGui added last (a button, check box, field).
ui::Response last_item_response(bool pressed_result, bool enabled) {
    // Call this before adding another item, since everything below reads ImGui's last item.
    // `pressed_result` is what the control's own call returned.
    ImGuiContext& g = *GImGui;
    ui::Response r;
    r.id = g.LastItemData.ID;
    r.rect = g.LastItemData.Rect;
    r.enabled = enabled;
    // Without this flag ImGui reports a disabled item as not hovered, and hover_text_when_disabled
    // would have nothing to show.
    r.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    // Pressed means held down at this moment, while clicked is true just in the frame where the
    // control reports its activation.
    r.pressed = enabled && ImGui::IsItemActive() && ImGui::IsMouseDown(0);
    r.clicked = enabled && pressed_result;
    // ImGui hides its navigation highlight while the mouse is in use, so focus counts here only
    // while that highlight is on. Focus is gained when the item did not yet have it at the start
    // of the frame.
    r.has_focus = enabled && ImGui::IsItemFocused() && !g.NavDisableHighlight;
    r.gained_focus = r.has_focus && ui::focus_at_frame_start() != r.id;
    if (r.hovered || r.pressed) r.pointer = ImGui::GetIO().MousePos;
    return r;
}

// ImGui's label parameters need a terminating zero, which a string_view does not promise, hence
// the copy.
std::string label_text(std::string_view label) { return std::string(label); }

// The text is passed as a range and unformatted, so a '%' in it shows as it is and no terminating
// zero is needed.
void show_tooltip(std::string_view text) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
}

}  // namespace

// ---------------------------------------------------------------- layout areas

ui::Response ui_row(ImVec2 size, const std::function<void(const ImRect& area)>& body) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImRect area(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    // Taken before PushID, so the response's id belongs to the parent's scope while the body's
    // controls get ids beneath it.
    ImGuiID id = window->GetID("##row");
    ImGui::PushID(static_cast<int>(id));
    ImGui::BeginGroup();
    with_style_scope([&] {
        // An empty body is allowed; the row then just takes up its space.
        if (body) body(area);
    });
    ImGui::EndGroup();
    ImGui::PopID();
    // The area is exactly the size asked for, whatever the body drew.
    ImGui::SetCursorScreenPos(pos);
    // EndGroup moved the cursor by what the body drew. From the restored position, Dummy moves it
    // by `size` instead, so a body that draws too much or too little does not shift what follows.
    ImGui::Dummy(size);
    ui::Response r;
    r.id = id;
    r.rect = area;
    // Tested on the rectangle rather than on an item, so controls inside the row do not hide the
    // hover. The window test rules out a pointer that is over another window lying on top.
    r.hovered = ImGui::IsMouseHoveringRect(area.Min, area.Max) && ImGui::IsWindowHovered();
    if (r.hovered) r.pointer = ImGui::GetIO().MousePos;
    return r;
}

ui::Response ui_scope(const std::function<void()>& body) {
    ImGui::PushID("scope");
    ImGui::BeginGroup();
    with_style_scope(body);
    ImGui::EndGroup();
    ImGui::PopID();
    // This comes after PopID so that "scope" is hashed in the parent's scope again.
    return group_response("scope");
}

ui::Response place_in_rect(const ImRect& rect, const std::function<void()>& body) {
    // The parent's cursor is put back at the end, so the next item starts where it would have
    // without this area.
    ImVec2 saved = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(rect.Min);
    ImGui::PushID("place");
    // `true` intersects with the clip rectangle already in force, so the body cannot draw outside
    // the parent's visible part either.
    ImGui::PushClipRect(rect.Min, rect.Max, true);
    ImGui::BeginGroup();
    ImGui::PushItemWidth(rect.GetWidth());  // stretched to the rectangle's width
    with_style_scope(body);
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    ImGui::PopClipRect();
    ImGui::PopID();
    ImGui::SetCursorScreenPos(saved);
    ui::Response r;
    r.rect = rect;
    r.hovered = ImGui::IsMouseHoveringRect(rect.Min, rect.Max) && ImGui::IsWindowHovered();
    if (r.hovered) r.pointer = ImGui::GetIO().MousePos;
    return r;
}

// ---------------------------------------------------------------- controls

ui::Response button_enabled(std::string_view label, bool enabled, ImVec2 size) {
    std::string text = label_text(label);
    // The disabled state is ended right after the button so it does not reach later controls.
    // EndDisabled adds no item, so the last item is still the button.
    ImGui::BeginDisabled(!enabled);
    bool pressed = ImGui::Button(text.c_str(), size);
    ImGui::EndDisabled();
    return last_item_response(pressed, enabled);
}

ui::Response checkbox_enabled(std::string_view label, bool& value, bool enabled) {
    std::string text = label_text(label);
    ImGui::BeginDisabled(!enabled);
    bool pressed = ImGui::Checkbox(text.c_str(), &value);
    ImGui::EndDisabled();
    ui::Response r = last_item_response(pressed, enabled);
    // Checkbox has already flipped `value` by now; the response only has to say so.
    if (pressed && enabled) r.mark_changed();
    return r;
}

ui::Response selectable_label(std::string_view label, bool selected, bool& clicked) {
    std::string text = label_text(label);
    // `clicked` is overwritten on each call. Storing a choice is left to the caller, as
    // selectable_choice does by comparing the values first.
    clicked = ImGui::Selectable(text.c_str(), selected, 0, ImVec2(0, 0));
    return last_item_response(clicked, true);
}

ui::Response drop_down(std::string_view id, std::string_view current, const std::function<void()>& body) {
    std::string combo_id = label_text(id);
    std::string preview = label_text(current);
    bool open = ImGui::BeginCombo(combo_id.c_str(), preview.c_str());
    ui::Response r = last_item_response(false, true);
    if (open) {
        if (body) body();
        ImGui::EndCombo();
    }
    return r;
}

NumberDragField number_drag_field(double& value) {
    NumberDragField field;
    field.value = &value;
    return field;
}

ui::Response show_number_field(const NumberDragField& field) {
    // A field bound to no value draws nothing and returns a default response.
    if (!field.value) return {};
    double before = *field.value;
    char format[48];
    std::string suffix;
    // The suffix becomes part of a printf format, so each '%' is doubled. With 2 decimals and the
    // suffix " %", the format is "%.2f %%" and 12.5 shows as "12.50 %".
    for (char c : field.suffix) suffix += c == '%' ? std::string("%%") : std::string(1, c);
    std::snprintf(format, sizeof format, "%%.%df%s", std::clamp(field.decimals, 0, 12), suffix.c_str());
    // A null bound tells ImGui there is no limit on that side, so the default infinite range means
    // unlimited dragging.
    const double* lo = std::isfinite(field.min) ? &field.min : nullptr;
    const double* hi = std::isfinite(field.max) ? &field.max : nullptr;
    bool changed = ImGui::DragScalar(field.id.c_str(), ImGuiDataType_Double, field.value,
                                     static_cast<float>(field.speed), lo, hi, format);
    // Checked before the range, because comparisons with NaN are false and it would pass both
    // limits below.
    if (changed && !std::isfinite(*field.value)) {
        // Typed "nan" or "inf": refused, the value stays as it was.
        *field.value = before;
        changed = false;
    }
    if (changed) {
        // A typed value keeps to the range as a dragged one does.
        if (lo && *field.value < *lo) *field.value = *lo;
        if (hi && *field.value > *hi) *field.value = *hi;
    }
    ui::Response r = last_item_response(false, true);
    // Replaces the mouse-held meaning from last_item_response: a field being typed into is active,
    // and so pressed, with no button down.
    r.pressed = ImGui::IsItemActive();
    // Compared after limiting: with a maximum of 100 and a value of 100, typing 150 is cut back to
    // 100 and does not count as a change.
    if (changed && *field.value != before) r.mark_changed();
    return r;
}

ui::Response frameless_number_field(const NumberDragField& field) {
    ui::Response inner;
    ui::Response area = ui_scope([&] {
        // The colour and the two style values are not popped here; ui_scope removes them when the
        // body ends.
        ImGui::PushStyleColor(ImGuiCol_FrameBg, ui::Rgba::transparent().to_vec4());
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4.0f, ImGui::GetStyle().FramePadding.y));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
        // As wide as its text plus the two paddings.
        char text[64];
        char format[48];
        std::snprintf(format, sizeof format, "%%.%df", std::clamp(field.decimals, 0, 12));
        // Measured with the same decimals and suffix that show_number_field uses, so the width
        // follows the digits shown. An unbound field is measured as 0.
        std::snprintf(text, sizeof text, format, field.value ? *field.value : 0.0);
        std::string shown = std::string(text) + field.suffix;
        float width = ImGui::CalcTextSize(shown.c_str()).x + 8.0f;
        ImGui::SetNextItemWidth(width);
        // The field's own response is passed out, since the area's describes the group and knows
        // nothing of edits.
        inner = show_number_field(field);
    });
    (void)area;
    return inner;
}

TextLayout layout_text(const ui::Frame& frame, std::string text, ui::FontFamily family, float font_size,
                       ui::Rgba colour) {
    // `text` is moved from here, so the measuring below must read layout.text.
    TextLayout layout{std::move(text), family, font_size, colour, {0, 0}};
    ImFont* font = frame.font(family, font_size);
    if (!font) font = ImGui::GetFont();
    // FLT_MAX and a wrap width of 0 keep the text on one line. With no font at all, the size stays
    // 0 by 0.
    if (font)
        layout.size =
            font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, layout.text.data(), layout.text.data() + layout.text.size());
    return layout;
}

// ---------------------------------------------------------------- hover texts

ui::Response hover_text(const ui::Response& response, std::string_view text) {
    // The hover functions return the response they were given, so calls can be chained around a
    // control.
    if (response.enabled && response.hovered && !text.empty()) show_tooltip(text);
    return response;
}

ui::Response hover_text_when_disabled(const ui::Response& response, std::string_view text) {
    if (!response.enabled && response.hovered && !text.empty()) show_tooltip(text);
    return response;
}

ui::Response hover_text_always(const ui::Response& response, std::string_view text) {
    if (response.hovered && !text.empty()) show_tooltip(text);
    return response;
}

// ---------------------------------------------------------------- input, memory

bool pointer_button_query(int button) {
    // ImGui keeps five mouse buttons, and any other index would read outside its arrays.
    if (button < 0 || button >= 5) return false;
    ImGuiIO& io = ImGui::GetIO();
    // Both distances are squared: with a threshold of 6, a pointer that strayed 5 points gives 25
    // < 36 and is a click. The farthest point counts, so dragging away and back is not one.
    return io.MouseReleased[button] &&
           io.MouseDragMaxDistanceSqr[button] < io.MouseDragThreshold * io.MouseDragThreshold;
}

std::optional<bool> remembered_flag(ImGuiID id) {
    // remember_flag stores only 0 or 1, which leaves -1 free to mean nothing kept. The storage is
    // the current window's, so both calls must be made in the same window to meet.
    int v = ImGui::GetStateStorage()->GetInt(id, -1);
    if (v < 0) return std::nullopt;
    return v != 0;
}

void remember_flag(ImGuiID id, bool value) { ImGui::GetStateStorage()->SetInt(id, value ? 1 : 0); }

void describe_for_accessibility(ui::Frame& frame, const ui::Response& response, const ui::AccessNode& node) {
    using K = ui::AccessEventKind;
    std::optional<K> event;
    if (response.clicked)
        event = K::Click;
    else if (response.double_clicked)
        event = K::DoubleClick;
    else if (response.triple_clicked)
        event = K::TripleClick;
    else if (response.gained_focus)
        event = K::Focus;
    else if (response.changed)
        event = K::Change;
    // The node goes to one list or the other, never both. A response both clicked and changed is
    // reported as a click, because the chain stops at its first match.
    if (event)
        frame.access.events.push_back(ui::AccessEvent{*event, node});
    else
        frame.access.nodes.push_back(node);
}

// ---------------------------------------------------------------- icon buttons

ButtonColours icon_button_colours(IconButtonState state, bool enabled, bool hovered, bool pressed) {
    using ui::colour, ui::Colour;
    // Selected and On are decided before `enabled`, so a disabled button in either state keeps its
    // colours. Pressed comes before hovered because a held button is usually hovered too.
    if (state == IconButtonState::Selected) return {colour(Colour::Accent), colour(Colour::OnAccent)};
    if (state == IconButtonState::On) return {colour(Colour::ControlFill), colour(Colour::Highlight)};
    if (!enabled) return {ui::Rgba::transparent(), colour(Colour::DisabledIcon)};
    if (pressed) return {colour(Colour::IconButtonPressed), colour(Colour::Text)};
    if (hovered) return {colour(Colour::IconButtonHovered), colour(Colour::Text)};
    return {ui::Rgba::transparent(), colour(Colour::DimText)};
}

ButtonColours icon_text_button_colours(bool enabled, bool hovered) {
    using ui::colour, ui::Colour;
    // There is no pressed look, and a disabled button keeps the resting fill; only its icon and
    // label dim.
    return {colour(enabled && hovered ? Colour::TextButtonHovered : Colour::TextButtonFill),
            colour(enabled ? Colour::Text : Colour::DisabledIcon)};
}

void paint_icon_button(ui::Painter& painter, const ui::Response& response, IconKind kind, IconButtonState state,
                       bool focus_visible) {
    ButtonColours c = icon_button_colours(state, response.enabled, response.hovered, response.pressed);
    const ImRect& r = response.rect;
    painter.rect_filled(r.Min, r.Max, ui::kCornerRadius, c.fill);
    // The outline needs the caller's consent as well; the buttons below pass whether the window
    // has focus. It is painted over the fill and under the icon.
    if (response.has_focus && focus_visible)
        painter.rect_outline(r.Min, r.Max, ui::kCornerRadius, ui::Stroke{1.0f, ui::colour(ui::Colour::Text)});
    ImVec2 centre = r.GetCenter();
    paint_icon(painter, kind, centre.x, centre.y, c.icon);
}

void paint_icon_text_button(ui::Painter& painter, const ui::Response& response, IconKind kind, const TextLayout& label,
                            bool focus_visible) {
    ButtonColours c = icon_text_button_colours(response.enabled, response.hovered);
    const ImRect& r = response.rect;
    painter.rect_filled(r.Min, r.Max, ui::kCornerRadius, c.fill);
    if (response.has_focus && focus_visible)
        painter.rect_outline(r.Min, r.Max, ui::kCornerRadius, ui::Stroke{1.0f, ui::colour(ui::Colour::Text)});
    float mid = (r.Min.y + r.Max.y) * 0.5f;
    // The icon is centred 16 points from the left and the label starts at 30. A label 60 wide
    // gives a button of 60 + 38 = 98, leaving 8 points on the right.
    paint_icon(painter, kind, r.Min.x + 16.0f, mid, c.icon);
    if (!label.text.empty())
        painter.text(ImVec2(r.Min.x + 30.0f, mid - label.size.y * 0.5f), label.family, label.font_size, c.icon,
                     label.text);
}

namespace {

ImRect reserve(ImVec2 size) {
    // The position is read before ItemSize, which moves the cursor on. Only layout space is taken
    // here; the callers hand the rectangle to ui::interact.
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImRect rect(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(size);
    return rect;
}

}  // namespace

ui::Response icon_button(ui::Frame& frame, IconKind kind, float width, float height, IconButtonState state,
                         bool enabled, std::string_view name, std::string_view hover) {
    ImRect rect = reserve(ImVec2(width, height));
    std::string id(name);
    // The suffix differs from icon_text_button's, so an icon button and a text button with the
    // same name do not share an id string.
    id += "##icon";
    // Comes first because the description and the colours both depend on this frame's response.
    ui::Response r = ui::interact(id.c_str(), rect, ui::Sense::Click, enabled);
    describe_for_accessibility(
        frame, r, ui::AccessNode{ui::AccessRole::Button, std::string(name), enabled, state != IconButtonState::Normal});
    ui::DrawListPainter painter = ui::DrawListPainter::current_window(frame.fonts);
    paint_icon_button(painter, r, kind, state, frame.window_focused);
    return hover_text_always(r, hover);
}

ui::Response icon_text_button(ui::Frame& frame, IconKind kind, std::string_view label, bool enabled) {
    // The label is measured first because the button's width depends on it. Its colour does not
    // vary with hover, so passing false before the response exists loses nothing.
    TextLayout layout = layout_text(frame, std::string(label), ui::FontFamily::Proportional, 14.0f,
                                    icon_text_button_colours(enabled, false).icon);
    ImRect rect = reserve(ImVec2(layout.size.x + kTextButtonExtra, kTextButtonHeight));
    std::string id(label);
    id += "##icontext";
    ui::Response r = ui::interact(id.c_str(), rect, ui::Sense::Click, enabled);
    describe_for_accessibility(frame, r, ui::AccessNode{ui::AccessRole::Button, std::string(label), enabled, false});
    ui::DrawListPainter painter = ui::DrawListPainter::current_window(frame.fonts);
    paint_icon_text_button(painter, r, kind, layout, frame.window_focused);
    return r;
}

}  // namespace widgets
