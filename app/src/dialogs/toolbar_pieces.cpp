/*
 * Draws three pieces of the top bar anew each frame and reports the clicks of that frame. The
 * caller keeps the state: the snap index and the export flag come in as arguments. The width
 * function measures the same label that the idle export button shows, so a change to that text has
 * to be made in both.
 */
#include "dialogs/toolbar_pieces.h"

#include <imgui.h>

#include <string>

#include "inspector/blocks.h"
#include "roll/roll_state.h"
#include "widgets/widgets.h"

bool draw_toolbar_logo_button() {
    bool clicked = false;
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, ImGui::GetStyle().ItemSpacing.y));
    FontScope logo(FontFamily::Logo, 15);
    // Each half is a text item of its own, so click and hover are read straight after drawing it,
    // before the next item replaces it as the last one. Either half sets the shared flag.
    const auto half = [&](const char* text, unsigned color) {
        ImGui::PushStyleColor(ImGuiCol_Text, color);
        ImGui::TextUnformatted(text);
        ImGui::PopStyleColor();
        if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) clicked = true;
        if (ImGui::IsItemHovered()) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            ImGui::SetTooltip("Start window");
        }
    };
    ImGui::AlignTextToFramePadding();
    half("TES", ui::colour(ui::Colour::Highlight).packed());
    ImGui::SameLine(0.0f, 0.0f);
    half("SARYN", ui::colour(ui::Colour::Accent).packed());
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    return clicked;
}

void draw_snap_menu(size_t& snap_index) {
    for (size_t k = 0; k < SNAP_GRIDS.size(); ++k) {
        const std::string label(SNAP_GRIDS[k].label);
        const bool selected = snap_index == k;
        const bool clicked = ImGui::Selectable(label.c_str(), selected);
        note_control("snap " + label);
        if (clicked && !selected) snap_index = k;
    }
}

// Measures the idle label even while an export runs, so a position reckoned from it does not shift
// when the text becomes "Exporting...".
float export_button_width(const ui::Frame& frame) {
    const widgets::TextLayout label =
        widgets::layout_text(frame, "Export audio", ui::FontFamily::Proportional, ui::kDefaultFontSize, {});
    return label.size.x + widgets::kTextButtonExtra;
}

bool draw_export_button(bool exporting, ui::Frame& frame) {
    const bool running = exporting;
    const ui::Response r = widgets::icon_text_button(frame, widgets::IconKind::Export,
                                                     running ? "Exporting..." : "Export audio", !running);
    widgets::hover_text_always(r, "Ctrl+E");
    return r.clicked && !running;
}
