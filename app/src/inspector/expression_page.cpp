// The Expression page: the expression of the current track, or of the
// group of the selected notes, with a reset to the neutral values.
#include "inspector/expression_page.h"

#include <fmt/format.h>
#include <imgui.h>

#include "inspector/blocks.h"
#include "inspector/labeled_slider.h"
#include "inspector/pages.h"
#include "widgets/fonts.h"

// Goes through kLanes rather than naming the fields, so a lane added there with an offset is
// covered too. Lanes with a null offset have nothing to compare and are passed over. The
// comparison is exact, and a NaN offset counts as not neutral.
bool expr_is_neutral(const Expr& expr) {
    for (const LaneInfo& lane : kLanes)
        if (lane.offset && !(expr.*lane.offset == lane.neutral)) return false;
    return true;
}

// Works by id: with selected notes in groups 7 and 7 and track groups whose ids are 3 and 7, the
// result is index 1. An empty selection gives none.
std::optional<size_t> selected_group_index(const TrackData& track, const std::set<size_t>& selection) {
    std::optional<uint32_t> group;
    bool any = false;
    for (size_t i : selection) {
        // Indexes past the last note are skipped, so they neither read out of bounds nor spoil the
        // match.
        if (i >= track.notes.size()) continue;
        const std::optional<uint32_t>& g = track.notes[i].group;
        if (!any) {
            // An ungrouped first note ends the search, so once `any` is true `group` holds an id
            // and can be dereferenced below.
            if (!g) return std::nullopt;
            group = g;
            any = true;
        } else if (g != group) {
            // Both sides are optionals, so a later note with no group also counts as a mismatch.
            return std::nullopt;
        }
    }
    if (!any) return std::nullopt;
    for (size_t k = 0; k < track.groups.size(); ++k)
        if (track.groups[k].id == *group) return k;
    return std::nullopt;
}

namespace {

// The row that picks what the page edits: the whole track or the group.
void group_expr_target(bool& expr_edit_group, const TrackData& track, size_t group_index) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    {
        FontScope font(FontFamily::Proportional, 14);
        const float h = ImGui::GetTextLineHeight();
        // Drawing straight to the draw list takes no layout space; the Dummy below reserves the 64
        // by 18 cell.
        ImGui::GetWindowDrawList()->AddText(ImVec2(pos.x, pos.y + (18.0f - h) * 0.5f),
                                            ui::colour(ui::Colour::MutedText).packed(), "Edit");
    }
    ImGui::Dummy(ImVec2(64.0f, 18.0f));
    ImGui::SameLine(0.0f, 0.0f);
    // The explicit text width keeps this Selectable from taking the rest of the row, which the
    // group choice shares.
    if (ImGui::Selectable("Whole track", !expr_edit_group, 0, ImVec2(ImGui::CalcTextSize("Whole track").x, 18.0f)))
        expr_edit_group = false;
    note_control("Whole track");
    ImGui::SameLine();
    const std::string group_label = fmt::format("Group: {}", track.groups[group_index].name);
    if (ImGui::Selectable(group_label.c_str(), expr_edit_group, 0,
                          ImVec2(ImGui::CalcTextSize(group_label.c_str()).x, 18.0f)))
        expr_edit_group = true;
    note_control(group_label);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Adds on top of the track's values while this group's notes sing");
}

}  // namespace

void draw_expression_page(InspectorState& state, InspectorContext& context) {
    if (context.track >= context.project.tracks.size()) {
        strong_label("Expression", "");
        return;
    }
    ImGui::PushID("expression_page");
    strong_label("Expression", fmt::format("For the track {}", context.project.tracks[context.track].name));
    const std::optional<size_t> group = selected_group_index(context.project.tracks[context.track], context.selection);
    // Drawn before the first target() call, so a click here already decides what the sliders show
    // in this frame.
    if (group) group_expr_target(state.expr_edit_group, context.project.tracks[context.track], *group);
    // The group's expression while its row is shown and chosen, else the
    // track's; found again after each undo push (which copies, never moves).
    const auto target = [&]() -> Expr& {
        TrackData& track = context.project.tracks[context.track];
        return group && state.expr_edit_group ? track.groups[*group].expr : track.expr;
    };
    // A copy, so the reset test below judges the expression as it stood before this frame's
    // sliders wrote to it.
    const Expr at_start = target();
    // One slider per lane with an offset, in lane order.
    for (const LaneInfo& lane : kLanes) {
        if (!lane.offset) continue;
        const SliderResult r =
            labeled_slider(lane.offset_label, SliderPoles{lane.less, lane.more}, target().*lane.offset,
                           {lane.minimum, lane.maximum}, lane.decimals, lane.unit);
        // The snapshot has to come before the write below, or undo would bring back the new value.
        if (r.started) context.push_undo(context.project);
        if (r.changed) {
            target().*lane.offset = r.value;
            context.edited = true;
        }
    }
    const bool reset = ImGui::Button("Reset expression");
    note_control("Reset expression");
    // Resetting an expression that is already neutral adds no undo step and does not mark the
    // project edited.
    if (reset && !expr_is_neutral(at_start)) {
        context.push_undo(context.project);
        target() = Expr{};
        context.edited = true;
    }
    add_space(6);
    colored_label(FontFamily::Proportional, 12, ui::colour(ui::Colour::MutedText).packed(),
                  "With v2, gender changes once per phrase.");
    ImGui::PopID();
}
