// The piano roll's context menus (notes, ruler) and what follows the curve
// tabs in the lane's header row. The note menu changes nothing itself: a
// choice is written into the roll's command slot for the shell to run later in
// the frame. The ruler menu and the lane button edit the project directly,
// after handing it unchanged to the undo callback.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "model/project.h"
#include "roll/roll_state.h"

// An entry of these menus: the label at the left, the shortcut text at the
// right in the weak text colour; a disabled entry is greyed and cannot be
// clicked. True when clicked this frame.
bool menu_item(bool enabled, const char* label, const char* shortcut);

struct NoteMenuInputs {
    const std::vector<TrackData>& tracks;
    size_t track = 0;
    const std::set<size_t>& selection;
    double snap_ticks = 0.0;  // 0: "Off"
    bool clipboard_has_notes = false;
    // The note under the secondary click and the snapped tick; none when the
    // click missed every note.
    std::optional<std::pair<size_t, double>> split_point;
};

// One row of the note menu, top to bottom.
struct NoteMenuEntry {
    enum class Kind : uint8_t { Item, Separator, Transpose, Reset } kind = Kind::Item;
    std::string_view label;
    std::string_view shortcut;
    bool enabled = true;
    NoteCommand command;
};
std::vector<NoteMenuEntry> note_menu_entries(const NoteMenuInputs& inputs);

// The note menu's body inside the open context popup; a choice (also in a
// submenu) closes the whole menu.
void draw_note_context_menu(const NoteMenuInputs& inputs, std::optional<NoteCommand>& slot);
// "Transpose" and "Reset": submenu entries, greyed while `enabled` is false.
void draw_transpose_submenu(bool enabled, std::optional<NoteCommand>& slot);
void draw_reset_submenu(bool enabled, std::optional<NoteCommand>& slot);
void transpose_menu_items(std::optional<NoteCommand>& slot);
void reset_menu_items(std::optional<NoteCommand>& slot);

// "Clear loop", enabled while the project has a loop range.
void draw_ruler_context_menu(Project& project, const std::function<void(const Project&)>& push_undo, bool& edited);

// "Clear curve" for the shown curve of the current track, then the drawing
// hint when more than 210 points of the row remain.
void draw_lane_curve_menu(Project& project, size_t track, const std::function<void(const Project&)>& push_undo,
                          bool& edited, LaneKind kind);
