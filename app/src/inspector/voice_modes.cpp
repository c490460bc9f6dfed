// The Voice page's Voice modes section: one row per mode the track uses, in
// the table's order, and the "Add a mode" popup with the others. One edit is
// collected while drawing and applied after the section.
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <map>
#include <vector>

#include "inspector/blocks.h"
#include "inspector/voice_page.h"
#include "model/track_voice.h"
#include "widgets/widgets.h"

void apply_voice_mode_edit(TrackData& track, const VoiceModeEdit& edit) {
    if (edit.kind == VoiceModeEdit::Kind::Remove)
        track.voice_modes.erase(edit.name);
    else
        track.voice_modes[edit.name] = edit.amount;
}

namespace {

constexpr float kRemoveSize = 22.0f;
constexpr float kRemoveColumn = 30.0f;

// The remove button: the shell's icon button when the frame is known, else a
// plain button of the same size (headless drawing without a frame).
bool remove_button(InspectorContext& context, std::string_view mode) {
    const std::string name = fmt::format("Remove {}", mode);
    constexpr std::string_view kHover = "Remove this mode";
    if (context.frame) {
        const ui::Response r = widgets::icon_button(*context.frame, widgets::IconKind::Remove, kRemoveSize, kRemoveSize,
                                                    widgets::IconButtonState::Normal, true, name, kHover);
        note_control(name);
        return r.clicked;
    }
    const std::string id = "x##" + name;
    const bool clicked = ImGui::Button(id.c_str(), ImVec2(kRemoveSize, kRemoveSize));
    note_control(name);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kHover.data());
    return clicked;
}

// One mode row: the amount row and the remove button. Reports its gesture
// through `undo` and its edit through `edit`.
void voice_mode_row(InspectorContext& context, const VoiceMode& mode, double amount, bool& undo,
                    std::optional<VoiceModeEdit>& edit) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float avail = ImGui::GetContentRegionAvail().x;
    const float row_w = std::max(1.0f, avail - kRemoveColumn);
    const std::string name(mode.name);
    ImGui::PushID(name.c_str());
    // The row's own width: its setting_row reads the space left in the cell.
    if (ImGui::BeginTable("mode_row", 2, ImGuiTableFlags_NoPadOuterX | ImGuiTableFlags_NoPadInnerX)) {
        ImGui::TableSetupColumn("amount", ImGuiTableColumnFlags_WidthFixed, row_w);
        ImGui::TableSetupColumn("remove", ImGuiTableColumnFlags_WidthFixed, kRemoveColumn);
        ImGui::TableNextRow(ImGuiTableRowFlags_None, 24.0f);
        ImGui::TableSetColumnIndex(0);
        const SliderResult r =
            setting_row(mode.name, 68, FontFamily::Proportional, 14, amount * 100.0, 0.0, 100.0, 0.0);
        note_control_rect("mode " + name, ImRect(start, ImVec2(start.x + row_w, start.y + 24.0f)));
        if (ImGui::IsMouseHoveringRect(start, ImVec2(start.x + row_w, start.y + 24.0f)) &&
            ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
            const std::string description(mode.description);
            ImGui::SetTooltip("%s", description.c_str());
        }
        if (r.started) undo = true;
        if (r.changed) edit = VoiceModeEdit{name, VoiceModeEdit::Kind::Set, r.value / 100.0};
        ImGui::TableSetColumnIndex(1);
        ImGui::SetCursorScreenPos(
            ImVec2(start.x + avail - kRemoveSize, start.y + std::max(0.0f, (24.0f - kRemoveSize) * 0.5f)));
        if (remove_button(context, mode.name)) {
            undo = true;
            edit = VoiceModeEdit{name, VoiceModeEdit::Kind::Remove, 0.0};
        }
        ImGui::EndTable();
    }
    ImGui::PopID();
}

}  // namespace

void draw_voice_modes(InspectorContext& context) {
    const std::map<std::string, double> modes = context.project.tracks[context.track].voice_modes;
    bool undo = false;
    std::optional<VoiceModeEdit> edit;
    std::vector<const VoiceMode*> unused;
    for (const VoiceMode& mode : voice_modes_table()) {
        const auto found = modes.find(std::string(mode.name));
        if (found == modes.end()) {
            unused.push_back(&mode);
            continue;
        }
        voice_mode_row(context, mode, found->second, undo, edit);
    }
    if (!unused.empty()) {
        ImGui::SetNextItemWidth(-FLT_MIN);
        ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, 400.0f));
        if (ImGui::BeginCombo("##add_mode", "Add a mode")) {
            for (const VoiceMode* mode : unused) {
                const std::string name(mode->name);
                if (ImGui::Selectable(name.c_str(), false)) {
                    undo = true;
                    edit = VoiceModeEdit{name, VoiceModeEdit::Kind::Set, 0.5};
                }
                note_control("add mode " + name);
                ImGui::SameLine();
                colored_label(FontFamily::Proportional, 12, ui::colour(ui::Colour::MutedText).packed(),
                              mode->description);
            }
            ImGui::EndCombo();
        }
        note_control("add mode");
    }
    if (undo) context.push_undo(context.project);
    if (edit) {
        apply_voice_mode_edit(context.project.tracks[context.track], *edit);
        context.edited = true;
    }
}
