/*
 * Draws a two-line control for one number: a label with a number field above, and a draggable
 * track below. Both parts feed one SliderResult, the field first, so the track paints a value
 * typed in the same frame. Nothing is kept here between calls: the caller passes the value in, and
 * stores the result when it is marked changed.
 */
#include "inspector/labeled_slider.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

// Maps the pointer to a share of the track, then to the range, then rounds. At x 75 on a track
// from 50 to 150, range 0 to 1 and one decimal, the share is 0.25 and the result 0.3.
double slider_value_at(double pointer_x, double x0, double x1, std::pair<double, double> range, int decimals) {
    const auto [lo, hi] = range;
    // The floor of 1e-9 avoids dividing by zero or a negative width when the track is narrower
    // than its two margins.
    const double t = std::clamp((pointer_x - x0) / std::max(1e-9, x1 - x0), 0.0, 1.0);
    const double v = lo + t * (hi - lo);
    const double scale = std::pow(10.0, std::clamp(decimals, 0, 12));
    // Rounding can leave the range, so it is clamped again: with hi 0.25 and one decimal, 0.3
    // comes back to 0.25.
    return std::clamp(std::round(v * scale) / scale, lo, hi);
}

SliderResult labeled_slider(std::string_view label, std::optional<SliderPoles> poles, double value,
                            std::pair<double, double> range, int decimals, std::string_view suffix,
                            std::string_view id) {
    const auto [lo, hi] = range;
    SliderResult r;
    // An out-of-range value is only shown limited; `changed` stays false, so that alone does not
    // ask for a store.
    r.value = std::isnan(value) ? value : std::clamp(value, lo, hi);
    const std::string hover_text = poles ? fmt::format("Left: {}. Right: {}.", poles->left, poles->right) : "";
    // Sliders sharing a label in one ID scope need an `id` of their own, or their widgets would
    // collide.
    const std::string_view key = id.empty() ? label : id;
    ImGui::PushID(key.data(), key.data() + key.size());

    // First line: label at the left, the number field at the right end.
    const float line_h = ImGui::GetFrameHeight();
    const ImVec2 line = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(ui::Colour::Text).packed());
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    ImGui::PopStyleColor();
    if (!hover_text.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover_text.c_str());
    // Measured from the upper limit, not the current value, so the field keeps its width while the
    // value changes.
    const std::string widest = fmt::format("{:.{}f}{}", hi, std::clamp(decimals, 0, 12), suffix);
    const float field_w = std::min(width * 0.5f, ImGui::CalcTextSize(widest.c_str()).x + 24.0f);
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(line.x + width - field_w, line.y));
    double shown = r.value;
    ImGui::SetNextItemWidth(field_w);
    // Dragging across 400 points covers the whole range.
    const NumberFieldResult field = number_field(shown, {.id = "##value",
                                                         .speed = (hi - lo) / 400.0,
                                                         .min = lo,
                                                         .max = hi,
                                                         .decimals = std::clamp(decimals, 0, 12),
                                                         .suffix = suffix});
    note_control(std::string(label) + " field");
    if (!hover_text.empty() && field.hovered) ImGui::SetTooltip("%s", hover_text.c_str());
    if (field.edit_started) r.started = true;
    if (field.changed) {
        r.value = shown;
        r.changed = true;
    }
    ImGui::SetCursorScreenPos(ImVec2(line.x, line.y + line_h + ImGui::GetStyle().ItemSpacing.y));

    // The track.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float track_w = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const float track_h = 14.0f;
    ImGui::InvisibleButton("##track", ImVec2(track_w, track_h));
    note_control(std::string(label) + " track");
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    if (!hover_text.empty() && hovered) ImGui::SetTooltip("%s", hover_text.c_str());
    // The inset of 6 matches the largest handle radius, so the handle stays within the button at
    // both ends.
    const float x0 = pos.x + 6.0f;
    const float x1 = pos.x + track_w - 6.0f;
    const float yc = pos.y + track_h * 0.5f;
    // True only on the frame of the press, so a whole drag counts as one edit.
    if (ImGui::IsItemActivated()) r.started = true;
    if (active) {
        const double v = slider_value_at(ImGui::GetIO().MousePos.x, x0, x1, range, decimals);
        // Pointer moves that round to the same value report no change.
        if (v != r.value || std::isnan(r.value)) {
            r.value = v;
            r.changed = true;
        }
    }
    const auto share = [&](double v) {
        return static_cast<float>(std::clamp((std::clamp(v, lo, hi) - lo) / (hi - lo), 0.0, 1.0));
    };
    // The fill starts at zero when the range spans it: for -12 to 12 zero sits at share 0.5, and a
    // value of -6 fills from 0.25 to 0.5. Other ranges fill from the left end.
    const float xz = lo < 0.0 && 0.0 < hi ? x0 + (x1 - x0) * share(0.0) : x0;
    // A NaN has no place on the track, so the handle rests at the left end.
    const float xv = std::isnan(r.value) ? x0 : x0 + (x1 - x0) * share(r.value);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddLine(ImVec2(x0, yc), ImVec2(x1, yc), ui::colour(ui::Colour::SliderGroove).packed(), 3.0f);
    dl->AddLine(ImVec2(std::min(xz, xv), yc), ImVec2(std::max(xz, xv), yc), ui::colour(ui::Colour::SliderFill).packed(),
                3.0f);
    dl->AddCircleFilled(ImVec2(xv, yc), hovered || active ? 6.0f : 5.0f, ui::colour(ui::Colour::Highlight).packed());
    add_space(4);
    ImGui::PopID();
    return r;
}
