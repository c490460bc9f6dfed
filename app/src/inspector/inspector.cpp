/*
 * Draws a vertical strip of tab cells and, in a scrolling child area, the page of the current tab.
 * The two halves meet in the state's inspector_tab: a clicked cell writes it and draw_inspector
 * switches on it, so a strip drawn first shows its pick in the same frame. Only the Voice page
 * yields a request, which is passed up through inspector_scroll to the caller. Settings has a cell
 * but no page here; inspector_tabs reports the frame in which it becomes current.
 */
#include "inspector/inspector.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "inspector/blocks.h"
#include "inspector/pages.h"
#include "ui/painter.h"
#include "widgets/widgets.h"

// Lays out the cell, tests it for input, paints it, then stores the click. Because the store comes
// last, a clicked cell still paints its old look in this frame, while cells drawn after it already
// see the new tab.
void inspector_tab_button(ui::Frame& frame, InspectorState& state, InspectorTab tab, uint8_t icon_kind,
                          const char* hover_text) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 size(std::max(1.0f, ImGui::GetContentRegionAvail().x), 46.0f);
    const ImRect cell(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    // Moves the layout cursor past the cell; everything after this works from the saved rectangle,
    // not from the cursor.
    ImGui::ItemSize(cell.GetSize());
    ImGui::PushID(static_cast<int>(tab));
    const ui::Response response = ui::interact(hover_text, cell, ui::Sense::Click);
    ImGui::PopID();
    const bool clicked = response.clicked;
    const bool hovered = response.hovered;
    const bool focused = response.has_focus;
    const bool active = state.inspector_tab == tab;
    if (hovered) ImGui::SetTooltip("%s", hover_text);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 end(pos.x + size.x, pos.y + size.y);
    // The active fill wins over the hovered one, so the current tab does not change background
    // under the pointer.
    if (active)
        dl->AddRectFilled(pos, end, ui::colour(ui::Colour::WindowBackground).packed());
    else if (hovered)
        dl->AddRectFilled(pos, end, ui::colour(ui::Colour::InspectorTabHovered).packed());
    if (focused) dl->AddRect(pos, end, ui::colour(ui::Colour::Text).packed(), 0.0f, 0, 1.0f);
    const ui::Colour icon = active ? ui::Colour::Accent : hovered ? ui::Colour::Text : ui::Colour::DimText;
    ui::DrawListPainter painter(dl, cell, frame.fonts);
    widgets::paint_icon(painter, static_cast<widgets::IconKind>(icon_kind), pos.x + size.x * 0.5f,
                        pos.y + size.y * 0.5f, ui::colour(icon));
    widgets::describe_for_accessibility(frame, response,
                                        ui::AccessNode{ui::AccessRole::Button, hover_text, true, active});
    note_control_rect(std::string("tab ") + hover_text, cell);
    if (clicked) state.inspector_tab = tab;
}

bool inspector_tabs(ui::Frame& frame, InspectorState& state) {
    const InspectorTab before = state.inspector_tab;
    // Without spacing the cells touch: four of them take exactly 4 * 46 = 184.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    inspector_tab_button(frame, state, InspectorTab::Voice, 11, "Voice");
    inspector_tab_button(frame, state, InspectorTab::Note, 12, "Note");
    inspector_tab_button(frame, state, InspectorTab::Expression, 13, "Expression");
    inspector_tab_button(frame, state, InspectorTab::Tuning, 14, "Tuning");
    // The Settings tab sits at the bottom of the strip, whatever its height.
    const float bottom = ImGui::GetContentRegionMax().y + ImGui::GetWindowPos().y - ImGui::GetScrollY();
    // The larger of the two keeps Settings off the cells above. With the cursor at 184, a bottom
    // of 600 puts it at 554, while a bottom of 200 would give 154, so it stays at 184.
    const float y = std::max(ImGui::GetCursorScreenPos().y, bottom - 46.0f);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, y));
    inspector_tab_button(frame, state, InspectorTab::Settings, 15, "Settings");
    ImGui::PopStyleVar();
    return before != InspectorTab::Settings && state.inspector_tab == InspectorTab::Settings;
}

void push_panel_scroll_style() {
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 7.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarRounding, 3.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, 12.0f);
    // The grab is the widget colour at 0.6, the same while hovered, and 1.0 while dragged.
    const ui::Rgba grab = ui::colour(ui::Colour::ControlFill);
    ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, ui::Rgba::transparent().packed());
    // 0x99 is 153, and 153 / 255 = 0.6.
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, grab.at_alpha(0x99).packed());
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabHovered, grab.at_alpha(0x99).packed());
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabActive, grab.packed());
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ui::colour(ui::Colour::FieldFill).packed());
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ui::Rgba::transparent().packed());
}

void pop_panel_scroll_style() {
    // The counts must equal the six colours and three style variables pushed above; a push added
    // there needs its count raised here, or the style stack is left unbalanced.
    ImGui::PopStyleColor(6);
    ImGui::PopStyleVar(3);
}

std::optional<InspectorRequest> draw_inspector(InspectorState& state, InspectorContext& context) {
    std::optional<InspectorRequest> result;
    // A width of -FLT_MIN stretches the pages' items to the right edge of the region.
    ImGui::PushItemWidth(-FLT_MIN);
    switch (state.inspector_tab) {
        case InspectorTab::Voice:
            // The Voice page draws its own title: its subtitle names the track.
            result = draw_voice_page(state, context);
            break;
        case InspectorTab::Note:
            draw_note_page(state, context);
            break;
        case InspectorTab::Expression:
            draw_expression_page(state, context);
            break;
        case InspectorTab::Tuning:
            draw_tuning_page(state, context);
            break;
        case InspectorTab::Settings:
            break;
    }
    ImGui::PopItemWidth();
    return result;
}

std::optional<InspectorRequest> inspector_scroll(InspectorState& state, InspectorContext& context) {
    std::optional<InspectorRequest> result;
    push_panel_scroll_style();
    // A size of 0, 0 fills the remaining space. When the child is collapsed or clipped away the
    // page is not run and no request is returned.
    if (ImGui::BeginChild("inspector_scroll", ImVec2(0, 0), false, ImGuiWindowFlags_None))
        result = draw_inspector(state, context);
    // EndChild is required whatever BeginChild returned, so it stays outside the condition.
    ImGui::EndChild();
    pop_panel_scroll_style();
    return result;
}
