// The audio clip strip: an audio track's clip drawn in its row with its
// waveform, and the move and trim gestures on it.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "audio/decoded_audio.h"
#include "model/project.h"
#include "ui/painter.h"

namespace tracks {

enum class ClipDragMode : uint8_t { Move = 0, TrimStart = 1, TrimEnd = 2 };

struct ClipDrag {
    size_t track = 0;
    float press_x = 0.0f;
    ClipDragMode mode = ClipDragMode::Move;
    AudioSpan snapshot;
};

// The grab width of an edge: a quarter of the clip, 2 to 7 points.
float clip_edge_width(float clip_width);

// Snaps to the grid (whole ticks when grid is 0 or less).
double snap_ticks_to(double ticks, double grid);

// The span a gesture gives: from the snapshot, `d` ticks of pointer travel.
AudioSpan clip_drag_span(ClipDragMode mode, const AudioSpan& snapshot, const TempoMap& tempo, double length, double d,
                         double grid);

// The least minimum and greatest maximum of points [i0, max(i1, i0 + 1)),
// each widened to include 0 and kept within -1..1; (0, 0) without points.
std::pair<float, float> waveform_column(std::span<const audio::WaveformPoint> points, size_t i0, size_t i1);

// The clip's left and right x at the view's mapping.
struct ClipPlace {
    double a = 0.0;   // song seconds of the left edge
    double st = 0.0;  // source range used
    double en = 0.0;
    float cx0 = 0.0f;
    float cx1 = 0.0f;
};

}  // namespace tracks
