#include "model/automation.h"

#include <algorithm>
#include <cmath>

#include "base/numeric.h"

namespace {

// Lane reading: a point reaches this far before the first and after the last
// point, and two points further apart than the run limit break the lane.
constexpr double kLaneReach = 15.0;
constexpr double kLaneRunLimit = 30.000000001;

// Grids of the strokes, in ticks, and of the sampled lanes, in seconds.
constexpr double kCurveStrokeGrid = 15.0;
constexpr double kPitchStrokeGrid = 5.0;
constexpr double kStrokeTolerance = 1e-9;
constexpr double kLaneStep = 0.01;
constexpr double kPitchLaneStep = 0.005;
constexpr double kSongTail = 2.0;  // seconds sampled after the last note

// A drawn pitch offset is limited to an octave either way.
constexpr double kMaxPitchOffsetCents = 1200.0;

// The strength term: ramps of 30 ms centred on the window edges.
constexpr double kStrengthRamp = 0.03;
// A window cannot reach a time further than half a ramp from its edges; twice
// that keeps rounding from ever dropping a window that still adds something.
constexpr double kStrengthReach = kStrengthRamp;
// Further than this inside a window edge, (d / 0.03 + 0.5) is above 1 beyond
// any rounding (the ramp reaches 1 at half a ramp, 0.015 s).
constexpr double kSureInside = 0.02;

// One stroke writes at most this many points; a saturated tick from a broken
// drag must not loop for ever.
constexpr int64_t kMaxStrokePoints = 1'000'000;

bool same_tick(double a, double b) { return !numeric::total_order_less(a, b) && !numeric::total_order_less(b, a); }

void sort_lane(Lane& lane) {
    std::stable_sort(lane.begin(), lane.end(), [](const LanePoint& a, const LanePoint& b) {
        return numeric::total_order_less(a.first, b.first);
    });
}

// The lane as the reader expects it: sorted by tick, without NaN ticks. A lane
// kept by the edits already is; a lane read from a file may not be.
const Lane& readable_lane(const Lane& lane, Lane& storage) {
    bool clean = true;
    for (size_t i = 0; i < lane.size() && clean; ++i) {
        if (std::isnan(lane[i].first) || (i > 0 && lane[i].first < lane[i - 1].first)) clean = false;
    }
    if (clean) return lane;
    storage.clear();
    for (const LanePoint& point : lane) {
        if (!std::isnan(point.first)) storage.push_back(point);
    }
    sort_lane(storage);
    return storage;
}

// Grid index of a tick: halves away from zero, negative results counting as 0.
int64_t grid_index(double tick, double grid) {
    int64_t i = numeric::saturate_cast<int64_t>(std::round(tick / grid));
    return i < 0 ? 0 : i;
}

// min(1, max(0, x)) with NaN giving 0, written out so that the hot loops need
// no library call.
double ramp01(double x) { return x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0; }

// A straight stroke drawn from (tick1, value1) to (tick2, value2) in either
// direction, on a grid: the grid points `first` .. `last` it covers (at most
// kMaxStrokePoints past the first, so a broken drag stays bounded), and the
// stroke's value at any of their ticks.
struct GridStroke {
    GridStroke(double tick1, double value1, double tick2, double value2, double grid)
        : lo(tick1), lo_value(value1), hi(tick2), hi_value(value2), grid(grid) {
        if (!(tick1 <= tick2)) {
            std::swap(lo, hi);
            std::swap(lo_value, hi_value);
        }
        first = grid_index(lo, grid);
        last = std::min(grid_index(hi, grid), first + kMaxStrokePoints);
    }

    double tick(int64_t i) const { return static_cast<double>(i) * grid; }
    double value_at(double tick) const {
        return lo == hi ? hi_value : lo_value + ramp01((tick - lo) / (hi - lo)) * (hi_value - lo_value);
    }

