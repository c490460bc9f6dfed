// The parameter lane: one of the current track's curves (kLanes, model/lanes.h),
// drawn and erased with the pointer over the roll's time axis.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "imgui.h"
#include "imgui_internal.h"
#include "model/project.h"
#include "roll/roll_state.h"
#include "ui/frame.h"
#include "ui/painter.h"

// A value as the lane shows it, with its row's sign, decimals and unit.
std::string lane_value_text(LaneKind kind, double value);
// The curve's value at a tick, none where it is not drawn.
std::optional<double> lane_curve_value(const Lane& curve, double tick);

struct LaneGeometry {
    float L, T, R, B, S;
    double scroll_beats;
    double px;
    const LaneInfo* info;
    float x(double tick) const { return static_cast<float>(S + (tick / 480.0 - scroll_beats) * px); }
    double tick_at(double x) const { return ((x - S) / px + scroll_beats) * 480.0; }
    float y(double v) const {
        return static_cast<float>((B - 6) - (v - info->minimum) / (info->maximum - info->minimum) * (B - T - 12));
    }
    double value_at(double y) const;
};

// Painting of the plot, and the pointer edits of one frame.
// With the track's note index (current), only the notes near the plot's
// ticks are looked at for their marks.
void paint_lane(ui::Painter& p, const LaneGeometry& g, const Project& project, size_t track, LaneKind kind,
                std::optional<ImVec2> hover, const NoteIndex* index = nullptr);
void lane_edits(const ui::Response& plot, bool secondary_held, const LaneGeometry& g,
                std::optional<std::pair<double, double>>& stroke, LaneKind kind, Project& project, size_t track,
                Tool tool, const std::function<void(const Project&)>& push_undo, bool& edited);
