#include "import/tempo.h"

#include <algorithm>
#include <cmath>

#include "base/numeric.h"

namespace {

// Index of the last start that is <= value; 0 when none is (or value is NaN).
size_t segment_of(const std::vector<double>& starts, double value) {
    if (std::isnan(value)) return 0;
    auto it = std::upper_bound(starts.begin(), starts.end(), value, [](double v, double start) { return v < start; });
    size_t count = static_cast<size_t>(it - starts.begin());
    return count == 0 ? 0 : count - 1;
}

}  // namespace

TempoMap::TempoMap() : ticks{0.0}, bpms{120.0}, seconds{0.0}, resolution(480.0) {}

TempoMap::TempoMap(std::span<const TempoPoint> points, double res) : resolution(res) {
    std::vector<TempoPoint> kept;
    kept.reserve(points.size() + 1);
    for (const TempoPoint& p : points)
        if (p.bpm > 0 && std::isfinite(p.tick)) kept.push_back(p);
    std::stable_sort(kept.begin(), kept.end(), [](const TempoPoint& a, const TempoPoint& b) {
        return numeric::total_order_less(a.tick, b.tick);
    });
    // A damaged file may place changes before the song's start: they collapse
    // onto tick 0 in order, so the last of them governs from there on.
    for (TempoPoint& p : kept)
        if (p.tick < 0) p.tick = 0.0;
    if (kept.empty()) kept.push_back({0.0, 120.0});
    if (!(kept.front().tick == 0.0)) kept.insert(kept.begin(), TempoPoint{0.0, kept.front().bpm});

    ticks.reserve(kept.size());
    bpms.reserve(kept.size());
    seconds.reserve(kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        ticks.push_back(kept[i].tick);
        bpms.push_back(kept[i].bpm);
        if (i == 0) {
            seconds.push_back(0.0);
        } else {
            double delta = (ticks[i] - ticks[i - 1]) / resolution;
            seconds.push_back(seconds[i - 1] + delta * 60.0 / bpms[i - 1]);
        }
    }
}

double TempoMap::ticks_to_seconds(double tick) const {
    size_t i = segment_of(ticks, tick);
    return ((tick - ticks[i]) / resolution) * 60.0 / bpms[i] + seconds[i];
}

double TempoMap::seconds_to_ticks(double s) const {
    size_t i = segment_of(seconds, s);
    return ((s - seconds[i]) * bpms[i]) / 60.0 * resolution + ticks[i];
}
