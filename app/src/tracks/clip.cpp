#include "tracks/clip.h"

#include <algorithm>
#include <cmath>

#include "model/track_edits.h"

namespace tracks {

float clip_edge_width(float clip_width) { return std::clamp(clip_width / 4.0f, 2.0f, 7.0f); }

double snap_ticks_to(double ticks, double grid) {
    return grid > 0.0 ? std::round(ticks / grid) * grid : std::round(ticks);
}

AudioSpan clip_drag_span(ClipDragMode mode, const AudioSpan& snapshot, const TempoMap& tempo, double length, double d,
                         double grid) {
    switch (mode) {
        case ClipDragMode::Move: {
            AudioSpan s = snapshot;
            s.at = std::max(snap_ticks_to(snapshot.at + d, grid), 0.0);
            return s;
        }
        case ClipDragMode::TrimStart: {
            const double t = std::max(snap_ticks_to(snapshot.at + d, grid), 0.0);
            return trim_audio_clip_start(snapshot, tempo, length, t);
        }
        case ClipDragMode::TrimEnd: {
            const double e = tempo.seconds_to_ticks(audio_clip_end_time(snapshot, tempo, length)) + d;
            return trim_audio_clip_end(snapshot, tempo, length, std::max(snap_ticks_to(e, grid), 0.0));
        }
    }
    return snapshot;
}

std::pair<float, float> waveform_column(std::span<const audio::WaveformPoint> points, size_t i0, size_t i1) {
    if (points.empty() || i0 >= points.size()) return {0.0f, 0.0f};
    const size_t end = std::max(std::min(i1, points.size()), i0 + 1);
    float lo = 0.0f, hi = 0.0f;
    for (size_t i = i0; i < end; ++i) {
        lo = std::min(lo, points[i].min);
        hi = std::max(hi, points[i].max);
    }
    return {std::max(lo, -1.0f), std::min(hi, 1.0f)};
}

}  // namespace tracks
