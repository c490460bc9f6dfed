/*
 * Builds the note menu as a list of rows and draws that list with ImGui, so which rows exist and
 * when they are enabled is settled apart from the drawing. note_menu_entries turns the selection,
 * track, split point and clipboard state into rows, and draw_note_context_menu walks them, handing
 * the two submenu kinds to their own functions. A click leaves a NoteCommand in the caller's slot,
 * which also tells the drawing loop to close the popup. The ruler and lane functions work on the
 * project itself and follow one order: undo callback, change, then the edited flag.
 */
#include "roll/menus.h"

#include <imgui.h>

#include "roll/lane.h"
#include "ui/style.h"
#include "widgets/fonts.h"

namespace {

constexpr float kHintWidth = 210.0f;

NoteCommand command_of(NoteCommandTag tag) { return NoteCommand{.tag = tag}; }

}  // namespace

// ImGui leaves the shortcut column out for a null pointer, so an empty shortcut string is turned
// into null first.
bool menu_item(bool enabled, const char* label, const char* shortcut) {
    return ImGui::MenuItem(label, shortcut && *shortcut ? shortcut : nullptr, false, enabled);
}

std::vector<NoteMenuEntry> note_menu_entries(const NoteMenuInputs& in) {
    using K = NoteMenuEntry::Kind;
    using T = NoteCommandTag;
    // This counts the selection as given, stale indices included, while the group test below looks
    // only at indices inside the note list.
    const size_t s = in.selection.size();
    // A track index past the end gives null, which leaves "Select all" and "Ungroup" disabled
    // instead of reading outside the list.
    const TrackData* track = in.track < in.tracks.size() ? &in.tracks[in.track] : nullptr;
    bool grouped = false;
    if (track) {
        for (size_t i : in.selection) grouped = grouped || (i < track->notes.size() && track->notes[i].group);
    }
    // Without a split point the command keeps note 0 and tick 0, which cannot be chosen because
    // the row is then disabled.
    NoteCommand split = command_of(T::Split);
    if (in.split_point) {
        split.note = in.split_point->first;
        split.tick = in.split_point->second;
    }
    // NoteCommand moves lyrics forward by default, so only the other command has to set the flag.
    NoteCommand forward = command_of(T::ShiftLyrics);
    NoteCommand back = command_of(T::ShiftLyrics);
    back.forward = false;
    NoteMenuEntry sep{};
    sep.kind = K::Separator;
    return {
        {K::Item, "Split note here", "", in.split_point.has_value(), split},
        {K::Item, "Merge notes", "", s >= 2, command_of(T::Merge)},
        sep,
        {K::Item, "Insert lyrics...", "Ctrl+L", s >= 1, command_of(T::InsertLyrics)},
        {K::Item, "Shift lyrics forward", "Ctrl+Shift+Right", s >= 1, forward},
        {K::Item, "Shift lyrics back", "Ctrl+Shift+Left", s >= 1, back},
        sep,
        {K::Transpose, "Transpose", "", s >= 1, {}},
        {K::Item, "Snap to grid", "", s >= 1 && in.snap_ticks > 0.0, command_of(T::SnapToGrid)},
        {K::Reset, "Reset", "", s >= 1, {}},
        sep,
        {K::Item, "Copy", "Ctrl+C", s >= 1, command_of(T::Copy)},
        {K::Item, "Cut", "Ctrl+X", s >= 1, command_of(T::Cut)},
        {K::Item, "Paste", "Ctrl+V", in.clipboard_has_notes, command_of(T::Paste)},
        {K::Item, "Delete", "Del", s >= 1, command_of(T::Delete)},
        {K::Item, "Select all", "Ctrl+A", track && !track->notes.empty(), command_of(T::SelectAll)},
        sep,
        {K::Item, "Group notes", "Ctrl+G", s >= 1, command_of(T::Group)},
        {K::Item, "Ungroup", "Ctrl+Shift+G", grouped, command_of(T::Ungroup)},
    };
}