    double lo, lo_value, hi, hi_value, grid;
    int64_t first = 0;
    int64_t last = 0;
};

// The track's or a group's offset of a lane; its neutral value when it has none.
double expr_of(const Expr& expr, const LaneInfo& info) { return info.offset ? expr.*info.offset : info.neutral; }

// Number of grid points from 0 to the song end inclusive.
size_t grid_count(double song_end, double step) {
    double n = std::ceil(song_end / step) + 1.0;
    return numeric::saturate_cast<size_t>(n);
}

// Sums the strength term along a grid whose times only grow. Windows enter when
// the time comes within reach of their start and leave once it is past reach of
// their end; the active ones are summed in their stored order, so the sum is
// the same, bit for bit, as over all windows (the others add exactly zero).
class StrengthSweep {
public:
    explicit StrengthSweep(const std::vector<NoteStrengthSpan>& windows) : windows_(windows) {
        for (size_t i = 0; i < windows.size(); ++i) {
            // A window with a non-finite strength would turn every sample into NaN.
            if (std::isfinite(windows[i].strength) && !std::isnan(windows[i].start) && !std::isnan(windows[i].end)) {
                by_start_.push_back(i);
            }
        }
        std::stable_sort(by_start_.begin(), by_start_.end(), [&](size_t a, size_t b) {
            return numeric::total_order_less(windows_[a].start, windows_[b].start);
        });
    }

    double at(double t) {
        while (next_ < by_start_.size() && windows_[by_start_[next_]].start - kStrengthReach < t) {
            size_t index = by_start_[next_++];
            active_.insert(std::lower_bound(active_.begin(), active_.end(), index), index);
        }
        std::erase_if(active_, [&](size_t index) { return !(windows_[index].end + kStrengthReach > t); });
        double sum = 0.0;
        for (size_t index : active_) {
            const NoteStrengthSpan& w = windows_[index];
            // Well inside a window both ramps are exactly 1 and the term is the
            // strength itself; the divisions are needed only near the edges.
            const double rise = t - w.start > kSureInside ? 1.0 : ramp01((t - w.start) / kStrengthRamp + 0.5);
            const double fall = w.end - t > kSureInside ? 1.0 : ramp01((w.end - t) / kStrengthRamp + 0.5);
            sum += rise * w.strength * fall;
        }
        return sum > -1.0 ? (sum < 1.0 ? sum : 1.0) : -1.0;  // sum is never NaN: its windows are finite
    }

private:
    const std::vector<NoteStrengthSpan>& windows_;
    std::vector<size_t> by_start_;
    std::vector<size_t> active_;
    size_t next_ = 0;
};

Curve sample_grid(const AutomationInputs& inputs, const LaneInfo& info, double step, double strength_weight) {
    const double neutral = info.neutral;
    const double d = expr_of(inputs.track->expr, info);
    Lane storage;
    const Lane& lane = readable_lane(inputs.track->curves.lane(info.kind), storage);
    const size_t n = grid_count(inputs.song_end, step);
    const bool shared_ticks = step == kLaneStep && inputs.grid_ticks.size() == n;
    const bool shared_strength = step == kLaneStep && inputs.strength_sums.size() == n;
    static const std::vector<NoteStrengthSpan> kNoWindows;
    StrengthSweep sweep(shared_strength ? kNoWindows : inputs.strength_windows);
    LaneCursor cursor(lane);
    Curve curve;
    curve.t.reserve(n);
    curve.c.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) * step;
        const double x = shared_ticks ? inputs.grid_ticks[i] : inputs.tempo->seconds_to_ticks(t);
        const double e = cursor.at(x).value_or(neutral);
        double h = neutral;
        if (info.offset) {
            for (const GroupSpan& span : inputs.group_spans) {
                if (span.start <= x && x < span.end) {
                    h = expr_of(*span.expr, info);
                    break;
                }
            }
        }
        double g = 0.0;
        if (strength_weight != 0.0) g = (shared_strength ? inputs.strength_sums[i] : sweep.at(t)) * strength_weight;
        curve.t.push_back(t);
        curve.c.push_back(info.sampling == LaneSampling::Factor ? e * d * h : e + d + h + g);
    }
    return curve;
}

}  // namespace

