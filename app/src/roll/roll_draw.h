// The piano roll and the parameter lane as the central area calls them.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "model/project.h"
#include "roll/roll_state.h"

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
};

struct LaneInputs {
    Project& project;
    RollEdit& roll_edit;
    const std::function<void(const Project&)>& push_undo;
    bool& edited;
    size_t track;
    Tool tool;
};

void draw_piano_roll(RollEdit& roll_edit, RollInputs& inputs);
void draw_lane(std::optional<std::pair<double, double>>& lane_stroke, CurveKind& lane_kind, LaneInputs& inputs);
