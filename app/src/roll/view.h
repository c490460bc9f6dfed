// The roll's view: the screen layout of its four areas, the mapping between
// ticks, pitches and points, wheel zoom and scrolling, the clamps, following
// the playhead, the horizontal scroll bar, and framing a newly opened song.
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>

#include "imgui.h"
#include "imgui_internal.h"
#include "model/project.h"
#include "roll/roll_state.h"

inline constexpr float kKeysWidth = 56.0f;
inline constexpr float kRulerHeight = 22.0f;
inline constexpr double kLowestPitch = 12.0;
inline constexpr double kHighestPitch = 108.0;
inline constexpr double kTicksPerBeat = 480.0;

struct RollLayout {
    float L = 0, T = 0, R = 0, B = 0;
    float gx = 0, gy = 0, gr = 0, gb = 0;
};
RollLayout roll_layout(const ImRect& region);

// The conversions of one frame's view.
struct RollCoords {
    double gx = 0, gy = 0;
    double scroll_beats = 0, top_pitch = 79;
    double px = 72, ps = 18;

    RollCoords() = default;
    RollCoords(const RollLayout& layout, const RollView& view)
        : gx(layout.gx),
          gy(layout.gy),
          scroll_beats(view.scroll_beats),
          top_pitch(view.top_pitch),
          px(view.px_per_beat),
          ps(view.px_per_semitone) {}

    double x_exact(double tick) const { return gx + (tick / kTicksPerBeat - scroll_beats) * px; }
    float x(double tick) const { return static_cast<float>(x_exact(tick)); }
    double tick_at(double x) const { return ((x - gx) / px + scroll_beats) * kTicksPerBeat; }
    float y(double pitch) const { return static_cast<float>(gy + (top_pitch - pitch) * ps); }
    double row_pitch_at(double y) const;
    double fractional_pitch_at(double y) const { return top_pitch - (y - gy) / ps + 0.5; }
};

// Round-snap and floor-snap of a tick to a grid step (0: whole ticks).
double round_snap(double tick, double step);
double floor_snap(double tick, double step);
// Round half away from zero.
inline double round_away(double v) { return std::round(v); }

// Zoom by `zoom` about the pointer and scroll by `scroll` (points).
void apply_zoom_and_wheel(RollView& view, const RollLayout& layout, float zoom, ImVec2 scroll,
                          std::optional<ImVec2> pointer);
// visible_beats, the top row and the left edge kept in range.
void clamp_view(RollView& view, const RollLayout& layout);
// The follow rule with the playhead in beats.
void follow_playhead(RollView& view, std::optional<double> playhead_beats);

// The horizontal scroll bar's geometry.
struct ScrollBar {
    ImRect track;  // the painted track
    ImRect hit;    // 3 points taller above and below
    float x0 = 0, x1 = 0;
    double total = 0;  // beats
};
ScrollBar scroll_bar(const RollView& view, const Project& project, const RollLayout& layout);
// The same with the largest note end of the project (ticks, at least 0) given.
ScrollBar scroll_bar(const RollView& view, double end, const RollLayout& layout);
// A drag by `dx` points, or a click at `click_x`; disarms following.
void scroll_bar_drag(RollView& view, const ScrollBar& bar, float dx);
void scroll_bar_click(RollView& view, const ScrollBar& bar, float click_x);

// Frames a project that was just opened or created.
void fit_roll_to_notes(RollEdit& edit, const Project& project, size_t track);

// The visible pitch rows, bottom to top (inclusive), as integers.
struct RowRange {
    int lo = 12, hi = 108;
};
RowRange visible_rows(const RollView& view, const RollLayout& layout);

// First and last index k (inclusive) of a grid of step `step` beats over
// [from, to] beats, limited so a loop over them stays bounded by the width in
// points even for absurd positions: none when nothing is to be drawn.
std::optional<std::pair<int64_t, int64_t>> grid_range(double from_beats, double to_beats, double step_beats,
                                                      double width_points);
