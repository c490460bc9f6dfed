// Automation lanes and curve strokes.
//
// A track's drawn lanes (ticks), its expression offsets, its groups' offsets and
// the per-note strength become one `AutoCurves` (seconds from song time 0) that
// the engine applies to the voice. Two edits write lane points: a straight stroke
// in the parameter lane (15-tick grid) and a pitch stroke drawn over the
// rendered pitch line (5-tick grid, cents relative to the rendered pitch).
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "model/list_ops.h"
#include "model/project.h"

// The rendered pitch line of the piano roll: segments sorted by start, each with
// its start and end in seconds, pitch samples (fractional MIDI, kept as 32-bit
// floats to keep the line small) at 500 per second from its start, and the
// stretches its notes cover (seconds, sorted), where the line is drawn solid.
struct RenderedPitchSegment {
    double start = 0.0;
    double end = 0.0;
    std::vector<float> pitch;
    std::vector<std::pair<double, double>> voiced;
};
using RenderedPitchLine = std::vector<RenderedPitchSegment>;
inline constexpr double kRenderedPitchRate = 500.0;

// The rendered pitch at `seconds`, or none before the first segment, after the
// found segment's end, or when that segment has no samples.
std::optional<double> rendered_pitch_at(const RenderedPitchLine& line, double seconds);

// The lane's value at tick x: points a grid step apart form a run, a gap of more
// than 30 ticks breaks it, and the lane reaches 15 ticks beyond its ends.
std::optional<double> lane_value_at(const Lane& lane, double x);

// Reads one lane at positions that mostly grow, without searching each time.
class LaneCursor {
public:
    explicit LaneCursor(const Lane& lane);  // the lane must outlive the cursor
    std::optional<double> at(double x);

private:
    const Lane& lane_;
    size_t count_ = 0;
    double last_x_ = -std::numeric_limits<double>::infinity();
};

// The inputs that every lane of one `build_track_automation` call shares.
struct AutomationInputs {
    const TrackData* track = nullptr;
    const TempoMap* tempo = nullptr;
    double song_end = 0.0;  // seconds, grid end
    std::vector<GroupSpan> group_spans;
    std::vector<NoteStrengthSpan> strength_windows;
    // Shared by the lanes sampled every 0.01 s, filled by `build_track_automation`
    // (empty: each lane computes its own): the tick of every grid time, and the
    // strength sum limited to -1..1, before its lane's weight.
    std::vector<double> grid_ticks;
    std::vector<double> strength_sums;
};

// The track's automation, none when every lane is absent. `track_index` must name
// a track of the project.
std::optional<AutoCurves> build_track_automation(const Project& project, size_t track_index);
// One lane sampled as its row of kLanes says, none when it adds nothing.
std::optional<Curve> sample_automation_lane(const AutomationInputs& inputs, LaneKind kind);
// A lane drawn relative to a voice parameter (growl): its value at each grid
// time minus the voice's value, 0 where the lane has no value.
std::vector<double> collect_relative_lane(const std::vector<double>& times, const Lane& lane, const TempoMap& tempo,
                                          double voice_value);

// Writes a straight stroke from (tick1, value1) to (tick2, value2) on the 15-tick grid.
void draw_curve_stroke(Lane& lane, double tick1, double value1, double tick2, double value2);
// Writes a stroke drawn in pitch (MIDI) as cents relative to the rendered pitch,
// limited to -1200 .. 1200, on the 5-tick grid; points without a rendered pitch
// are skipped.
void draw_pitch_stroke(Lane& lane, const RenderedPitchLine& line, const TempoMap& tempo, double tick1, double pitch1,
                       double tick2, double pitch2);

// The grid lengths of the automation; a song this long is far beyond any real
// one, and it keeps a degenerate tempo from asking for years of samples.
inline constexpr double kMaxAutomationSeconds = 4.0 * 3600.0;
