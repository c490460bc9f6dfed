/*
 * Builds the track menu as a list of plain items and draws it, turning a click into a request. The
 * drawing walks the list anew each frame inside the caller's open popup. It writes to command or
 * colour only on a click, so the caller passes them in empty and acts on what it finds afterwards.
 */
#include "tracks/track_menu.h"

#include <fmt/format.h>

#include "imgui.h"
#include "tracks/track_rows.h"
#include "ui/style.h"
#include "widgets/widgets.h"

namespace tracks {

// An audio track can go at any time, a vocal track only while another vocal track exists. With one
// vocal and two audio tracks, Delete is disabled on the vocal one alone.
std::vector<TrackMenuItem> track_menu_items(size_t i, const std::vector<TrackData>& tracks) {
    const size_t n = tracks.size();
    const bool audio = i < n && tracks[i].audio.has_value();
    bool other_vocal = false;
    for (size_t k = 0; k < n; ++k)
        if (k != i && !tracks[k].audio) other_vocal = true;
    std::vector<TrackMenuItem> items;
    items.push_back({"Rename", true, "rename", ""});
    if (!audio) items.push_back({"Colour", true, "", ""});
    items.push_back({"Move up", i > 0, "up", ""});
    items.push_back({"Move down", i + 1 < n, "down", ""});
    items.push_back({"", true, "", ""});
    items.push_back({"Delete track", audio || other_vocal, "delete", "A project keeps at least one vocal track"});
    return items;
}

void draw_track_context_menu(std::optional<TrackMenuCommand>& command, size_t i, const std::vector<TrackData>& tracks,
                             std::optional<TrackColourChoice>& colour) {
    // Items are told apart by label: the empty one and "Colour" are drawn specially, so a change
    // to those labels must be made here too.
    for (const TrackMenuItem& item : track_menu_items(i, tracks)) {
        if (item.label.empty()) {
            ImGui::Separator();
        } else if (item.label == "Colour") {
            if (ImGui::BeginMenu("Colour")) {
                const std::optional<uint8_t> own = tracks[i].color;
                for (uint8_t k = 0; k < 8; ++k) {
                    if (k > 0) ImGui::SameLine();
                    // The probe gets its colour through track_accent, as the rows do, so a swatch
                    // matches the row it would produce.
                    TrackData probe;
                    probe.color = k;
                    const ui::Rgba c = track_accent(probe, 0);
                    const ImVec4 fill(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f);
                    // The swatches share one label, so the pushed number keeps their ids apart.
                    ImGui::PushID(k);
                    ImGui::PushStyleColor(ImGuiCol_Button, fill);
                    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
                    ImGui::PushStyleColor(ImGuiCol_ButtonActive, fill);
                    const bool mine = own && *own == k;
                    if (mine) ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 2.0f);
                    if (mine) ImGui::PushStyleColor(ImGuiCol_Border, ui::colour(ui::Colour::SwatchOutline).to_vec4());
                    const bool clicked = ImGui::Button("##swatch", ImVec2(20, 20));
                    // The pops mirror the pushes: the border first, then the three button colours.
                    if (mine) {
                        ImGui::PopStyleColor();
                        ImGui::PopStyleVar();
                    }
                    ImGui::PopStyleColor(3);
                    ImGui::PopID();
                    if (clicked) {
                        colour = TrackColourChoice{i, k};
                        // Unlike a menu item, a plain button does not close the popup by itself.
                        ImGui::CloseCurrentPopup();
                    }
                }
                // An empty choice clears the track's own colour, so it is offered only when there
                // is one.
                ImGui::BeginDisabled(!own.has_value());
                if (ImGui::MenuItem("By track number")) colour = TrackColourChoice{i, std::nullopt};
                ImGui::EndDisabled();
                ImGui::EndMenu();
            }
        } else {
            ImGui::BeginDisabled(!item.enabled);
            const bool clicked = ImGui::MenuItem(item.label.c_str());
            ImGui::EndDisabled();
            // A disabled item reports no hover by default, hence the flag.
            if (!item.enabled && !item.disabled_hover.empty() &&
                ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("%s", item.disabled_hover.c_str());
            if (clicked && item.enabled) command = TrackMenuCommand{i, item.command};
        }
    }
}

// The range test must come before the indexing. Picking the colour a track already has counts as
// no change.
bool colour_choice_differs(const Project& project, const TrackColourChoice& choice) {
    return choice.track < project.tracks.size() && project.tracks[choice.track].color != choice.color;
}

}  // namespace tracks