std::optional<double> rendered_pitch_at(const RenderedPitchLine& line, double seconds) {
    auto after = std::upper_bound(line.begin(), line.end(), seconds,
                                  [](double s, const RenderedPitchSegment& segment) { return s < segment.start; });
    if (after == line.begin() || std::isnan(seconds)) return std::nullopt;
    const RenderedPitchSegment& segment = *(after - 1);
    if (!(seconds <= segment.end) || segment.pitch.empty()) return std::nullopt;
    const double position = (seconds - segment.start) * kRenderedPitchRate;
    const double whole = std::floor(position);
    const size_t last = segment.pitch.size() - 1;
    size_t i0 = std::min(numeric::saturate_cast<size_t>(whole), last);
    size_t i1 = std::min(i0 + 1, last);
    const double frac = position - whole;
    const double a = segment.pitch[i0];
    const double b = segment.pitch[i1];
    return a + (b - a) * std::fmin(1.0, std::fmax(0.0, frac));
}

namespace {

// The lane's value at x given k, the number of points whose tick is at most x.
// Inlined into the cursor: it runs once per grid sample of every lane.
[[gnu::always_inline]] inline std::optional<double> lane_value_with_count(const Lane& lane, double x, size_t k) {
    if (k == 0) {
        if (lane.front().first - x <= kLaneReach) return lane.front().second;
        return std::nullopt;
    }
    const LanePoint& before = lane[k - 1];
    if (x == before.first) return before.second;
    if (k < lane.size()) {
        const LanePoint& next = lane[k];
        if (next.first - before.first <= kLaneRunLimit) {
            return before.second + (x - before.first) / (next.first - before.first) * (next.second - before.second);
        }
        return std::nullopt;
    }
    if (x - before.first <= kLaneReach) return before.second;
    return std::nullopt;
}

size_t count_at_most(const Lane& lane, double x) {
    auto after =
        std::upper_bound(lane.begin(), lane.end(), x, [](double v, const LanePoint& point) { return v < point.first; });
    return static_cast<size_t>(after - lane.begin());
}

}  // namespace

std::optional<double> lane_value_at(const Lane& lane, double x) {
    if (lane.empty()) return std::nullopt;
    return lane_value_with_count(lane, x, count_at_most(lane, x));
}

LaneCursor::LaneCursor(const Lane& lane) : lane_(lane) {}

std::optional<double> LaneCursor::at(double x) {
    if (lane_.empty()) return std::nullopt;
    // Grid times only grow, so the count only grows; walk it forward and fall
    // back to a search when a position goes back (or is NaN).
    if (!(x >= last_x_)) {
        count_ = count_at_most(lane_, x);
    } else {
        while (count_ < lane_.size() && lane_[count_].first <= x) ++count_;
    }
    last_x_ = x;
    return lane_value_with_count(lane_, x, count_);
}

std::optional<Curve> sample_automation_lane(const AutomationInputs& inputs, LaneKind kind) {
    const LaneInfo& info = lane_info(kind);
    const Lane& lane = inputs.track->curves.lane(kind);
    switch (info.sampling) {
        case LaneSampling::Pitch:
            if (lane.empty()) return std::nullopt;
            return sample_grid(inputs, info, kPitchLaneStep, 0.0);
        case LaneSampling::VoiceRelative: {
            if (lane.empty()) return std::nullopt;
            const double voice_value = inputs.track->synthesis_voice().clamped().param(info.voice_param);
            std::vector<double> times(grid_count(inputs.song_end, kLaneStep));
            for (size_t i = 0; i < times.size(); ++i) times[i] = static_cast<double>(i) * kLaneStep;
            std::vector<double> values = collect_relative_lane(times, lane, *inputs.tempo, voice_value);
            return Curve{std::move(times), std::move(values)};
        }
        case LaneSampling::Offset:
        case LaneSampling::Factor:
            break;
    }
    const double neutral = info.neutral;
    bool group_counts = false;
    for (const GroupSpan& span : inputs.group_spans) {
        if (expr_of(*span.expr, info) != neutral) group_counts = true;
    }
    if (info.strength_weight != 0.0 && !inputs.strength_windows.empty()) {
        return sample_grid(inputs, info, kLaneStep, info.strength_weight);
    }
    if (!lane.empty() || group_counts) return sample_grid(inputs, info, kLaneStep, 0.0);
    const double d = expr_of(inputs.track->expr, info);
    if (d == neutral) return std::nullopt;
    return Curve{{0.0}, {d}};
}

