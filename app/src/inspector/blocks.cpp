/*
 * Builds panel rows from ImGui calls: labels, gaps, rules, choice buttons, sliders with number
 * boxes, folding headers and a language list. The caller holds the values and gets each frame's
 * change back; what must last between frames, such as an open section or a drag under way, sits in
 * ImGui's window storage under an id. A setting row puts a number field and a track over one
 * value, with two functions as the opposite directions of its scale. Several controls also note
 * their rectangles by name while a map is set.
 */
#include "inspector/blocks.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "base/numeric.h"
#include "widgets/widgets.h"

namespace {

constexpr const char* kLanguageNames[] = {"Auto", "English", "Japanese"};

// Codes from 3 up are outside the table and read as "Auto".
const char* language_name(uint8_t code) { return code < 3 ? kLanguageNames[code] : "Auto"; }

void hover(std::string_view text) {
    // The length is passed because a string_view need not end in a zero, and the fixed format
    // keeps a % in the text from being read as a conversion.
    if (!text.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
double round_half_away(double v) { return std::round(v); }

}  // namespace

namespace {
// Null means that nothing is recorded. The map belongs to whoever set it and has to outlive its
// use here, or be replaced by null first.
ControlRects* control_rects = nullptr;
}

void set_control_rects(ControlRects* rects) { control_rects = rects; }

// Reads the rectangle of the last item, so it has to follow the control directly, before another
// item is submitted. A name noted again replaces its earlier rectangle.
void note_control(std::string_view name) {
    if (control_rects) (*control_rects)[std::string(name)] = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

void note_control_rect(std::string_view name, const ImRect& rect) {
    if (control_rects) (*control_rects)[std::string(name)] = rect;
}

void add_space(float points) {
    if (points <= 0) return;
    ImGui::Dummy(ImVec2(0.0f, points));
    // Dummy adds the item spacing below itself; take it back so that the
    // space is exactly what was asked.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y);
}

// The font and the colour last for this label only. The text is passed as a range, so it needs no
// terminating zero.
void colored_label(FontFamily family, float size, unsigned color, std::string_view text) {
    FontScope font(family, size);
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

void strong_label(std::string_view title, std::string_view subtitle) {
    colored_label(FontFamily::Strong, 17, ui::colour(ui::Colour::Text).packed(), title);
    if (!subtitle.empty())
        colored_label(FontFamily::Proportional, 13, ui::colour(ui::Colour::MutedText).packed(), subtitle);
    add_space(8);
}

void heading_label(std::string_view text) {
    add_space(4);
    colored_label(FontFamily::Proportional, 13, ui::colour(ui::Colour::MutedText).packed(), text);
}

void section_title(std::string_view title) {
    colored_label(FontFamily::Strong, 15, ui::colour(ui::Colour::Text).packed(), title);
    add_space(6);
}

namespace {
void rule_line() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Half a pixel past a whole one is the centre of a pixel row, so a line one unit thick fills
    // that row instead of blurring over two: 120.7 becomes 120.5.
    const float y = std::floor(ImGui::GetCursorScreenPos().y) + 0.5f;
    const float left = window->WorkRect.Min.x - 12.0f;
    const float right = window->WorkRect.Max.x + 12.0f;
    // The rule reaches into the panel's margins, past the scroll area's clip.
    window->DrawList->PushClipRect(ImVec2(left, y - 1.0f), ImVec2(right, y + 1.0f), false);
    window->DrawList->AddLine(ImVec2(left, y), ImVec2(right, y), ui::colour(ui::Colour::Rule).packed(), 1.0f);
    window->DrawList->PopClipRect();
    add_space(1);
}
}  // namespace

void separator_gap(std::string_view title) {
    add_space(12);
    rule_line();
    add_space(12);
    section_title(title);
}

// Gives a value only when an entry other than the current one is clicked; a click on the current
// one returns nothing.
std::optional<uint8_t> choice_row(uint8_t current, std::span<const ChoiceEntry> entries) {
    if (entries.empty()) return std::nullopt;
    std::optional<uint8_t> result;
    // Rounded down so that the cells start on whole units: 200 units for three entries give 66
    // each, with 2 left over at the right.
    const float width = std::floor(ImGui::GetContentRegionAvail().x / static_cast<float>(entries.size()));
    // No spacing inside the row, so that each button is exactly its cell
    // (a selectable spreads over half the spacing around it).
    const float spacing_below = ImGui::GetStyle().ItemSpacing.y;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
    for (size_t i = 0; i < entries.size(); ++i) {
        const ChoiceEntry& e = entries[i];
        if (i > 0) ImGui::SameLine(0.0f, 0.0f);
        // The index is the id, so two entries with the same label stay separate controls.
        ImGui::PushID(static_cast<int>(i));
        const std::string label(e.label);
        const bool selected = e.value == current;
        if (ImGui::Selectable(label.c_str(), selected, 0, ImVec2(width, 28.0f)) && !selected) result = e.value;
        note_control(label);
        hover(e.hover);
        ImGui::PopID();
    }
    ImGui::PopStyleVar(2);
    // The row was drawn with zero spacing, so the usual gap below it is added here by hand.
    add_space(spacing_below);
    return result;
}

// Turns a place on the track, 0 to 1, into a whole value. With the default above the minimum, the
// default sits in the middle and each half has its own scale: for 50 to 200 with default 100, a
// place of 0.25 gives 75 and 0.75 gives 150.
double setting_row_value_at(double t, double min, double max, double def) {
    t = std::clamp(t, 0.0, 1.0);
    if (min < def) {
        double v = t <= 0.5 ? round_half_away((def - min) * 2.0 * t + min)
                            : round_half_away((max - def) * (2.0 * t - 1.0) + def);
        // Makes the default easy to hit: in the same range 0.51 gives 102, which is less than 4
        // away and becomes 100.
        if (std::fabs(v - def) < 4.0) v = def;
        return v;
    }
    // With the default at the minimum the track is one even scale, and the catch is narrower: for
    // 0 to 100 with default 0, a value of 1 becomes 0 while 2 stays.
    double v = round_half_away((max - min) * t + min);
    if (std::fabs(v - def) < 2.0) v = def;
    return v;
}

namespace {
// Share of the track at which value v sits.
double setting_row_share(double v, double min, double max, double def) {
    if (min < def) {
        if (v <= def) return std::clamp((v - min) / (def - min) * 0.5, 0.0, 1.0);
        return std::clamp(0.5 + (v - def) / (max - def) * 0.5, 0.0, 1.0);
    }
    return std::clamp((v - min) / (max - min), 0.0, 1.0);
}
}  // namespace

// Lets the field edit a copy and writes `value` only for a real, finite change. It also tells
// apart dragging and typing, and marks the first frame of an edit so that a caller can treat the
// whole edit as one.
NumberFieldResult number_field(double& value, const NumberFieldSpec& spec) {
    NumberFieldResult r;
    double edited = value;
    widgets::NumberDragField field = widgets::number_drag_field(edited)
                                         .range(spec.min, spec.max)
                                         .drag_speed(spec.speed)
                                         .with_decimals(spec.decimals)
                                         .with_suffix(std::string(spec.suffix))
                                         .with_id(spec.id);
    const ui::Response response =
        spec.frameless ? widgets::frameless_number_field(field) : widgets::show_number_field(field);
    r.hovered = response.hovered;
    // A drag is under way once the pointer has moved as far as the field's
    // own drag needs before it changes the value; its first frame starts it.
    const ImGuiID id = response.id;
    const bool typing = ImGui::TempInputIsActive(id);
    const bool dragging =
        ImGui::GetActiveID() == id && !typing && ImGui::IsMouseDown(ImGuiMouseButton_Left) &&
        ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left, ImGui::GetIO().MouseDragThreshold * 0.5f);
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // The field's id mixed with a constant gives this flag a key of its own beside the field's
    // other stored data; the typing flag below does the same with another constant.
    const ImGuiID drag_key = id ^ 0x2545F491u;
    const bool was_dragging = storage->GetBool(drag_key, false);
    // Written only on a change. An absent key reads as false, so fields that nobody touches add
    // nothing to the storage.
    if (dragging != was_dragging) storage->SetBool(drag_key, dragging);
    r.drag_started = dragging && !was_dragging;
    // Whether the text typed since the field became active has changed the
    // value already: the later keys belong to the same edit.
    const ImGuiID typed_key = id ^ 0x74797065u;
    const bool active = ImGui::GetActiveID() == id;
    const bool typed_before = active && storage->GetBool(typed_key, false);
    if (response.changed && std::isfinite(edited)) {
        // A number beyond the range is held at its end. Typing 250 into a field that ends at 200
        // and already shows 200 therefore reports no change.
        edited = std::clamp(edited, spec.min, spec.max);
        if (edited != value || std::isnan(value)) {
            value = edited;
            r.changed = true;
            r.typed = !dragging;
        }
    }
    // Falls back to false once the field is no longer active, so the next typing counts as a new
    // edit.
    const bool typed_now = active && (typed_before || r.typed);
    if (typed_now != storage->GetBool(typed_key, false)) storage->SetBool(typed_key, typed_now);
    // Typing 1, 2, 0 may change the value three times, but only the first change starts an edit; a
    // drag starts one on its first frame, even before the value moves.
    r.edit_started = r.drag_started || (r.typed && !typed_before);
    return r;
}

SliderResult setting_row(std::string_view label, float label_width, FontFamily label_family, float label_size,
                         double value, double min, double max, double def, bool enabled) {
    SliderResult r{value, false, false};
    // The label is the id scope for "##box" and "##track", which would otherwise be the same
    // controls in every row.
    ImGui::PushID(label.data(), label.data() + label.size());
    ImGui::BeginDisabled(!enabled);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float row_h = 24.0f;
    const float avail = ImGui::GetContentRegionAvail().x;
    // Label cell.
    {
        FontScope font(label_family, label_size);
        const float text_h = ImGui::GetTextLineHeight();
        // Drawn straight into the draw list, which neither moves the cursor nor dims the colour of
        // a disabled row; hence the explicit choice of colour.
        ImGui::GetWindowDrawList()->AddText(ImVec2(start.x, start.y + (row_h - text_h) * 0.5f),
                                            ui::colour(enabled ? ui::Colour::Text : ui::Colour::MutedText).packed(),
                                            label.data(), label.data() + label.size());
    }
    // Number box at the right end.
    const float box_w = 52.0f;
    ImGui::SetCursorScreenPos(ImVec2(start.x + avail - box_w, start.y));
    // A copy for the number field to write to; the new value leaves through the result.
    double shown = value;
    ImGui::SetNextItemWidth(box_w);
    NumberFieldResult box = number_field(shown, {.id = "##box", .speed = 1.0, .min = min, .max = max, .suffix = " %"});
    if (box.changed) {
        r.value = shown;
        r.changed = true;
    }
    if (box.edit_started) r.started = true;
    // The track between them.
    const float track_left = start.x + label_width;
    // With 300 units available, a label width of 90 and a spacing of 8, the track gets 300 - 90 -
    // 52 - 8 = 150. The lower limit keeps the button's size above zero in a narrow panel.
    const float track_w = std::max(1.0f, avail - label_width - box_w - ImGui::GetStyle().ItemSpacing.x);
    ImGui::SetCursorScreenPos(ImVec2(track_left, start.y));
    ImGui::InvisibleButton("##track", ImVec2(track_w, row_h));
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    // The line is inset by the knob's largest radius, so the knob stays within the track at both
    // ends. A track of 150 leaves 138 for the scale.
    const float x0 = track_left + 6.0f;
    const float x1 = track_left + track_w - 6.0f;
    const float w = std::max(1.0f, x1 - x0);
    // Pressing the track starts an edit even if the value under the pointer is the one already
    // set.
    if (ImGui::IsItemActivated()) r.started = true;
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        if (r.value != def) {
            r.value = def;
            r.changed = true;
        }
    } else if (active) {
        // May fall below 0 or above 1 when the pointer leaves the track during a drag;
        // setting_row_value_at holds it at the ends.
        const double t = (ImGui::GetIO().MousePos.x - x0) / w;
        const double v = setting_row_value_at(t, min, max, def);
        if (v != r.value || std::isnan(r.value)) {
            r.value = v;
            r.changed = true;
        }
    }
    const float yc = start.y + row_h * 0.5f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddLine(ImVec2(x0, yc), ImVec2(x1, yc), ui::colour(ui::Colour::SliderGroove).packed(), 3.0f);
    const float xd = x0 + w * static_cast<float>(setting_row_share(def, min, max, def));
    // Uses the result instead of the argument, so the knob follows a change in the same frame.
    const float xv = x0 + w * static_cast<float>(setting_row_share(r.value, min, max, def));
    // The filled part runs from the default to the value, on whichever side the value lies.
    dl->AddLine(ImVec2(std::min(xd, xv), yc), ImVec2(std::max(xd, xv), yc), ui::colour(ui::Colour::SliderFill).packed(),
                3.0f);
    dl->AddCircleFilled(ImVec2(xv, yc), hovered || active ? 6.0f : 5.0f,
                        ui::colour(enabled ? ui::Colour::Highlight : ui::Colour::MutedText).packed());
    ImGui::EndDisabled();
    ImGui::PopID();
    return r;
}

// Returns whether the section is open, and the caller draws the contents only then. A section
// starts open. The state hangs on the id and title together, so a section with a changed title
// starts open again.
bool section_header(std::string_view id, std::string_view title, ui::Frame* frame) {
    const std::string key = "section" + std::string(id) + std::string(title);
    // Taken before the key is pushed as an id scope, so the state's id depends on the surrounding
    // scope and the key alone.
    const ImGuiID state_id = ImGui::GetID(key.c_str());
    ImGuiStorage* storage = ImGui::GetStateStorage();
    bool open = storage->GetBool(state_id, true);
    add_space(8);
    rule_line();
    add_space(6);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const float h = 28.0f;
    ImGui::PushID(key.c_str());
    const bool clicked = ImGui::InvisibleButton("##header", ImVec2(width, h));
    ImGui::PopID();
    note_control(std::string("section ") + std::string(title));
    const bool hovered = ImGui::IsItemHovered();
    const bool focused = ImGui::IsItemFocused();
    if (clicked) {
        // Switched before the arrow is drawn and the result returned, so a click takes effect in
        // this frame.
        open = !open;
        storage->SetBool(state_id, open);
    }
    if (frame) {
        ui::Response response;
        response.clicked = clicked;
        response.hovered = hovered;
        response.has_focus = focused;
        widgets::describe_for_accessibility(*frame, response,
                                            ui::AccessNode{ui::AccessRole::Button, std::string(title), true, open});
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    {
        FontScope font(FontFamily::Strong, 15);
        const float text_h = ImGui::GetTextLineHeight();
        dl->AddText(ImVec2(pos.x, pos.y + (h - text_h) * 0.5f),
                    ui::colour(hovered || focused ? ui::Colour::Highlight : ui::Colour::Text).packed(), title.data(),
                    title.data() + title.size());
    }
    const ImVec2 c(pos.x + width - 9.0f, std::round(pos.y + h * 0.5f));
    const unsigned col = ui::colour(hovered ? ui::Colour::Text : ui::Colour::MutedText).packed();
    ImVec2 pts[3];
    // An open section gets an arrow pointing down, a closed one an arrow pointing right.
    if (open) {
        pts[0] = ImVec2(c.x - 4.5f, c.y - 2.0f);
        pts[1] = ImVec2(c.x, c.y + 2.5f);
        pts[2] = ImVec2(c.x + 4.5f, c.y - 2.0f);
    } else {
        pts[0] = ImVec2(c.x - 2.0f, c.y - 4.5f);
        pts[1] = ImVec2(c.x + 2.5f, c.y);
        pts[2] = ImVec2(c.x - 2.0f, c.y + 4.5f);
    }
    dl->AddPolyline(pts, 3, col, ImDrawFlags_None, 1.6f);
    if (open) add_space(2);
    return open;
}

// Returns the newly picked code, or 4 for no change. The codes are 1 English, 2 Japanese and 3 the
// track's default; others show "Auto", which the list does not offer as a row.
uint8_t language_combo(std::string_view id, uint8_t current, uint8_t track_language, bool offer_track_default) {
    std::string face;
    const std::string track_default = std::string("Track default (") + language_name(track_language) + ")";
    switch (current) {
        case 1:
            face = "English";
            break;
        case 2:
            face = "Japanese";
            break;
        case 3:
            face = track_default;
            break;
        default:
            face = "Auto";
    }
    uint8_t chosen = 4;
    // The "##" keeps the id out of the visible label.
    const std::string combo_id = "##" + std::string(id);
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo(combo_id.c_str(), face.c_str())) {
        if (offer_track_default && ImGui::Selectable(track_default.c_str(), current == 3)) chosen = 3;
        note_control(std::string(id) + " Track default");
        if (ImGui::Selectable("English", current == 1)) chosen = 1;
        note_control(std::string(id) + " English");
        hover("Read every lyric as English");
        if (ImGui::Selectable("Japanese", current == 2)) chosen = 2;
        note_control(std::string(id) + " Japanese");
        hover("Read every lyric as Japanese (romaji or kana)");
        ImGui::EndCombo();
    }
    // Picking the row that is already current counts as no change.
    return chosen != current ? chosen : 4;
}