void draw_note_context_menu(const NoteMenuInputs& inputs, std::optional<NoteCommand>& slot) {
    for (const NoteMenuEntry& e : note_menu_entries(inputs)) {
        switch (e.kind) {
            case NoteMenuEntry::Kind::Separator:
                ImGui::Separator();
                break;
            case NoteMenuEntry::Kind::Transpose:
                draw_transpose_submenu(e.enabled, slot);
                break;
            case NoteMenuEntry::Kind::Reset:
                draw_reset_submenu(e.enabled, slot);
                break;
            case NoteMenuEntry::Kind::Item:
                // ImGui reads these as C strings, so label and shortcut must end in a null
                // character. The rows use whole string literals; a view of part of a longer string
                // would show the rest of it too.
                if (menu_item(e.enabled, e.label.data(), e.shortcut.data())) slot = e.command;
                break;
        }
    }
    // A choice in a submenu closes the context menu as well.
    if (slot) ImGui::CloseCurrentPopup();
}

void draw_transpose_submenu(bool enabled, std::optional<NoteCommand>& slot) {
    ImGui::PushID("transpose");
    // BeginDisabled and PushID are closed on every path, whereas EndMenu may be called only when
    // BeginMenu returned true. The items inside can therefore pass true for enabled: a disabled
    // parent does not open.
    ImGui::BeginDisabled(!enabled);
    if (ImGui::BeginMenu("Transpose")) {
        transpose_menu_items(slot);
        ImGui::EndMenu();
    }
    ImGui::EndDisabled();
    ImGui::PopID();
}

void draw_reset_submenu(bool enabled, std::optional<NoteCommand>& slot) {
    ImGui::PushID("reset");
    ImGui::BeginDisabled(!enabled);
    if (ImGui::BeginMenu("Reset")) {
        reset_menu_items(slot);
        ImGui::EndMenu();
    }
    ImGui::EndDisabled();
    ImGui::PopID();
}

void transpose_menu_items(std::optional<NoteCommand>& slot) {
    static constexpr struct {
        const char* label;
        const char* shortcut;
        double semitones;
    } kItems[] = {{"Up a semitone", "Up", 1.0},
                  {"Down a semitone", "Down", -1.0},
                  {"Up an octave", "Shift+Up", 12.0},
                  {"Down an octave", "Shift+Down", -12.0}};
    // The sign gives the direction and an octave is 12 semitones, so "Down an octave" stores -12.
    for (const auto& item : kItems) {
        if (menu_item(true, item.label, item.shortcut))
            slot = NoteCommand{.tag = NoteCommandTag::Transpose, .semitones = item.semitones};
    }
}

void reset_menu_items(std::optional<NoteCommand>& slot) {
    if (menu_item(true, "Drawn pitch", "")) slot = command_of(NoteCommandTag::ResetDrawnPitch);
    if (menu_item(true, "Note settings (glide, vibrato...)", "")) slot = command_of(NoteCommandTag::ResetNoteSettings);
    if (menu_item(true, "Phonemes", "")) slot = command_of(NoteCommandTag::ResetPhonemes);
}

void draw_ruler_context_menu(Project& project, const std::function<void(const Project&)>& push_undo, bool& edited) {
    // A disabled button does not report a click, so past the early return there is a loop range to
    // clear.
    ImGui::BeginDisabled(!project.loop_range.has_value());
    const bool clicked = ImGui::Button("Clear loop");
    ImGui::EndDisabled();
    if (!clicked) return;
    // The callback gets the project while the loop is still set; called after the reset it would
    // record the cleared state. An empty std::function would throw when called, hence the test.
    if (push_undo) push_undo(project);
    project.loop_range.reset();
    edited = true;
    ImGui::CloseCurrentPopup();
}

void draw_lane_curve_menu(Project& project, size_t track, const std::function<void(const Project&)>& push_undo,
                          bool& edited, LaneKind kind) {
    // The track index is tested before it is used, so a track past the end counts as having no
    // points.
    const bool has_points = track < project.tracks.size() && !project.tracks[track].curves.lane(kind).empty();
    ImGui::BeginDisabled(!has_points);
    const bool clicked = ImGui::Button("Clear curve");
    ImGui::EndDisabled();
    // ImGui reports a disabled item as not hovered unless this flag is given, and the tooltip
    // should show for an empty curve too.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Remove this whole curve on this track");
    if (clicked && has_points) {
        if (push_undo) push_undo(project);
        project.tracks[track].curves.lane(kind).clear();
        edited = true;
    }
    ImGui::SameLine();
    // Measured after SameLine, this is the width left to the right of the button rather than that
    // of a fresh row.
    if (ImGui::GetContentRegionAvail().x > kHintWidth) {
        FontScope font(FontFamily::Proportional, 12.0f);
        ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(ui::Colour::MutedText).packed());
        ImGui::TextUnformatted("Drag to draw, right-drag to erase");
        ImGui::PopStyleColor();
    }
}