std::vector<double> collect_relative_lane(const std::vector<double>& times, const Lane& lane, const TempoMap& tempo,
                                          double voice_value) {
    std::vector<double> values;
    values.reserve(times.size());
    Lane storage;
    LaneCursor cursor(readable_lane(lane, storage));
    for (double t : times) {
        std::optional<double> value = cursor.at(tempo.seconds_to_ticks(t));
        values.push_back(value ? *value - voice_value : 0.0);
    }
    return values;
}

std::optional<AutoCurves> build_track_automation(const Project& project, size_t track_index) {
    const TrackData& track = project.tracks[track_index];
    const TempoMap tempo = project_tempo_map(project);
    double end_tick = 0.0;
    for (const NoteData& note : track.notes) end_tick = std::fmax(end_tick, note.tick + note.len);
    double song_end = tempo.ticks_to_seconds(end_tick) + kSongTail;
    // A tiny tempo or a huge length would ask for years of samples.
    song_end = std::fmin(std::fmax(song_end, 0.0), kMaxAutomationSeconds);

    AutomationInputs inputs;
    inputs.track = &track;
    inputs.tempo = &tempo;
    inputs.song_end = song_end;
    inputs.group_spans = collect_group_spans(track);
    inputs.strength_windows = collect_note_times(track.notes, tempo);
    const size_t n = grid_count(song_end, kLaneStep);
    bool grid_lanes = !inputs.group_spans.empty() || !inputs.strength_windows.empty();
    for (const LaneInfo& lane : kLanes)
        if (lane.sampling != LaneSampling::Pitch && !track.curves.lane(lane.kind).empty()) grid_lanes = true;
    if (grid_lanes) {
        inputs.grid_ticks.resize(n);
        for (size_t i = 0; i < n; ++i)
            inputs.grid_ticks[i] = tempo.seconds_to_ticks(static_cast<double>(i) * kLaneStep);
    }
    if (!inputs.strength_windows.empty()) {
        StrengthSweep sweep(inputs.strength_windows);
        inputs.strength_sums.resize(n);
        for (size_t i = 0; i < n; ++i) inputs.strength_sums[i] = sweep.at(static_cast<double>(i) * kLaneStep);
    }

    AutoCurves curves;
    for (const LaneInfo& lane : kLanes) curves.lane(lane.engine_lane) = sample_automation_lane(inputs, lane.kind);
    if (curves.is_empty()) return std::nullopt;
    return curves;
}

void draw_curve_stroke(Lane& lane, double tick1, double value1, double tick2, double value2) {
    const GridStroke stroke(tick1, value1, tick2, value2, kCurveStrokeGrid);
    const double from = stroke.tick(stroke.first) - kStrokeTolerance;
    const double to = stroke.tick(stroke.last) + kStrokeTolerance;
    std::erase_if(lane, [&](const LanePoint& point) { return point.first >= from && point.first <= to; });
    for (int64_t i = stroke.first; i <= stroke.last; ++i) {
        const double tick = stroke.tick(i);
        lane.emplace_back(tick, stroke.value_at(tick));
    }
    sort_lane(lane);
}

void draw_pitch_stroke(Lane& lane, const RenderedPitchLine& line, const TempoMap& tempo, double tick1, double pitch1,
                       double tick2, double pitch2) {
    const GridStroke stroke(tick1, pitch1, tick2, pitch2, kPitchStrokeGrid);
    for (int64_t i = stroke.first; i <= stroke.last; ++i) {
        const double tick = stroke.tick(i);
        const double drawn = stroke.value_at(tick);
        std::optional<double> rendered = rendered_pitch_at(line, tempo.ticks_to_seconds(tick));
        if (!rendered) continue;
        const double value =
            std::fmin(kMaxPitchOffsetCents, std::fmax(-kMaxPitchOffsetCents, (drawn - *rendered) * 100.0));
        auto place = std::lower_bound(lane.begin(), lane.end(), tick, [](const LanePoint& point, double t) {
            return numeric::total_order_less(point.first, t);
        });
        if (place != lane.end() && same_tick(place->first, tick)) {
            place->second = value;
        } else {
            lane.insert(place, LanePoint{tick, value});
        }
    }
}
