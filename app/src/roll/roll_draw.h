// The piano roll and the parameter lane as the central area calls them.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"
#include "model/project.h"
#include "roll/roll_state.h"

namespace ui {
class Frame;
}

struct RollInputs {
    std::optional<double> playhead;
    Project& project;
    std::set<size_t>& selection;
    double& cursor;
    const std::function<void(const Project&)>& push_undo;
    std::string& status;
    bool& edited;
    size_t track;
    double snap_ticks;
    bool pitch_layer;
    bool clipboard_has_notes;
    Tool tool;
    // The frame: its zoom factor, wheel delta, fonts and repaint handle.
    const ui::Frame* frame = nullptr;
    // The project's revision: what the roll derives from the notes is kept
    // while it stays. 0: none is kept (derived afresh every frame).
    uint64_t revision = 0;
};

struct LaneInputs {
    Project& project;
    RollEdit& roll_edit;
    const std::function<void(const Project&)>& push_undo;
    bool& edited;
    size_t track;
    Tool tool;
    const ui::Frame* frame = nullptr;
    // The project's revision (see RollInputs); 0: the note marks walk the notes.
    uint64_t revision = 0;
};

// The whole roll for one frame in `region`.
void draw_piano_roll(RollEdit& roll_edit, const ImRect& region, RollInputs& inputs);
// The lane's tab row and plot in `region`.
void draw_lane(std::optional<std::pair<double, double>>& lane_stroke, LaneKind& lane_kind, const ImRect& region,
               LaneInputs& inputs);
